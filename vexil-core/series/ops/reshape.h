/// Shape changes of a Series: reshaping into nested lists and exploding lists into their elements.
#pragma once

#include <cstdint>
#include <span>

#include "vexil-arrow/datatypes/reshape.h"
#include "vexil-core/series/series.h"

namespace vexil {

/// One dimension of a reshape request (0 is Infer, size + 1 is Specified(size)); the Arrow layer's.
using arrow::ReshapeDimension;

/// Returns `s` reshaped into a List Series of the given dimensions. No dimension fails with InvalidOperation
/// "at least one dimension must be specified"; a shape that does not fit the length fails with "cannot
/// reshape len {} into shape {}".
Result<Series> series_reshape_list(const Series& s, std::span<const ReshapeDimension> dims);

/// Returns the element values of a List Series (one null row for each empty list); a Series of any other
/// DataType comes back as a new handle to the same Series.
Result<Series> series_explode(const Series& s);

}  // namespace vexil
