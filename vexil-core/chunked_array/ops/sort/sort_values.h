/// The value order of sort keys per column kind, and how a sort reads a key value out of a chunk.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "vexil-core/chunked_array/chunked_array.h"

namespace vexil {

/// A borrowed byte string (a View's bytes, a binary value): compared as unsigned bytes, a prefix first.
struct SortBytes {
  const uint8_t* data;
  size_t len;
};

/// Returns true when `a` comes before `b` in the total value order: numbers by value (NaN above every number,
/// all NaNs equal, -0.0 equal to +0.0), false before true, byte strings lexicographically over unsigned bytes
/// with a prefix first. A strict weak order for every kind, so it is safe for the standard sorts.
template <class V>
inline bool total_less(const V& a, const V& b) {
  if constexpr (std::is_floating_point_v<V>) {
    return !std::isnan(a) && (std::isnan(b) || a < b);
  } else if constexpr (std::is_same_v<V, SortBytes>) {
    const size_t n = std::min(a.len, b.len);
    const int c = n == 0 ? 0 : std::memcmp(a.data, b.data, n);
    return c < 0 || (c == 0 && a.len < b.len);
  } else {
    return a < b;
  }
}

/// Returns true when neither value comes before the other.
template <class V>
inline bool total_equal(const V& a, const V& b) {
  return !total_less(a, b) && !total_less(b, a);
}

/// The ascending order, or its exact mirror for `descending` (the arguments swapped, never a reversed result,
/// so a stable sort keeps ties in row order in both directions).
template <class V>
struct SortOrder {
  bool descending;
  bool operator()(const V& a, const V& b) const { return descending ? total_less(b, a) : total_less(a, b); }
};

/// How a sort reads key values of a column kind: `Value` is the key type and `read(chunk, i)` row i's key
/// (meaningless under a null, never read there).
template <ColumnTag T>
struct SortKey;

template <NumericTag T>
struct SortKey<T> {
  using Value = typename T::Native;
  static Value read(const typename T::Array& a, size_t i) { return a.values()[i]; }
};

template <>
struct SortKey<BooleanType> {
  using Value = uint8_t;
  static Value read(const arrow::BooleanArray& a, size_t i) { return a.value_unchecked(i) ? 1 : 0; }
};

template <ViewTag T>
struct SortKey<T> {
  using Value = SortBytes;
  static Value read(const typename T::Array& a, size_t i) {
    const arrow::View& v = a.views()[i];
    return {arrow::view_value_ptr(v, a.buffers_span().data()), v.length};
  }
};

template <>
struct SortKey<BinaryOffsetType> {
  using Value = SortBytes;
  static Value read(const arrow::BinaryArray<int64_t>& a, size_t i) {
    const int64_t* off = a.offsets().data();
    return {a.values().data() + off[i], static_cast<size_t>(off[i + 1] - off[i])};
  }
};

}  // namespace vexil
