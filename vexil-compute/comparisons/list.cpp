/*
 * Compares list arrays row by row, either with a second list array or with one list value given as
 * the array of its elements. The public functions are thin wrappers: a template flag picks
 * equality or inequality, and one of two row loops does the work with an element comparator chosen
 * once before the first row. The `_missing` forms run the plain form first and then pass its bits,
 * with the row validities, to the derive step. Both offset widths are instantiated at the end.
 */
#include "vexil-compute/comparisons/list.h"

#include "vexil-arrow/bitmap/from_iter.h"
#include "vexil-arrow/bitmap/ops.h"
#include "vexil-compute/comparisons/derive.h"
#include "vexil-compute/comparisons/element_ranges.h"

namespace vexil::compute {

using arrow::Array;
using arrow::Bitmap;
using arrow::ListArray;

namespace {

// The row loop, typed by the element comparator, so flat element kinds make no call per row: a null row gives
// kEq, unequal lengths !kEq, else the element ranges decide.
template <arrow::OffsetType O, bool kEq>
Bitmap list_pairs(const ListArray<O>& a, const ListArray<O>& b) {
  // Row counts must agree before the loop, which reads b's validity and offsets at a's row
  // numbers.
  arrow::assert_equal_lengths(a.len(), b.len());
  // `with_element_ranges` chooses the comparator from the left side alone, so equal types have to
  // be established first.
  detail::check_same_dtype(a.dtype(), b.dtype());
  return detail::with_element_ranges(a.values(), b.values(), [&](const auto& ranges) {
    const Bitmap* av = a.validity();
    const Bitmap* bv = b.validity();
    const O* x = a.offsets().data();
    const O* y = b.offsets().data();
    return arrow::bitmap_from_trusted_len_iter(a.len(), [&](uint64_t i) -> bool {
      // Nulls are decided before the offsets are read, so whatever range a null row spans has no
      // effect on its answer.
      if (!detail::valid_at(av, i) || !detail::valid_at(bv, i)) return kEq;
      const O len = x[i + 1] - x[i];
      // With offsets 0, 2, 5 against 3, 5, 7, row 0 compares two elements from 0 and from 3, while
      // row 1 has lengths 3 and 2 and is settled here.
      if (len != y[i + 1] - y[i]) return !kEq;
      // Comparing with kEq flips the answer for inequality. Two empty lists count as equal.
      return ranges.eq(static_cast<size_t>(x[i]), static_cast<size_t>(y[i]), static_cast<size_t>(len)) == kEq;
    });
  });
}

// The value is one list held against every row, so its length is matched with each row's length
// and not with the row count. Nulls inside it are ordinary elements and match null elements of a
// row.
template <arrow::OffsetType O, bool kEq>
Bitmap list_against(const ListArray<O>& a, const Array& value) {
  // The row's element type is checked here, not the list type, because `value` holds bare
  // elements.
  detail::check_same_dtype(a.values().dtype(), value.dtype());
  return detail::with_element_ranges(a.values(), value, [&](const auto& ranges) {
    const Bitmap* av = a.validity();
    const O* x = a.offsets().data();
    const auto n = static_cast<uint64_t>(value.len());
    return arrow::bitmap_from_trusted_len_iter(a.len(), [&](uint64_t i) -> bool {
      if (!detail::valid_at(av, i)) return kEq;
      if (static_cast<uint64_t>(x[i + 1] - x[i]) != n) return !kEq;
      // The value is always read from its position 0; only the row's start moves.
      return ranges.eq(static_cast<size_t>(x[i]), 0, static_cast<size_t>(n)) == kEq;
    });
  });
}

}  // namespace

template <arrow::OffsetType O>
Bitmap total_eq(const ListArray<O>& a, const ListArray<O>& b) {
  return list_pairs<O, true>(a, b);
}
// The exact complement of `total_eq`, null rows included: set there, unset here.
template <arrow::OffsetType O>
Bitmap total_ne(const ListArray<O>& a, const ListArray<O>& b) {
  return list_pairs<O, false>(a, b);
}
template <arrow::OffsetType O>
Bitmap total_eq_missing(const ListArray<O>& a, const ListArray<O>& b) {
  return derive_eq_missing(total_eq(a, b), a.optional_validity(), b.optional_validity());
}
template <arrow::OffsetType O>
Bitmap total_ne_missing(const ListArray<O>& a, const ListArray<O>& b) {
  return derive_ne_missing(total_ne(a, b), a.optional_validity(), b.optional_validity());
}

template <arrow::OffsetType O>
Bitmap total_eq_scalar(const ListArray<O>& a, const Array& value) {
  return list_against<O, true>(a, value);
}
template <arrow::OffsetType O>
Bitmap total_ne_scalar(const ListArray<O>& a, const Array& value) {
  return list_against<O, false>(a, value);
}
template <arrow::OffsetType O>
Bitmap total_eq_missing_scalar(const ListArray<O>& a, const Array& value) {
  return derive_eq_missing_scalar(total_eq_scalar(a, value), a.optional_validity());
}
template <arrow::OffsetType O>
Bitmap total_ne_missing_scalar(const ListArray<O>& a, const Array& value) {
  return derive_ne_missing_scalar(total_ne_scalar(a, value), a.optional_validity());
}

// The header declares these same instantiations extern, so a further offset type has to be added
// in both places.
#define VEXIL_LIST_COMPARISONS(O)                                                             \
  template Bitmap total_eq(const ListArray<O>&, const ListArray<O>&);                         \
  template Bitmap total_ne(const ListArray<O>&, const ListArray<O>&);                         \
  template Bitmap total_eq_missing(const ListArray<O>&, const ListArray<O>&);                 \
  template Bitmap total_ne_missing(const ListArray<O>&, const ListArray<O>&);                 \
  template Bitmap total_eq_scalar(const ListArray<O>&, const Array&);                         \
  template Bitmap total_ne_scalar(const ListArray<O>&, const Array&);                         \
  template Bitmap total_eq_missing_scalar(const ListArray<O>&, const Array&);                 \
  template Bitmap total_ne_missing_scalar(const ListArray<O>&, const Array&);
VEXIL_LIST_COMPARISONS(int32_t)
VEXIL_LIST_COMPARISONS(int64_t)
#undef VEXIL_LIST_COMPARISONS

}  // namespace vexil::compute
