/// Reading a named file's bytes with ordinary I/O, and the I/O error that names the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "vexil-error/result.h"

namespace vexil::io {

/// Returns the IO error for a failed operation on `path` with the system's text of `errno_value`
/// (vexil::io_error_with_path: the path's last 88 bytes after "..." when longer, unless verbose).
EngineError io_error_with_path(std::string_view path, int errno_value);

/// An uninitialised, uniquely owned byte block for file contents: an anonymous private mapping for
/// large blocks (page-aligned, so its pages can be handed back to the system piece by piece once
/// read), heap memory for small ones. Move-only.
class FileBlock {
 public:
  FileBlock() = default;
  FileBlock(FileBlock&& o) noexcept { swap(o); }
  FileBlock& operator=(FileBlock&& o) noexcept {
    FileBlock tmp(std::move(o));
    swap(tmp);
    return *this;
  }
  FileBlock(const FileBlock&) = delete;
  FileBlock& operator=(const FileBlock&) = delete;
  ~FileBlock();

  /// Returns a block of `capacity` bytes (at least one), or nothing when the system refuses it.
  /// With `prefault`, a mapping gets its pages at once (faster than faulting them one by one when
  /// a single thread fills it).
  static std::optional<FileBlock> allocate(size_t capacity, bool prefault);

  uint8_t* data() const { return data_; }
  size_t capacity() const { return capacity_; }
  bool is_mapped() const { return mapped_; }

  /// Hands the whole pages inside [p, p + n) back to the system when the block is a mapping (their
  /// bytes read as zero afterwards); a no-op for heap blocks. [p, p + n) must lie in the block.
  void release_pages(const uint8_t* p, size_t n) const;

 private:
  void swap(FileBlock& o) noexcept {
    std::swap(data_, o.data_);
    std::swap(capacity_, o.capacity_);
    std::swap(mapped_, o.mapped_);
  }

  uint8_t* data_ = nullptr;
  size_t capacity_ = 0;
  bool mapped_ = false;
};

/// The bytes of a file read into a block: the first `len` bytes of `block`.
struct FileBlockRead {
  FileBlock block;
  size_t len = 0;
};

/// Reads the whole file at `path` into a FileBlock without clearing it first; a file of 16 MiB or
/// more is read in parallel slices when the WorkerPool has several threads. Plain reads rather
/// than a file mapping, for the reason given at `read_file_bytes`.
Result<FileBlockRead> read_file_block(std::string_view path);

/// Reads the whole file at `path` (bytes, any encoding). Plain reads rather than a mapping, so a
/// file truncated meanwhile yields fewer bytes instead of a fatal signal.
Result<std::vector<uint8_t>> read_file_bytes(std::string_view path);

}  // namespace vexil::io
