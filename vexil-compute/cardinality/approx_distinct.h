/// Approximate number of distinct values of one array.
#pragma once

#include <cstdint>

#include "vexil-arrow/array/array.h"

namespace vexil::compute {

/// Returns the HyperLogLog estimate of the distinct values of `array`, nulls counting as one more
/// value (as the zero value or the empty string of the kind): 0 for an empty array, 1 for an
/// all-null one, booleans from bit counts only. Primitive kinds without a typed add (Int256,
/// UInt128, DaysMs, MonthDayNano) panic with "operator does not support primitive `{}`", nested
/// and dictionary arrays with "not implemented": callers ask only for the kinds they can write.
uint64_t approx_distinct_count(const arrow::Array& array);

}  // namespace vexil::compute
