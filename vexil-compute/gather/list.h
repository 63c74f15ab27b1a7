/// Gathers of nested arrays: large lists and fixed-size lists row by row, structs child by child.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "vexil-arrow/array/fixed_size_list/fixed_size_list.h"
#include "vexil-arrow/array/list/list.h"
#include "vexil-arrow/array/primitive/primitive.h"
#include "vexil-arrow/array/struct_/struct_.h"

namespace vexil::compute {

/// Returns the large list whose row i is the source's row indices[i] (null where the index or that row is
/// null), typed LargeList of a nullable "item" of the source's element type. An entirely null source or all
/// null indices give all-null rows of the source's own type. Unchecked: valid indices lie below the length.
arrow::LargeListArray gather_sublists(const arrow::LargeListArray& source,
                                      const arrow::PrimitiveArray<uint32_t>& indices);

/// Returns the fixed-size list gathered at `indices`: rows are copied as byte blocks when the innermost values
/// are primitive and no level below the top has a validity, through the fixed-size list growable otherwise.
/// Panics "operator does not support primitive `{}`" for leaves without arrays. Unchecked as above.
arrow::FixedSizeListArray fixed_size_list_gather(const arrow::FixedSizeListArray& source,
                                                 const arrow::PrimitiveArray<uint32_t>& indices);

/// Returns the struct whose children are gathered at `indices`; a row is null where its index or the struct
/// row is null. Unchecked as above.
arrow::StructArray gather_struct(const arrow::StructArray& source, const arrow::PrimitiveArray<uint32_t>& indices);

/// Returns the rows of `source` at `indices` as sub-arrays of its child that share the child's storage (an empty
/// row gives an empty array); none where the index is null or names a null row. Unchecked as above.
std::vector<std::optional<arrow::ArrayRef>> gather_list_rows(const arrow::LargeListArray& source,
                                                             const arrow::PrimitiveArray<uint32_t>& indices);

}  // namespace vexil::compute
