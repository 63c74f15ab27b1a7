/// Steps from Arrow chunks to engine chunks: the common Arrow type, the physical form, and Null Series.
#pragma once

#include <utility>

#include "vexil-arrow/datatypes/datatype.h"
#include "vexil-core/series/series.h"

namespace vexil {

/// Returns the Arrow type every chunk shares: NoData "expected at least one array-ref" without chunks,
/// ComputeError "cannot create series from multiple arrays with different types" when one differs.
Result<arrow::ArrowDataType> chunks_common_arrow_type(const ChunkVec& chunks);

/// Converts chunks (non-empty, all of the first chunk's Arrow type) into the physical chunks of their engine
/// DataType, returned beside them. Types without an engine form are an error, never a stop, since the chunks
/// come from outside the engine.
Result<std::pair<ChunkVec, DataType>> arrow_chunks_to_physical(ChunkVec chunks,
                                                               const arrow::FieldMetadata* metadata);

/// Returns the DataType of a List column built from Arrow `chunks`: `default_dtype` without chunks, else the
/// first chunk's type (binary read as Binary, no field metadata). Lists of text dictionaries are rewritten in
/// place into one LargeList chunk of UInt32 codes over one category map, the result's inner type carrying it;
/// other chunks are left alone. Chunks of different types: ComputeError.
Result<DataType> list_dtype_from_chunks(ChunkVec& chunks, const DataType& default_dtype);

/// Returns the chunks of `s` under the Arrow type of its DataType (temporal values relabelled as Date32,
/// Timestamp, Duration and Time64(Nanosecond) over the same buffers).
Result<ChunkVec> series_to_arrow_chunks(const Series& s);

/// Returns a Null Series as long as all `chunks` together (one chunk).
Series null_series_from_chunks(NameStr name, const ChunkVec& chunks);

/// Builds a Series from Arrow chunks of one type: the chunks are checked, converted to their physical form and
/// wrapped under the DataType of their Arrow type (no field metadata).
Result<Series> series_try_from_arrow_chunks(NameStr name, ChunkVec chunks);

/// As `series_try_from_arrow_chunks`, named after `field` and with its metadata: a string dictionary becomes
/// an Enum under "_VX_ENUM_VALUES", a Categorical of the order "_VX_CATEGORICAL" names otherwise.
Result<Series> series_from_arrow_field_chunks(const arrow::Field& field, ChunkVec chunks);

/// Converts dictionary chunks (non-empty, of one Dictionary type): UInt64 and Int128 keys are refused; string
/// values (Utf8, LargeUtf8, Utf8View, Null) give an Enum (metadata "_VX_ENUM_VALUES", its categories declared
/// there) or a Categorical whose categories are the distinct non-null values, a key at a null value a null row;
/// other values give a plain column of the values looked up by the keys. Several chunks are joined first.
Result<Series> dictionary_chunks_to_series(NameStr name, ChunkVec chunks, const arrow::FieldMetadata* metadata);

/// Map chunks: their entries are structs, which have no Series form: InvalidOperation "activate
/// 'dtype-struct, ' feature".
Result<Series> map_chunks_to_series(NameStr name, ChunkVec chunks);

/// Returns the chunks with every 32-bit-offset List chunk widened to LargeList (same child Field, nulls and
/// empty lists kept); other chunks are shared.
ChunkVec list_chunks_to_large_list(const ChunkVec& chunks);

}  // namespace vexil
