/// Decoding of one flat leaf column chunk: the choice of value decoder and per-value conversion by
/// the leaf's physical and logical type and the target type, and the Null column reader.
#pragma once

#include <optional>

#include "vexil-arrow/array/array.h"
#include "vexil-parquet/parquet/arrow/read/deserialize/column_reader.h"

namespace vexil::parquet {

/// Decodes the chunk of `pages` into an array of `field.dtype` (Extension wrappers are looked
/// through for the choice and kept on the result). Unsupported pairs are ComputeError "not
/// implemented: reading parquet type {} to {} still not implemented".
Result<arrow::ArrayRef> decode_leaf_column(ColumnPages pages, const PrimitiveType& leaf,
                                           const arrow::Field& field,
                                           std::optional<RowFilter> filter);

/// Returns true when a leaf of `leaf`'s physical type has a value decoder into `dtype` (Extension
/// wrappers looked through, a Dictionary judged by its value type) that reads its values as they
/// are: false for the pairs the decoders refuse as not implemented, for an integer type other than
/// the width and sign of the leaf's INTEGER annotation (Int32 or Int64 for a leaf without one), for
/// a Date32 over a leaf without a DATE annotation, and for a Null over any leaf but an INT32 of the
/// UNKNOWN logical type. Reads no page.
bool leaf_decodes_as(const PrimitiveType& leaf, const arrow::ArrowDataType& dtype);

/// Counts the rows `filter` keeps from the page headers alone (no page is decompressed) and
/// returns a NullArray of `dtype` of that length.
Result<arrow::ArrayRef> decode_null_column(ColumnPages pages, const arrow::ArrowDataType& dtype,
                                           std::optional<RowFilter> filter);

}  // namespace vexil::parquet
