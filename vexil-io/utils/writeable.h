/// Output files of the file sinks: opening a local destination, and a destination written under a
/// temporary name that replaces the final file only once it is complete.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "vexil-error/result.h"
#include "vexil-utils/file.h"

namespace vexil::io {

/// Returns whether `path` names a cloud or remote location: valid UTF-8 beginning with s3, s3a,
/// gs, gcs, file, abfs, abfss, azure, az, adl, http, https or hf followed by "://".
bool is_cloud_url(std::string_view path);

/// Opens a local output file: cloud locations and forced asynchronous I/O (VEXIL_FORCE_ASYNC "1")
/// are refused with ComputeError "activate 'cloud, ' feature" before anything is created; a leading
/// "~" is resolved; the file is created or truncated (a failure names the path). With VEXIL_VERBOSE
/// "1" the line "try_get_writeable: local: {path} (canonicalize: {..})" goes to standard error.
Result<File> try_get_writeable(std::string_view path);

/// A destination written under a temporary name beside it and renamed over it by `commit`, so a
/// failed write leaves a previous file as it was. Dropped uncommitted, it removes the temporary
/// file. Move-only; one thread at a time.
class ReplacingFile {
 public:
  /// Resolves `path` ("~", and a symbolic link to its target) and opens a fresh temporary file in
  /// the target's directory through `try_get_writeable`. A destination that exists and is not a
  /// regular file (a directory, device, FIFO, or a link to one) is refused with ComputeError
  /// "output is not a regular file"; a missing directory is the open's IO error naming the path.
  static Result<ReplacingFile> create(std::string_view path);

  ReplacingFile(ReplacingFile&& o) noexcept;
  ReplacingFile& operator=(ReplacingFile&&) = delete;
  ~ReplacingFile();

  /// The temporary file to write into (handed over to a writer, which may close it).
  File take_file() { return std::move(file_); }
  const std::string& temp_path() const { return temp_path_; }
  const std::string& final_path() const { return final_path_; }

  /// Renames the temporary file over the destination; afterwards nothing is removed.
  Status commit();

 private:
  ReplacingFile() = default;
  File file_;
  std::string temp_path_;
  std::string final_path_;
  bool done_ = false;
};

}  // namespace vexil::io
