/// BooleanArrays built from an element predicate: one exact reservation, bits packed a word at a
/// time, the set bits counted while packing.
#pragma once

#include <cstddef>
#include <optional>

#include "vexil-arrow/array/boolean/boolean.h"
#include "vexil-arrow/bitmap/builder.h"

namespace vexil::compute {

/// Bit i is `bit(i)` for i below n; no validity.
template <class P>
arrow::BooleanArray boolean_array_from_predicate(size_t n, P&& bit) {
  arrow::BitmapBuilder values = arrow::BitmapBuilder::with_capacity(n);
  for (size_t i = 0; i < n; ++i) values.push_unchecked(bool(bit(i)));
  return arrow::BooleanArray::new_unchecked(arrow::ArrowDataType::boolean(),
                                            std::move(values).freeze(), std::nullopt);
}

/// As `boolean_array_from_predicate` where `valid(i)` tells whether row i is present: an absent row
/// gets value bit 0 and validity bit 0 without evaluating `bit`; no validity when every row is
/// present.
template <class V, class P>
arrow::BooleanArray boolean_array_from_optional_predicate(size_t n, V&& valid, P&& bit) {
  arrow::BitmapBuilder values = arrow::BitmapBuilder::with_capacity(n);
  arrow::BitmapBuilder validity = arrow::BitmapBuilder::with_capacity(n);
  for (size_t i = 0; i < n; ++i) {
    const bool v = valid(i);
    values.push_unchecked(v && bool(bit(i)));
    validity.push_unchecked(v);
  }
  return arrow::BooleanArray::new_unchecked(arrow::ArrowDataType::boolean(),
                                            std::move(values).freeze(),
                                            std::move(validity).into_validity());
}

}  // namespace vexil::compute
