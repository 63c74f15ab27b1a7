/// Fixed-width row forms of numbers and booleans: a sentinel byte and the big-endian order-preserving bits of the
/// value (booleans: one code byte), their encoders into the row buffer and their decoders.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <span>
#include <type_traits>

#include "vexil-arrow/array/boolean/boolean.h"
#include "vexil-arrow/array/primitive/primitive.h"
#include "vexil-arrow/bitmap/builder.h"
#include "vexil-arrow/bitmap/utils.h"
#include "vexil-row/row.h"

namespace vexil::row {

/// The native types with a fixed row form (Float16 has none).
template <class T>
concept RowNative = std::is_same_v<T, int8_t> || std::is_same_v<T, int16_t> || std::is_same_v<T, int32_t> ||
                    std::is_same_v<T, int64_t> || std::is_same_v<T, __int128> || std::is_same_v<T, uint8_t> ||
                    std::is_same_v<T, uint16_t> || std::is_same_v<T, uint32_t> || std::is_same_v<T, uint64_t> ||
                    std::is_same_v<T, float> || std::is_same_v<T, double>;

/// Bytes of one row of a fixed number column: the sentinel and the value bytes.
template <RowNative T>
inline constexpr uint64_t kFixedWidth = 1 + sizeof(T);

namespace detail {

template <class T>
using OrderedBits = std::conditional_t<
    sizeof(T) == 1, uint8_t,
    std::conditional_t<sizeof(T) == 2, uint16_t,
                       std::conditional_t<sizeof(T) == 4, uint32_t,
                                          std::conditional_t<sizeof(T) == 8, uint64_t, unsigned __int128>>>>;

template <class U>
constexpr U top_bit() {
  return static_cast<U>(U{1} << (8 * sizeof(U) - 1));
}

/// Maps a value to unsigned bits whose unsigned order is the value order: signed integers with the sign bit
/// flipped; floats canonical (every NaN the quiet NaN, -0.0 as +0.0) and then by the total-order transform.
template <RowNative T>
OrderedBits<T> to_ordered_bits(T v) {
  using U = OrderedBits<T>;
  if constexpr (std::is_floating_point_v<T>) {
    const T c = std::isnan(v) ? std::numeric_limits<T>::quiet_NaN() : v + T(0);
    U b;
    std::memcpy(&b, &c, sizeof(b));
    return (b & top_bit<U>()) ? static_cast<U>(~b) : static_cast<U>(b | top_bit<U>());
  } else if constexpr (std::is_signed_v<T>) {
    return static_cast<U>(static_cast<U>(v) ^ top_bit<U>());
  } else {
    return v;
  }
}

/// Inverts `to_ordered_bits` (a float comes back canonical).
template <RowNative T>
T from_ordered_bits(OrderedBits<T> u) {
  using U = OrderedBits<T>;
  if constexpr (std::is_floating_point_v<T>) {
    const U b = (u & top_bit<U>()) ? static_cast<U>(u ^ top_bit<U>()) : static_cast<U>(~u);
    T v;
    std::memcpy(&v, &b, sizeof(v));
    return v;
  } else if constexpr (std::is_signed_v<T>) {
    return static_cast<T>(static_cast<U>(u ^ top_bit<U>()));
  } else {
    return u;
  }
}

template <class U>
U byteswap_bits(U u) {
  if constexpr (sizeof(U) == 1) {
    return u;
  } else if constexpr (sizeof(U) == 16) {
    const uint64_t hi = static_cast<uint64_t>(u >> 64);
    const uint64_t lo = static_cast<uint64_t>(u);
    return (static_cast<U>(std::byteswap(lo)) << 64) | static_cast<U>(std::byteswap(hi));
  } else {
    return std::byteswap(u);
  }
}

/// Writes `u` most significant byte first.
template <class U>
void store_be(uint8_t* p, U u) {
  const U be = byteswap_bits(u);
  std::memcpy(p, &be, sizeof(U));
}

/// Reads `sizeof(U)` bytes most significant first.
template <class U>
U load_be(const uint8_t* p) {
  U be;
  std::memcpy(&be, p, sizeof(U));
  return byteswap_bits(be);
}

/// Tracks the validity of a decoded column without building one until the first null row.
class LazyValidity {
 public:
  explicit LazyValidity(size_t n) : n_(n) {}
  /// Records row `i` (rows come in order).
  void push(size_t i, bool valid) {
    if (builder_) {
      builder_->push_unchecked(valid);
    } else if (!valid) [[unlikely]] {
      start(i);
    }
  }
  bool any_null() const { return builder_.has_value(); }
  /// Returns the validity, or nothing when no row was null.
  std::optional<arrow::Bitmap> finish() && {
    if (!builder_) return std::nullopt;
    return std::move(*builder_).freeze();
  }

 private:
  void start(size_t first_null) {
    builder_ = arrow::BitmapBuilder::with_capacity(n_);
    builder_->extend_constant(first_null, true);
    builder_->push_unchecked(false);
  }

  size_t n_;
  std::optional<arrow::BitmapBuilder> builder_;
};

}  // namespace detail

/// Writes the fixed form of `map(value)` (or a null row) for rows [0, min(len, cursors)) at the cursors and
/// advances each by the width. `map` turns a stored value into the value that is encoded (the identity, or a
/// category's lexical rank).
template <RowNative T, class Map>
void encode_numeric_mapped(uint8_t* buf, const arrow::PrimitiveArray<T>& array, RowEncodeFlags flags,
                           std::span<uint64_t> cursors, const Map& map) {
  using U = detail::OrderedBits<T>;
  constexpr uint64_t kW = kFixedWidth<T>;
  const U invert = flags.descending() ? static_cast<U>(~U{0}) : U{0};
  const size_t n = std::min<size_t>(array.len(), cursors.size());
  const T* values = array.values().data();
  if (array.null_count() == 0) {
    for (size_t i = 0; i < n; ++i) {
      uint8_t* p = buf + cursors[i];
      p[0] = 0x01;
      detail::store_be<U>(p + 1, static_cast<U>(detail::to_ordered_bits<T>(map(values[i])) ^ invert));
      cursors[i] += kW;
    }
    return;
  }
  const uint8_t sentinel = flags.null_sentinel();
  const arrow::Bitmap& validity = *array.validity();
  const uint8_t* bits = validity.storage_bytes().data();
  const uint64_t off = validity.offset();
  for (size_t i = 0; i < n; ++i) {
    uint8_t* p = buf + cursors[i];
    if (arrow::get_bit_unchecked(bits, off + i)) {
      p[0] = 0x01;
      detail::store_be<U>(p + 1, static_cast<U>(detail::to_ordered_bits<T>(map(values[i])) ^ invert));
    } else {
      p[0] = sentinel;
      std::memset(p + 1, 0, sizeof(T));
    }
    cursors[i] += kW;
  }
}

/// Writes the fixed form of every value (see `encode_numeric_mapped`).
template <RowNative T>
void encode_numeric(uint8_t* buf, const arrow::PrimitiveArray<T>& array, RowEncodeFlags flags,
                    std::span<uint64_t> cursors) {
  encode_numeric_mapped(buf, array, flags, cursors, [](T v) { return v; });
}

/// Writes one code byte per row: false 0x02, true 0x03 (0xFD, 0xFC descending), null the sentinel.
void encode_bool(uint8_t* buf, const arrow::BooleanArray& array, RowEncodeFlags flags, std::span<uint64_t> cursors);

/// Decodes one fixed number column from the front of every row and advances the rows past it. A null row's
/// value is what its zero bytes decode to; a validity exists only when some row is null. Panics on a row
/// shorter than the width.
template <RowNative T>
arrow::PrimitiveArray<T> decode_numeric(std::span<RowCursor> rows, RowEncodeFlags flags) {
  using U = detail::OrderedBits<T>;
  constexpr uint64_t kW = kFixedWidth<T>;
  const U invert = flags.descending() ? static_cast<U>(~U{0}) : U{0};
  const uint8_t sentinel = flags.null_sentinel();
  const size_t n = rows.size();
  auto values = arrow::Vec<T>::with_capacity(n);
  detail::LazyValidity validity(n);
  for (size_t i = 0; i < n; ++i) {
    RowCursor& row = rows[i];
    require_bytes(row, kW);
    validity.push(i, row.data[0] != sentinel);
    values.push_back_unchecked(detail::from_ordered_bits<T>(static_cast<U>(detail::load_be<U>(row.data + 1) ^ invert)));
    row.advance(kW);
  }
  return arrow::PrimitiveArray<T>::new_unchecked(arrow::default_arrow_dtype<T>(), arrow::Buffer<T>(std::move(values)),
                                                 std::move(validity).finish());
}

/// Decodes one boolean column (true exactly for the true code of the direction) and advances the rows by 1.
arrow::BooleanArray decode_bool(std::span<RowCursor> rows, RowEncodeFlags flags);

}  // namespace vexil::row
