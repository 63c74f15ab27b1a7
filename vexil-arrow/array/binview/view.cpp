/// View validation against data buffers and the bulk makers of inline and buffer Views.
#include "vexil-arrow/array/binview/view.h"

#include <fmt/format.h>

#include "vexil-error/error.h"
#include "vexil-error/macros.h"
#include "vexil-error/panic.h"
#include "vexil-error/utf8.h"

namespace vexil::arrow {

namespace {

// Checks one View against the buffers: index, range and prefix for long values, zero padding for short
// ones. Returns the error of the first broken rule.
inline Status check_view(const View& v, std::span<const Buffer<uint8_t>> buffers) {
  if (v.length > kMaxInlineSize) {
    if (v.buffer_index >= buffers.size()) [[unlikely]] {
      return EngineError::out_of_bounds("view index out of bounds\n\nGot: {} buffers and index: {}",
                                        buffers.size(), v.buffer_index);
    }
    const Buffer<uint8_t>& b = buffers[v.buffer_index];
    if (uint64_t{v.offset} + uint64_t{v.length} > b.size()) [[unlikely]] {
      return EngineError::make_static(ErrorKind::OutOfBounds, "buffer slice out of bounds");
    }
    uint32_t stored;
    std::memcpy(&stored, b.data() + v.offset, 4);
    if (stored != v.prefix) [[unlikely]] {
      return EngineError::make_static(ErrorKind::ComputeError, "prefix does not match string data");
    }
  } else if (v.length < kMaxInlineSize) {
    // Every byte after the value inside the 12 inline bytes must be zero.
    uint8_t pad[kMaxInlineSize] = {};
    if (std::memcmp(v.inline_bytes() + v.length, pad, kMaxInlineSize - v.length) != 0) [[unlikely]] {
      return EngineError::make_static(ErrorKind::ComputeError,
                                      "view contained non-zero padding in prefix");
    }
  }
  return {};
}

EngineError invalid_utf8() { return EngineError::make_static(ErrorKind::ComputeError, "invalid utf8"); }

}  // namespace

Status validate_binary_views(std::span<const View> views, std::span<const Buffer<uint8_t>> buffers) {
  for (const View& v : views) VEXIL_TRY(check_view(v, buffers));
  return {};
}

Status validate_utf8_views(std::span<const View> views, std::span<const Buffer<uint8_t>> buffers) {
  for (const View& v : views) {
    VEXIL_TRY(check_view(v, buffers));
    if (!is_valid_utf8(view_value_ptr(v, buffers.data()), v.length)) [[unlikely]] return invalid_utf8();
  }
  return {};
}

bool is_ascii(std::span<const uint8_t> bytes) {
  const uint8_t* p = bytes.data();
  size_t n = bytes.size();
  size_t i = 0;
  // 32 bytes per step as four words OR-ed together, then words, then bytes.
  for (; i + 32 <= n; i += 32) {
    uint64_t w[4];
    std::memcpy(w, p + i, 32);
    if (((w[0] | w[1] | w[2] | w[3]) & 0x8080808080808080ULL) != 0) return false;
  }
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, p + i, 8);
    if ((w & 0x8080808080808080ULL) != 0) return false;
  }
  for (; i < n; ++i) {
    if (p[i] & 0x80) return false;
  }
  return true;
}

Status check_views_utf8(std::span<const View> views, std::span<const Buffer<uint8_t>> buffers_to_check,
                        std::span<const Buffer<uint8_t>> all_buffers) {
  bool all_ascii = true;
  for (const Buffer<uint8_t>& b : buffers_to_check) {
    if (!is_ascii(b.span())) {
      all_ascii = false;
      break;
    }
  }
  // Without buffers every View is inline (long ones were rejected by the binary checks); with ASCII
  // buffers the long values are valid text already.
  const bool inline_only = all_buffers.empty() || all_ascii;
  for (const View& v : views) {
    if (v.is_inline()) {
      if (!is_valid_utf8(v.inline_bytes(), v.length)) return invalid_utf8();
    } else if (!inline_only) {
      if (!is_valid_utf8(all_buffers[v.buffer_index].data() + v.offset, v.length)) return invalid_utf8();
    }
  }
  return {};
}

namespace {

template <uint32_t W>
void push_inline_fixed(View* out, const uint8_t* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    View v;
    v.length = W;
    std::memcpy(v.inline_bytes_mut(), bytes + i * W, W);
    out[i] = v;
  }
}

template <uint32_t... Ws>
void push_inline_dispatch(uint32_t width, View* out, const uint8_t* bytes, size_t count,
                          std::integer_sequence<uint32_t, Ws...>) {
  // One loop per width so that the copy has a constant size.
  ((width == Ws + 1 ? push_inline_fixed<Ws + 1>(out, bytes, count) : void()), ...);
}

}  // namespace

void push_inline_views(Vec<View>& views, std::span<const uint8_t> bytes, uint8_t width) {
  VEXIL_ASSERT(width > 0);
  VEXIL_ASSERT(width <= kMaxInlineSize, "assertion failed: width as usize <= View::MAX_INLINE_SIZE");
  if (bytes.size() % width != 0) {
    panic(fmt::format("assertion `left == right` failed\n  left: {}\n right: 0", bytes.size() % width));
  }
  const size_t count = bytes.size() / width;
  views.reserve(count);
  push_inline_dispatch(width, views.spare(), bytes.data(), count,
                       std::make_integer_sequence<uint32_t, kMaxInlineSize>{});
  views.set_len(views.size() + count);
}

void push_buffer_views(Vec<View>& views, std::span<const uint8_t> bytes, uint32_t width, size_t count,
                       uint32_t buffer_index) {
  VEXIL_ASSERT(width > kMaxInlineSize);
  VEXIL_ASSERT(uint64_t{width} * count <= bytes.size());
  views.reserve(count);
  View* out = views.spare();
  for (size_t j = 0; j < count; ++j) {
    out[j] = View::make_long(bytes.data() + j * width, width, buffer_index, static_cast<uint32_t>(j * width));
  }
  views.set_len(views.size() + count);
}

uint64_t sum_view_lengths(std::span<const View> views) {
  // Four independent sums let the loop overlap its loads.
  uint64_t s0 = 0, s1 = 0, s2 = 0, s3 = 0;
  size_t i = 0;
  const size_t n = views.size();
  for (; i + 4 <= n; i += 4) {
    s0 += views[i].length;
    s1 += views[i + 1].length;
    s2 += views[i + 2].length;
    s3 += views[i + 3].length;
  }
  for (; i < n; ++i) s0 += views[i].length;
  return s0 + s1 + s2 + s3;
}

}  // namespace vexil::arrow
