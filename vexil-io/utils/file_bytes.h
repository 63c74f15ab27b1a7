/// FileBlock: the uninitialised memory that file contents are read into.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

namespace vexil::io {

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

}  // namespace vexil::io
