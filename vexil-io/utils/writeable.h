/// Output files of the file sinks: opening a local destination, and a destination written under a
/// temporary name that replaces the final file only once it is complete.
#pragma once

#include <string>
#include <string_view>

#include "vexil-error/result.h"
#include "vexil-utils/file.h"
#include "vexil-utils/replacing_file.h"

namespace vexil::io {

/// Returns whether `path` names a cloud or remote location: valid UTF-8 beginning with s3, s3a,
/// gs, gcs, file, abfs, abfss, azure, az, adl, http, https or hf followed by "://".
bool is_cloud_url(std::string_view path);

/// Opens a local output file: cloud locations and forced asynchronous I/O (VEXIL_FORCE_ASYNC "1")
/// are refused with ComputeError "activate 'cloud, ' feature" before anything is created; a leading
/// "~" is resolved; the file is created or truncated (a failure names the path). With VEXIL_VERBOSE
/// "1" the line "try_get_writeable: local: {path} (canonicalize: {..})" goes to standard error.
Result<File> try_get_writeable(std::string_view path);

/// The replacing file of the file sinks (see vexil::ReplacingFile).
using ::vexil::ReplacingFile;

/// Opens the replacing file of a sink's output `path`: cloud locations and forced asynchronous I/O
/// are refused with ComputeError "activate 'cloud, ' feature" before anything is created; a leading
/// "~" is resolved; the rest, and every error (naming `path`), as vexil::ReplacingFile::open.
Result<ReplacingFile> create_replacing_file(std::string_view path);

}  // namespace vexil::io
