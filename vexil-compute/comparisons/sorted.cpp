/*
 * Builds the mask of a sorted chunk from two binary searches instead of a test per row. The first
 * search fixes lo, the second starts at lo and fixes hi, and the two positions alone decide the
 * bits written and the runs fed to the caller's order. That order carries over from call to call,
 * so chunks must be passed in row order.
 */
#include "vexil-compute/comparisons/sorted.h"

#include "vexil-arrow/bitmap/builder.h"
#include "vexil-compute/comparisons/native.h"

namespace vexil::compute {

namespace {

template <class T>
bool holds(BoundKind k, T x, T v) {
  switch (k) {
    case BoundKind::Lt: return native_total_lt(x, v);
    case BoundKind::Le: return native_total_le(x, v);
    case BoundKind::Gt: return native_total_gt(x, v);
    case BoundKind::Ge: return native_total_ge(x, v);
    case BoundKind::None: break;
  }
  return true;
}

}  // namespace

// 1. lo: the first row where `lower` holds (false on a prefix, true after). 2. hi: the end of the leading run of
// rows from lo where `upper` holds. 3. Three constant runs of bits.
template <arrow::NativeType T>
arrow::BooleanArray sorted_bounds_mask(const arrow::PrimitiveArray<T>& chunk, BoundKind lower,
                                       std::type_identity_t<T> value, BoundKind upper, bool outside,
                                       BoolRunOrder& order) {
  const T* a = chunk.values().data();
  const uint64_t n = chunk.len();
  uint64_t lo = 0;
  // An empty chunk must skip the search, which reads a[base] after its loop.
  if (lower != BoundKind::None && n != 0) {
    uint64_t base = 0;
    uint64_t size = n;
    // The boundary stays within base to base + size. For 1 3 3 7 9 with Ge 3, base stays 0 and the
    // last test on 1 fails, so lo = 1; Le 3 then gives hi = 3.
    while (size > 1) {
      const uint64_t half = size / 2;
      if (!holds(lower, a[base + half], value)) base += half;
      size -= half;
    }
    lo = holds(lower, a[base], value) ? base : base + 1;
  }
  uint64_t hi = n;
  // With lo == n no row is left to read, and hi = n leaves the middle run empty.
  if (upper != BoundKind::None && lo < n) {
    uint64_t m = 0;
    uint64_t size = n - lo;
    while (size > 1) {
      const uint64_t half = size / 2;
      if (holds(upper, a[lo + m + half], value)) m += half;
      size -= half;
    }
    hi = holds(upper, a[lo + m], value) ? lo + m + 1 : lo + m;
  }
  arrow::BitmapBuilder b = arrow::BitmapBuilder::with_capacity(n);
  b.extend_constant(lo, outside);
  b.extend_constant(hi - lo, !outside);
  b.extend_constant(n - hi, outside);
  // feed expects non-empty runs; an empty one would record a change of value that no row shows.
  if (lo != 0) order.feed(outside);
  if (hi != lo) order.feed(!outside);
  if (n != hi) order.feed(outside);
  return arrow::BooleanArray::new_unchecked(arrow::ArrowDataType::boolean(), std::move(b).freeze(), std::nullopt);
}

#define VEXIL_INSTANTIATE_SORTED_BOUNDS_MASK(T, P, NAME)                                                   \
  template arrow::BooleanArray sorted_bounds_mask<T>(const arrow::PrimitiveArray<T>&, BoundKind, T, BoundKind, \
                                                     bool, BoolRunOrder&);
VEXIL_FOR_EACH_NATIVE_TYPE(VEXIL_INSTANTIATE_SORTED_BOUNDS_MASK)
#undef VEXIL_INSTANTIATE_SORTED_BOUNDS_MASK

}  // namespace vexil::compute
