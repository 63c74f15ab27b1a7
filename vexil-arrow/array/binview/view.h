/// The 16-byte View record of binary-view arrays, its validation against data buffers, and view makers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "vexil-arrow/buffer/buffer.h"
#include "vexil-arrow/vec/vec.h"
#include "vexil-error/result.h"

namespace vexil::arrow {

/// The longest value a View stores inline.
inline constexpr uint32_t kMaxInlineSize = 12;

/// One element of a binary-view array: a 32-bit length, then either the value itself (at most 12 bytes,
/// zero padded) or its first four bytes, a data-buffer index and an offset into that buffer. The layout
/// is the Arrow columnar view layout (little-endian fields), so it crosses IPC and the C interface as is.
struct View {
  uint32_t length = 0;
  uint32_t prefix = 0;        ///< inline bytes 0-3 when `length` <= 12
  uint32_t buffer_index = 0;  ///< inline bytes 4-7 when `length` <= 12
  uint32_t offset = 0;        ///< inline bytes 8-11 when `length` <= 12

  /// Returns the inline View of `n` <= 12 bytes (zero padded).
  static View make_inline(const uint8_t* bytes, uint32_t n) {
    View v;
    v.length = n;
    if (n > 0) std::memcpy(v.inline_bytes_mut(), bytes, n);
    return v;
  }
  /// Returns the View of a long value whose bytes start at `bytes` (at least four of them).
  static View make_long(const uint8_t* bytes, uint32_t n, uint32_t buffer_index, uint32_t offset) {
    View v;
    v.length = n;
    std::memcpy(&v.prefix, bytes, 4);
    v.buffer_index = buffer_index;
    v.offset = offset;
    return v;
  }

  bool is_inline() const { return length <= kMaxInlineSize; }
  /// Returns the 12 inline bytes (meaningful when `is_inline()`).
  const uint8_t* inline_bytes() const { return reinterpret_cast<const uint8_t*>(this) + 4; }
  uint8_t* inline_bytes_mut() { return reinterpret_cast<uint8_t*>(this) + 4; }

  friend bool operator==(const View& a, const View& b) {
    return a.length == b.length && a.prefix == b.prefix && a.buffer_index == b.buffer_index &&
           a.offset == b.offset;
  }
};
static_assert(sizeof(View) == 16 && alignof(View) == 4);

/// The data buffers of a view array, in buffer-index order.
using ViewBuffers = std::vector<Buffer<uint8_t>>;

/// Returns the bytes of `v`: inline, or in `buffers[v.buffer_index]` at `v.offset`. Unchecked: the View
/// must have passed `validate_binary_views` against `buffers`.
inline const uint8_t* view_value_ptr(const View& v, const Buffer<uint8_t>* buffers) {
  return v.is_inline() ? v.inline_bytes() : buffers[v.buffer_index].data() + v.offset;
}
inline std::span<const uint8_t> view_value(const View& v, const Buffer<uint8_t>* buffers) {
  return {view_value_ptr(v, buffers), v.length};
}

/// Checks every View against `buffers` (buffer index, range, prefix, zero padding of inline values);
/// the first failing View's error is returned. OutOfBounds for a missing buffer or range, ComputeError
/// for inconsistent content.
Status validate_binary_views(std::span<const View> views, std::span<const Buffer<uint8_t>> buffers);

/// Runs the checks of `validate_binary_views` and also requires every value to be well-formed UTF-8
/// (ComputeError "invalid utf8").
Status validate_utf8_views(std::span<const View> views, std::span<const Buffer<uint8_t>> buffers);

/// Checks the values of Views that already passed `validate_binary_views` against `all_buffers` for
/// UTF-8; long values are skipped when every buffer of `buffers_to_check` is pure ASCII.
Status check_views_utf8(std::span<const View> views, std::span<const Buffer<uint8_t>> buffers_to_check,
                        std::span<const Buffer<uint8_t>> all_buffers);

/// Returns true when no byte of `bytes` has its top bit set.
bool is_ascii(std::span<const uint8_t> bytes);

/// Appends one inline View per `width` bytes of `bytes`. Panics when `width` is 0 or above 12, or when
/// the byte count is not a multiple of `width` (broken caller invariants).
void push_inline_views(Vec<View>& views, std::span<const uint8_t> bytes, uint8_t width);

/// Appends `count` long Views of `width` (> 12) bytes each, lying back to back from offset 0 of data
/// buffer `buffer_index`, whose bytes are `bytes`. The caller keeps every offset within 32 bits.
void push_buffer_views(Vec<View>& views, std::span<const uint8_t> bytes, uint32_t width,
                       size_t count, uint32_t buffer_index);

/// Returns the sum of the Views' lengths.
uint64_t sum_view_lengths(std::span<const View> views);

}  // namespace vexil::arrow
