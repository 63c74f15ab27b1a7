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

/// A destination written into a temporary file beside it and moved over it by `commit`, so a
/// failed or killed write leaves a previous file as it was. The temporary file has no name while
/// it is written (an unnamed file of the destination's directory, where the file system offers
/// one): a killed process leaves nothing behind. It is named only at the commit and renamed over
/// the destination at once. Elsewhere it is a hidden named sibling (".<name>.<pid>-<random>.tmp"),
/// removed when dropped uncommitted. A replaced destination keeps its permission bits. Errors name
/// the path the caller gave, never the temporary file. Move-only; one thread at a time.
class ReplacingFile {
 public:
  /// Resolves `path` ("~", and a symbolic link to its target) and opens the temporary file in the
  /// target's directory. Refused before anything is created: cloud locations and forced
  /// asynchronous I/O (ComputeError "activate 'cloud, ' feature"); a destination that exists and
  /// is not a regular file (a directory, device, FIFO, or a link to one: ComputeError "output is
  /// not a regular file"); one that exists and is not writable, or is write-protected (no write
  /// permission bit, which a super-user would otherwise pass): IO error "Permission denied (os
  /// error 13)" naming `path`. A missing directory is the open's IO error naming `path`.
  static Result<ReplacingFile> create(std::string_view path);

  ReplacingFile(ReplacingFile&& o) noexcept;
  ReplacingFile& operator=(ReplacingFile&&) = delete;
  ~ReplacingFile();

  /// The temporary file to write into, handed over to a writer, which closes it (checked) before
  /// `commit`; the replacing file keeps a descriptor of its own for the commit.
  File take_file() { return std::move(file_); }
  /// Whether the temporary file is unnamed while it is written.
  bool is_unnamed() const { return unnamed_; }
  /// The path the caller gave, which errors name.
  const std::string& path() const { return path_; }
  /// The resolved destination.
  const std::string& final_path() const { return final_path_; }

  /// Names the temporary file (an unnamed one) and renames it over the destination; afterwards
  /// nothing is removed. A failure names `path` and leaves the destination as it was.
  Status commit();

 private:
  ReplacingFile() = default;
  File file_;
  // The descriptor the commit names an unnamed file through.
  File keep_;
  bool unnamed_ = false;
  std::string temp_path_;
  std::string path_;
  std::string final_path_;
  bool done_ = false;
};

}  // namespace vexil::io
