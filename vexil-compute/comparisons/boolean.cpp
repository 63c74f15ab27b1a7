/*
 * Compares boolean columns by combining whole value bitmaps: for single bits, equality is XNOR,
 * inequality is XOR, and each ordering is one AND or OR with a complement. The plain results
 * ignore nulls; the missing-aware forms compute the plain result first and pass it with the
 * validities to the derive helpers. Against a scalar, v only chooses between the values, their
 * complement and a constant.
 */
#include "vexil-compute/comparisons/boolean.h"

#include "vexil-arrow/bitmap/ops.h"
#include "vexil-compute/comparisons/derive.h"

namespace vexil::compute {

using arrow::BooleanArray;
using arrow::Bitmap;

namespace {

// No bit is clear, so the unset count is recorded as 0 here and need not be counted later.
Bitmap all_set(uint64_t n) {
  Bitmap b = arrow::bitmap_new_all_set(n);
  b.set_cached_unset_count(0);
  return b;
}

}  // namespace

// The bitmap operations assert equal lengths (naming both) before reading any word.
Bitmap total_eq(const BooleanArray& a, const BooleanArray& b) { return arrow::bitmap_xnor(a.values(), b.values()); }
Bitmap total_ne(const BooleanArray& a, const BooleanArray& b) { return arrow::bitmap_xor(a.values(), b.values()); }
// false < true: a < b only for (false, true), a <= b fails only for (true, false).
Bitmap total_lt(const BooleanArray& a, const BooleanArray& b) {
  // Computes b AND NOT a, hence the swapped operands: a=0, b=1 gives 1 AND 1 = 1.
  return arrow::bitmap_and_not(b.values(), a.values());
}
Bitmap total_le(const BooleanArray& a, const BooleanArray& b) {
  // Computes b OR NOT a: a=1, b=0 gives 0 OR 0 = 0.
  return arrow::bitmap_or_not(b.values(), a.values());
}
Bitmap total_gt(const BooleanArray& a, const BooleanArray& b) { return total_lt(b, a); }
Bitmap total_ge(const BooleanArray& a, const BooleanArray& b) { return total_le(b, a); }
Bitmap total_eq_missing(const BooleanArray& a, const BooleanArray& b) {
  return derive_eq_missing(total_eq(a, b), a.optional_validity(), b.optional_validity());
}
Bitmap total_ne_missing(const BooleanArray& a, const BooleanArray& b) {
  return derive_ne_missing(total_ne(a, b), a.optional_validity(), b.optional_validity());
}

Bitmap total_eq_scalar(const BooleanArray& a, bool v) { return v ? a.values() : arrow::bitmap_not(a.values()); }
Bitmap total_ne_scalar(const BooleanArray& a, bool v) { return v ? arrow::bitmap_not(a.values()) : a.values(); }
Bitmap total_lt_scalar(const BooleanArray& a, bool v) {
  // Only false lies below true, so the complement marks the matches; nothing lies below false.
  return v ? arrow::bitmap_not(a.values()) : arrow::bitmap_new_zeroed(a.len());
}
Bitmap total_le_scalar(const BooleanArray& a, bool v) { return v ? all_set(a.len()) : arrow::bitmap_not(a.values()); }
Bitmap total_gt_scalar(const BooleanArray& a, bool v) { return v ? arrow::bitmap_new_zeroed(a.len()) : a.values(); }
Bitmap total_ge_scalar(const BooleanArray& a, bool v) { return v ? a.values() : all_set(a.len()); }
Bitmap total_eq_missing_scalar(const BooleanArray& a, bool v) {
  return derive_eq_missing_scalar(total_eq_scalar(a, v), a.optional_validity());
}
Bitmap total_ne_missing_scalar(const BooleanArray& a, bool v) {
  return derive_ne_missing_scalar(total_ne_scalar(a, v), a.optional_validity());
}

}  // namespace vexil::compute
