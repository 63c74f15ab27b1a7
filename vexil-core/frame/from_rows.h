/// DataFrames from rows of AnyValues against a Schema, through one value buffer per field.
#pragma once

#include <span>
#include <vector>

#include "vexil-core/datatypes/schema.h"
#include "vexil-core/frame/frame.h"
#include "vexil-core/series/value_buffer.h"

namespace vexil {

/// Finishes one buffer per field, in Schema order, into Columns named after the fields (a one-row result is a
/// Scalar column). A buffer that received no value becomes `row_count` nulls of its finished DataType. The
/// finishing error of a type no Series is built of from values is returned.
Result<std::vector<Column>> columns_from_value_buffers(std::vector<ValueColumnBuffer> buffers, const Schema& schema,
                                                       size_t row_count);

/// Builds a frame from `rows`: values pair with the Schema's fields by position (extra values are ignored, a
/// short row leaves the later fields without a value). The first push error is returned; rows of different
/// lengths leave columns of different lengths, which the frame refuses (ShapeMismatch). An empty Schema gives a
/// frame without columns of the row count's height.
Result<DataFrame> frame_from_rows(std::span<const std::vector<AnyValue>> rows, const Schema& schema);

}  // namespace vexil
