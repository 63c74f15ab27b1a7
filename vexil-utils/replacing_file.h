/// ReplacingFile: a destination written under a temporary file beside it, moved over it only once
/// complete, so a failed, stopped or killed write leaves the previous file as it was.
#pragma once

#include <string>
#include <string_view>

#include "vexil-error/result.h"
#include "vexil-utils/file.h"

namespace vexil {

/// A local destination written into a temporary file beside it and moved over it by `commit`. The
/// temporary file has no name while it is written (an unnamed file of the destination's
/// directory, where the file system offers one): a killed process leaves nothing behind. It is
/// closed, then named only for the rename over the destination. Elsewhere it is a hidden named
/// sibling (".<name>.<pid>-<random>.tmp"), removed when dropped uncommitted. The temporary file
/// is locked (`flock`, shared) from `open` to the rename. Such a sibling that a killed writer
/// left (a regular file of this user whose pid has no process and that no one holds locked) is
/// removed by the next `open` of the same destination; the lock keeps the file of a writer whose
/// pid is not seen here (another pid namespace sharing the directory). A replaced destination keeps
/// its permission bits. Errors name the path the caller gave, never the temporary file. Move-only;
/// one thread at a time.
class ReplacingFile {
 public:
  /// Opens the temporary file for the local file `path`, taken as given (no home prefix, no remote
  /// location); errors name `shown`, or `path` when `shown` is empty. A symbolic link is replaced
  /// through its target, so the link keeps pointing at the new file. Refused before anything is
  /// created: a destination that exists and is not a regular file (a directory, device, FIFO, or a
  /// link to one: ComputeError "output is not a regular file"); one that exists and is not
  /// writable, or is write-protected (no write permission bit, which a super-user would otherwise
  /// pass): IO error "Permission denied (os error 13)". A missing directory is the open's IO error.
  static Result<ReplacingFile> open(std::string_view path, std::string_view shown = {});

  ReplacingFile(ReplacingFile&& o) noexcept;
  ReplacingFile& operator=(ReplacingFile&&) = delete;
  ~ReplacingFile();

  /// The temporary file to write into, handed over to a writer, which closes it (checked) before
  /// `commit`; the replacing file keeps a descriptor of its own for the commit.
  File take_file() { return std::move(file_); }
  /// Whether the temporary file is unnamed while it is written.
  bool is_unnamed() const { return unnamed_; }
  /// The path errors name.
  const std::string& path() const { return path_; }
  /// The resolved destination.
  const std::string& final_path() const { return final_path_; }

  /// Closes the temporary file, names it (an unnamed one) and renames it over the destination;
  /// afterwards nothing is removed. A failure names `path()` and leaves the destination as it was.
  Status commit();

 private:
  ReplacingFile() = default;
  File file_;
  // The descriptor the commit names an unnamed file through.
  File keep_;
  // A read-only descriptor holding a shared lock on the temporary file from open to rename.
  File lock_;
  bool unnamed_ = false;
  std::string temp_path_;
  std::string path_;
  std::string final_path_;
  bool done_ = false;
};

}  // namespace vexil
