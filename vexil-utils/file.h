/// Files named by paths: opening and creating them, and I/O errors that name the path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "vexil-error/result.h"

namespace vexil {

/// What `File::stat` tells of a file: its kind, size and the identity of its contents.
struct FileStat {
  bool is_regular = false;
  uint64_t size = 0;
  uint64_t device = 0;
  uint64_t inode = 0;
  /// Last modification, in nanoseconds since the epoch.
  int64_t modified_ns = 0;

  /// Returns true when both describe the same file with the same size and modification time, so
  /// bytes read from one are the bytes of the other.
  bool same_contents(const FileStat& o) const {
    return device == o.device && inode == o.inode && size == o.size && modified_ns == o.modified_ns;
  }
  /// Returns true when both describe the same file (device and inode), so writing one overwrites
  /// the other.
  bool same_file(const FileStat& o) const { return device == o.device && inode == o.inode; }
};

/// An open file descriptor, closed when the value goes. Move-only.
class File {
 public:
  File() = default;
  explicit File(int fd) : fd_(fd) {}
  File(File&& o) noexcept : fd_(o.fd_), waits_for_input_(o.waits_for_input_) { o.fd_ = -1; }
  File& operator=(File&& o) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File() { close(); }

  int fd() const { return fd_; }
  bool is_open() const { return fd_ >= 0; }
  void close() noexcept;

  /// Returns the file's size in bytes.
  Result<uint64_t> size() const;
  /// Returns the file's kind, size and identity.
  Result<FileStat> stat() const;
  /// Returns the current offset of the descriptor.
  Result<uint64_t> position() const;
  /// Reads up to `buf.size()` bytes at the current offset; 0 at the end. Retries on EINTR. On a
  /// pipe, socket or device opened by `open_file`, it waits for input in slices of 100 ms, asks
  /// `interrupt_requested()` between them and before every read, and fails with the IO error
  /// "interrupted by the user" once the user asked to stop.
  Result<size_t> read(std::span<uint8_t> buf);
  /// Reads up to `buf.size()` bytes at `offset` without moving the descriptor's offset.
  Result<size_t> read_at(uint64_t offset, std::span<uint8_t> buf) const;
  /// Writes all of `bytes`, retrying short writes and EINTR.
  Status write_all(std::span<const uint8_t> bytes);
  /// Cuts the file to `length` bytes.
  Status truncate(uint64_t length);
  /// Closes the descriptor and reports a failed close, which can be the first sign of a lost
  /// write. The descriptor is released either way.
  Status close_checked();

 private:
  friend Result<File> open_file(std::string_view path);

  int fd_ = -1;
  // Set for inputs that are not regular files: opened without blocking, read after a poll.
  bool waits_for_input_ = false;
};

/// Opens `path` read-only (close-on-exec); a failure names the path (see io_error_with_path). A
/// pipe without a writer does not block the open: its reads wait for input (see `File::read`).
Result<File> open_file(std::string_view path);
/// Opens `path` for writing, creating it or truncating it to zero length.
Result<File> create_file(std::string_view path);
/// Opens `path` for writing, creating it when missing but leaving its bytes alone, so a caller can
/// inspect what it opened before emptying it.
Result<File> open_file_for_writing(std::string_view path);

/// Returns the IO error for a failed operation on `path`: the error's text, ": " and the path as
/// text (bytes that are not UTF-8 escaped, see utf8_escaped); a path over 88 bytes shows as "..." and its last 88 bytes (cut on a character boundary)
/// unless VEXIL_VERBOSE is "1". The error keeps its system error code.
EngineError io_error_with_path(std::string_view path, IoError error);

/// Returns what `path` names (symbolic links followed), or nullopt when nothing exists there; other
/// failures are IO errors naming the path.
Result<std::optional<FileStat>> stat_path(std::string_view path);

/// Expands a leading "~" as R's path.expand does: "~" and "~/..." take $HOME (when set, else the
/// account's directory), "~user" and "~user/..." that user's directory; a user without an account,
/// and every other path, are returned unchanged.
std::string resolve_homedir(std::string_view path);

/// Returns the IO error of the current errno, without a path.
EngineError last_os_error();

}  // namespace vexil
