/// Decoding of nested fields (lists, fixed-size lists, structs, maps at any depth) from the
/// column chunks of their leaves, and the assembly of list and map levels.
#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "vexil-arrow/array/array.h"
#include "vexil-parquet/parquet/arrow/read/deserialize/column_reader.h"
#include "vexil-parquet/parquet/arrow/read/deserialize/nested_utils.h"

namespace vexil::parquet {

/// Decodes `field` from the chunks of its leaves (`columns` and `types` in the field's depth-first
/// leaf order; every leaf takes its entries from the tails) under the nesting description
/// `levels` handed down from the enclosing fields. Returns the levels above the field that are
/// still to be built, and the field's array. Types outside the supported set are ComputeError
/// "Deserializing type {} from parquet"; page errors "parquet: ...".
Result<std::pair<NestingState, arrow::ArrayRef>> decode_nested_column(std::vector<ColumnPages>& columns,
                                                                      std::vector<const PrimitiveType*>& types,
                                                                      const arrow::Field& field,
                                                                      std::vector<NestingLevelSpec> levels,
                                                                      const std::optional<RowFilter>& filter);

/// Returns the number of Parquet leaf columns under `dtype`; none for a Union.
std::optional<size_t> leaf_column_count(const arrow::ArrowDataType& dtype);

/// Builds the List, LargeList or FixedSizeList array of `dtype` over `child` from the innermost
/// level of `state` (popped). A List child of more than 2^31 - 1 entries is ComputeError "i64
/// offsets do not fit in i32 offsets".
Result<arrow::ArrayRef> build_list_array(const arrow::ArrowDataType& dtype, NestingState& state,
                                         arrow::ArrayRef child);

/// Builds the Map array of `dtype` over `entries` from the innermost level of `state` (popped).
Result<arrow::ArrayRef> build_map_array(const arrow::ArrowDataType& dtype, NestingState& state,
                                        arrow::ArrayRef entries);

}  // namespace vexil::parquet
