/// Read-only memory maps of files, readers over in-memory byte regions and shared byte views.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "vexil-error/result.h"
#include "vexil-utils/file.h"

namespace vexil {

/// A read-only byte region shared by all copies of the value; unmapped when the last copy goes.
/// A file truncated by another process while mapped raises SIGBUS on access, so only files that do
/// not change under the engine should be mapped.
class MemoryMap {
 public:
  MemoryMap() = default;
  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }
  std::span<const uint8_t> bytes() const { return {data_, size_}; }
  /// Returns the holder that keeps the region alive (for views that outlive this value).
  const std::shared_ptr<const void>& owner() const { return owner_; }

 private:
  friend Result<MemoryMap> map_file(const File& file, uint64_t offset, std::optional<uint64_t> length);
  std::shared_ptr<const void> owner_;
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

/// Maps `length` bytes of `file` from `offset` read-only; without a length, from `offset` to the end.
/// An empty range maps nothing. Errors are IO errors without a path: "memory map offset is larger
/// than length", "memory map length overflows isize", a range past the end of the file, or the
/// system's refusal.
Result<MemoryMap> map_file(const File& file, uint64_t offset = 0, std::optional<uint64_t> length = std::nullopt);

/// Where a seek counts from.
enum class SeekOrigin : uint8_t { Start, End, Current };

/// A reader over an immutable byte region that it shares with the region's other holders. One thread
/// at a time; the region may be read by many readers.
class MemoryReader {
 public:
  MemoryReader(std::shared_ptr<const void> owner, std::span<const uint8_t> bytes)
      : owner_(std::move(owner)), bytes_(bytes) {}
  explicit MemoryReader(const MemoryMap& map) : MemoryReader(map.owner(), map.bytes()) {}

  /// Copies up to `buf.size()` bytes from the position and advances; 0 at or past the end.
  size_t read(std::span<uint8_t> buf);
  /// Moves the position: from the start to min(offset, length); from the end or the current position
  /// by a signed offset, which may pass the end. A target before the start (or past the word range)
  /// fails with "Seek before to before buffer" and keeps the position.
  Result<uint64_t> seek(SeekOrigin origin, int64_t offset);
  /// Seeks from the start by an unsigned offset.
  uint64_t seek_start(uint64_t offset);
  uint64_t position() const { return pos_; }
  size_t size() const { return bytes_.size(); }

 private:
  std::shared_ptr<const void> owner_;
  std::span<const uint8_t> bytes_;
  uint64_t pos_ = 0;
};

/// An immutable byte view that shares the owner of its bytes (a memory map, an owned buffer, or
/// nothing for bytes the caller keeps alive). Copies share the owner; the bytes are never written.
/// Safe to copy, read and release on any thread.
class SharedBytes {
 public:
  SharedBytes() = default;
  SharedBytes(std::shared_ptr<const void> owner, std::span<const uint8_t> bytes)
      : owner_(std::move(owner)), bytes_(bytes) {}
  explicit SharedBytes(const MemoryMap& map) : SharedBytes(map.owner(), map.bytes()) {}

  /// Takes `data` over as owned bytes.
  static SharedBytes from_vector(std::vector<uint8_t> data);
  /// Borrows `data`: the caller keeps it alive and unchanged while any view uses it.
  static SharedBytes borrowed(std::span<const uint8_t> data) { return {nullptr, data}; }

  std::span<const uint8_t> bytes() const { return bytes_; }
  const uint8_t* data() const { return bytes_.data(); }
  size_t size() const { return bytes_.size(); }
  bool empty() const { return bytes_.empty(); }
  const std::shared_ptr<const void>& owner() const { return owner_; }

  /// Returns bytes [start, end) of this view, sharing the owner. `start <= end <= size()` is the
  /// caller's invariant (checked: a panic otherwise).
  SharedBytes subslice(size_t start, size_t end) const;

 private:
  std::shared_ptr<const void> owner_;
  std::span<const uint8_t> bytes_;
};

/// A cursor over a SharedBytes view; every read advances the position by what it hands out. One
/// thread at a time; the views it cuts out outlive it.
class SharedBytesReader {
 public:
  explicit SharedBytesReader(SharedBytes bytes) : bytes_(std::move(bytes)) {}

  /// Copies min(buf.size(), remaining) bytes; returns the count (0 at the end).
  size_t read(std::span<uint8_t> buf);
  /// Fills `buf` whole; with fewer bytes left, copies them, moves to the end and fails with the
  /// I/O error "failed to fill whole buffer".
  Result<void> read_exact(std::span<uint8_t> buf);
  /// Returns a view of the next min(n, remaining) bytes without copying.
  SharedBytes read_slice(size_t n);
  /// Appends at most `limit` of the remaining bytes to `out`; returns the count appended.
  size_t read_to_end(std::vector<uint8_t>& out, size_t limit);
  /// Moves the position forward by min(n, remaining) bytes (after a decoder read from `rest()`).
  void advance(size_t n) { pos_ += std::min(n, remaining()); }

  /// Returns the unread bytes.
  std::span<const uint8_t> rest() const { return bytes_.bytes().subspan(pos_); }
  size_t position() const { return pos_; }
  size_t remaining() const { return bytes_.size() - pos_; }
  const SharedBytes& shared_bytes() const { return bytes_; }

 private:
  SharedBytes bytes_;
  size_t pos_ = 0;
};

}  // namespace vexil
