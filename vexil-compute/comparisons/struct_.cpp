/*
 * Compares struct arrays by comparing each pair of child columns whole and folding the resulting
 * bitmaps into one. The values-only functions then overwrite rows null on either side, using the
 * combined validity. The missing forms pass that result with both validities to the shared
 * derivation, which settles those rows.
 */
#include "vexil-compute/comparisons/struct_.h"

#include <optional>

#include "vexil-arrow/bitmap/ops.h"
#include "vexil-compute/comparisons/derive.h"
#include "vexil-compute/comparisons/dyn_array.h"

namespace vexil::compute {

using arrow::Bitmap;
using arrow::StructArray;

namespace {

Bitmap all_set(uint64_t n) {
  Bitmap b = arrow::bitmap_new_all_set(n);
  b.set_cached_unset_count(0);
  return b;
}

// Rows valid on both sides, or none when every row is.
std::optional<Bitmap> both_valid(const StructArray& a, const StructArray& b) {
  const auto& l = a.optional_validity();
  const auto& r = b.optional_validity();
  if (l && r) return arrow::bitmap_and(*l, *r);
  // One side without validity has no null rows, so the other side's bitmap is already the
  // intersection.
  if (l) return *l;
  return r;
}

// One pass per field over the whole children, the per-field answers folded word by word.
template <bool kEq>
Bitmap fields_compared(const StructArray& a, const StructArray& b) {
  std::optional<Bitmap> q;
  for (size_t k = 0; k < a.num_children(); ++k) {
    Bitmap f = kEq ? dyn_array_total_eq_missing(a.child(k), b.child(k))
                   : dyn_array_total_ne_missing(a.child(k), b.child(k));
    // One differing field is enough to decide a row: it clears the bit under AND and sets it under
    // OR. The first field's answer is taken as it is.
    q = q ? (kEq ? arrow::bitmap_and(*q, f) : arrow::bitmap_or(*q, f)) : std::move(f);
  }
  // Without fields nothing was folded, so the result is the neutral value of the fold: all set for
  // AND, all unset for OR.
  if (!q) return kEq ? all_set(a.len()) : arrow::bitmap_new_zeroed(a.len());
  return std::move(*q);
}

}  // namespace

Bitmap total_eq(const StructArray& a, const StructArray& b) {
  arrow::assert_equal_lengths(a.len(), b.len());
  if (!(a.fields() == b.fields())) return arrow::bitmap_new_zeroed(a.len());
  Bitmap q = fields_compared<true>(a, b);
  // The null-aware derivation decides rows null on either side; here they are set.
  if (auto valid = both_valid(a, b)) return arrow::bitmap_or_not(q, *valid);
  return q;
}

Bitmap total_ne(const StructArray& a, const StructArray& b) {
  arrow::assert_equal_lengths(a.len(), b.len());
  if (!(a.fields() == b.fields()) || a.num_children() != b.num_children()) return all_set(a.len());
  Bitmap q = fields_compared<false>(a, b);
  // Child values under a null struct row may differ, so the AND clears such rows: a set bit in q
  // with validity 0 becomes 0.
  if (auto valid = both_valid(a, b)) return arrow::bitmap_and(q, *valid);
  return q;
}

Bitmap total_eq_missing(const StructArray& a, const StructArray& b) {
  return derive_eq_missing(total_eq(a, b), a.optional_validity(), b.optional_validity());
}

Bitmap total_ne_missing(const StructArray& a, const StructArray& b) {
  return derive_ne_missing(total_ne(a, b), a.optional_validity(), b.optional_validity());
}

}  // namespace vexil::compute
