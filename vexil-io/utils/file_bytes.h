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
  /// With `prefault` the caller fills the whole block soon: a mapping then takes pages kept from
  /// freed buffers (vexil-utils/page_recycler.h) and gets the rest at once (faster than faulting
  /// them one by one when a single thread fills it). Without it, parts may never be touched and
  /// the mapping is fresh, costing nothing where untouched.
  static std::optional<FileBlock> allocate(size_t capacity, bool prefault);

  uint8_t* data() const { return data_; }
  size_t capacity() const { return capacity_; }
  bool is_mapped() const { return mapped_; }

  /// Hands the whole pages inside [p, p + n) back when the block is a mapping (to the page
  /// recycler for a recycled block, else to the system); a no-op for heap blocks. [p, p + n) must
  /// lie in the block, and those bytes must not be read through it again.
  void release_pages(const uint8_t* p, size_t n) const;

 private:
  void swap(FileBlock& o) noexcept {
    std::swap(data_, o.data_);
    std::swap(capacity_, o.capacity_);
    std::swap(mapped_, o.mapped_);
    std::swap(recycled_, o.recycled_);
  }

  uint8_t* data_ = nullptr;
  size_t capacity_ = 0;
  bool mapped_ = false;
  bool recycled_ = false;  // a mapping of the page recycler, freed back to it
};

}  // namespace vexil::io
