/*
 * Adjusts a comparison made on raw values so that null rows get a defined answer, choosing the
 * bitmap operation by which sides carry a validity; an absent validity means that all rows of that
 * side are valid.
 */
#include "vexil-compute/comparisons/derive.h"

#include "vexil-arrow/bitmap/ops.h"

namespace vexil::compute {

using arrow::Bitmap;

Bitmap derive_eq_missing(Bitmap q, const std::optional<Bitmap>& l, const std::optional<Bitmap>& r) {
  if (l && r) return arrow::bitmap_eq_missing_combine(q, *l, *r);
  // Only l can be null here, so a null row is unequal whatever its value bits say: q=1 with
  // validity 0 gives 0.
  if (l) return arrow::bitmap_and(q, *l);
  if (r) return arrow::bitmap_and(q, *r);
  return q;
}

Bitmap derive_ne_missing(Bitmap q, const std::optional<Bitmap>& l, const std::optional<Bitmap>& r) {
  if (l && r) return arrow::bitmap_ne_missing_combine(q, *l, *r);
  // A null facing a valid row counts as different: q=0 with validity 0 gives 0 OR 1 = 1.
  if (l) return arrow::bitmap_or(q, arrow::bitmap_not(*l));
  if (r) return arrow::bitmap_or(q, arrow::bitmap_not(*r));
  return q;
}

// The scalar forms combine word by word over the whole length, without the count short-cuts.
Bitmap derive_eq_missing_scalar(Bitmap q, const std::optional<Bitmap>& l) {
  if (!l) return q;
  return arrow::bitmap_binary(q, *l, [](uint64_t x, uint64_t v) { return x & v; });
}

Bitmap derive_ne_missing_scalar(Bitmap q, const std::optional<Bitmap>& l) {
  if (!l) return q;
  return arrow::bitmap_binary(q, *l, [](uint64_t x, uint64_t v) { return x | ~v; });
}

}  // namespace vexil::compute
