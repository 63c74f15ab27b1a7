/// Extremes of boolean, byte-string and view arrays.
#include "vexil-compute/min_max/min_max.h"

#include <algorithm>
#include <cstring>

#include "vexil-arrow/bitmap/iterator.h"
#include "vexil-arrow/bitmap/ops.h"

namespace vexil::compute {

namespace {

// Folds the valid values of `a` (value_unchecked as bytes) keeping the best by `better`.
template <class A, class Better>
std::optional<ByteSpan> fold_bytes(const A& a, Better better) {
  // Absence means no value seen yet. It is kept apart from an empty span, because an empty string
  // is a real candidate and the smallest possible value.
  std::optional<ByteSpan> best;
  auto visit = [&](size_t i) {
    const ByteSpan v = arrow::value_bytes(a.value_unchecked(i));
    if (!best || better(v, *best)) best = v;
  };
  const arrow::Bitmap* validity = a.validity();
  // A bitmap without unset bits is treated like a missing one, so the plain loop serves both
  // cases.
  if (validity == nullptr || validity->unset_bits() == 0) {
    for (size_t i = 0; i < a.len(); ++i) visit(i);
  } else {
    // Only set positions are visited, so whatever bytes lie under a null never reach `better`. If
    // none is set, `best` stays absent.
    arrow::for_each_set_index(a.len(), std::optional<arrow::Bitmap>(*validity), visit);
  }
  return best;
}

// A later equal value replaces the minimum, never the maximum; equal values are byte-identical.
bool min_takes(ByteSpan next, ByteSpan best) { return !bytes_less(best, next); }
// `bytes_less` is strict, so a tie is refused here and accepted by `min_takes`. With equal values
// at rows 0 and 3 only, the maximum refers to row 0 and the minimum to row 3.
bool max_takes(ByteSpan next, ByteSpan best) { return bytes_less(best, next); }

}  // namespace

bool bytes_less(ByteSpan a, ByteSpan b) {
  const size_t n = std::min(a.size(), b.size());
  // An empty span may have a null data pointer, which `memcmp` does not permit even for zero
  // bytes, hence the guard.
  const int c = n == 0 ? 0 : std::memcmp(a.data(), b.data(), n);
  // Length decides only when the common prefix is equal: "ab" is below "abc" because 2 < 3, while
  // "b" is above "abc" at the first byte. Equal values give false in both directions.
  return c < 0 || (c == 0 && a.size() < b.size());
}

std::optional<bool> boolean_array_min_value(const arrow::BooleanArray& a) {
  const uint64_t nulls = a.null_count();
  // Also covers the empty array, where both counts are 0.
  if (nulls == a.len()) return std::nullopt;
  if (nulls == 0) return a.values().unset_bits() == 0;
  // Value bits under nulls may be set or clear, so only bits set in both bitmaps are counted. With
  // 5 rows and 2 nulls, a count of 3 means every valid value is true, and 2 means one is false.
  const uint64_t valid_true = arrow::bitmap_count_both_set(a.values(), *a.validity());
  return valid_true == a.len() - nulls;
}

std::optional<bool> boolean_array_max_value(const arrow::BooleanArray& a) {
  const uint64_t nulls = a.null_count();
  if (nulls == a.len()) return std::nullopt;
  // Fewer unset bits than rows means at least one true value.
  if (nulls == 0) return a.values().unset_bits() < a.len();
  return arrow::bitmap_count_both_set(a.values(), *a.validity()) > 0;
}

template <arrow::OffsetType O, class K>
std::optional<ByteSpan> binary_array_min_value(const arrow::BinaryArrayGeneric<O, K>& a) {
  return fold_bytes(a, min_takes);
}
template <arrow::OffsetType O, class K>
std::optional<ByteSpan> binary_array_max_value(const arrow::BinaryArrayGeneric<O, K>& a) {
  return fold_bytes(a, max_takes);
}

template <class K>
std::optional<ByteSpan> view_array_min_value(const arrow::BinaryViewArrayGeneric<K>& a) {
  return fold_bytes(a, min_takes);
}
template <class K>
std::optional<ByteSpan> view_array_max_value(const arrow::BinaryViewArrayGeneric<K>& a) {
  return fold_bytes(a, max_takes);
}
// Runs two full passes, one per extreme.
template <class K>
std::optional<std::pair<ByteSpan, ByteSpan>> view_array_min_max(const arrow::BinaryViewArrayGeneric<K>& a) {
  auto lo = view_array_min_value(a);
  // A missing minimum means no valid value. Otherwise the second pass visits the same rows and
  // must find a maximum, so its result can be dereferenced unchecked.
  if (!lo) return std::nullopt;
  return std::pair<ByteSpan, ByteSpan>{*lo, *view_array_max_value(a)};
}

// The header only declares these templates, so callers elsewhere can link only against the
// combinations instantiated here. A new offset type or kind needs its own lines.
template std::optional<ByteSpan> binary_array_min_value(const arrow::BinaryArrayGeneric<int32_t, arrow::BytesKind>&);
template std::optional<ByteSpan> binary_array_min_value(const arrow::BinaryArrayGeneric<int64_t, arrow::BytesKind>&);
template std::optional<ByteSpan> binary_array_min_value(const arrow::BinaryArrayGeneric<int32_t, arrow::TextKind>&);
template std::optional<ByteSpan> binary_array_min_value(const arrow::BinaryArrayGeneric<int64_t, arrow::TextKind>&);
template std::optional<ByteSpan> binary_array_max_value(const arrow::BinaryArrayGeneric<int32_t, arrow::BytesKind>&);
template std::optional<ByteSpan> binary_array_max_value(const arrow::BinaryArrayGeneric<int64_t, arrow::BytesKind>&);
template std::optional<ByteSpan> binary_array_max_value(const arrow::BinaryArrayGeneric<int32_t, arrow::TextKind>&);
template std::optional<ByteSpan> binary_array_max_value(const arrow::BinaryArrayGeneric<int64_t, arrow::TextKind>&);
template std::optional<ByteSpan> view_array_min_value(const arrow::BinaryViewArrayGeneric<arrow::BytesKind>&);
template std::optional<ByteSpan> view_array_min_value(const arrow::BinaryViewArrayGeneric<arrow::TextKind>&);
template std::optional<ByteSpan> view_array_max_value(const arrow::BinaryViewArrayGeneric<arrow::BytesKind>&);
template std::optional<ByteSpan> view_array_max_value(const arrow::BinaryViewArrayGeneric<arrow::TextKind>&);
template std::optional<std::pair<ByteSpan, ByteSpan>> view_array_min_max(
    const arrow::BinaryViewArrayGeneric<arrow::BytesKind>&);
template std::optional<std::pair<ByteSpan, ByteSpan>> view_array_min_max(
    const arrow::BinaryViewArrayGeneric<arrow::TextKind>&);

}  // namespace vexil::compute
