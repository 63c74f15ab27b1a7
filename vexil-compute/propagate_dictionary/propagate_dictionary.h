/// Moves the nulls of a dictionary's values into its keys, so that categories are never null.
#pragma once

#include <utility>

#include "vexil-arrow/array/binview/binview.h"
#include "vexil-arrow/array/primitive/primitive.h"

namespace vexil::compute {

/// Returns (keys', values'): keys' is null where a key was null or pointed at a null value, and indexes
/// values', the valid values in their order without validity. Valid keys must be below the values' length.
/// Without a null value both are returned as clones sharing every buffer.
std::pair<arrow::PrimitiveArray<uint32_t>, arrow::Utf8ViewArray> push_value_nulls_into_keys(
    const arrow::PrimitiveArray<uint32_t>& keys, const arrow::Utf8ViewArray& values);

}  // namespace vexil::compute
