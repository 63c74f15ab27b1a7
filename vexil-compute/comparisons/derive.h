/// The null-aware derivations shared by every comparison kernel: a values-only result combined with validities.
#pragma once

#include <optional>

#include "vexil-arrow/bitmap/bitmap.h"

namespace vexil::compute {

/// From q = total_eq(a, b) and the validities of a and b: set where both rows are null, or both valid and q set.
/// With neither validity q itself is returned.
arrow::Bitmap derive_eq_missing(arrow::Bitmap q, const std::optional<arrow::Bitmap>& l,
                                const std::optional<arrow::Bitmap>& r);
/// From q = total_ne(a, b): set where exactly one row is null, or both valid and q set.
arrow::Bitmap derive_ne_missing(arrow::Bitmap q, const std::optional<arrow::Bitmap>& l,
                                const std::optional<arrow::Bitmap>& r);
/// From q = total_eq_scalar(a, v) and a's validity: q AND validity (a null row never equals the value).
arrow::Bitmap derive_eq_missing_scalar(arrow::Bitmap q, const std::optional<arrow::Bitmap>& l);
/// From q = total_ne_scalar(a, v) and a's validity: q OR NOT validity (a null row always differs).
arrow::Bitmap derive_ne_missing_scalar(arrow::Bitmap q, const std::optional<arrow::Bitmap>& l);

}  // namespace vexil::compute
