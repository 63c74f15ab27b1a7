/// Casts of typed columns into Series of another DataType, and the steps every cast ends in: the Arrow chunks
/// cast one by one to the target's physical Arrow type, a Series made of them, the logical type put on top.
#pragma once

#include "vexil-core/series/series.h"

namespace vexil {

/// Casts every chunk to the Arrow type of `dtype` (overflowing mode wraps numbers, the others give null for a
/// value the target cannot hold). In strict mode a chunk that gained nulls is ComputeError "strict cast
/// failed". The first error ends the work.
Result<ChunkVec> cast_chunks(const ChunkVec& chunks, const DataType& dtype, CastMode mode);

/// Casts `chunks` to the physical type of `dtype`, builds a Series of them and puts it under `dtype`'s logical
/// type. The shared tail of the column casts.
Result<Series> series_from_arrow_with_dtype(NameStr name, const ChunkVec& chunks, const DataType& dtype,
                                            CastMode mode);

/// Casts a numeric column: its own type shares the chunks (order flags kept); Categorical and Enum targets
/// take integer codes; every other target goes through the Arrow cast layer. Integer results keep the order
/// flags when no value became null and the sign of the order cannot flip.
template <NumericTag T>
Result<Series> chunked_cast_numeric(const ChunkedColumn<T>& column, const DataType& dtype, CastMode mode);
/// The unchecked form: Categorical and Enum targets with categories take the codes unchecked, the rest
/// `chunked_cast_numeric` in overflowing mode.
template <NumericTag T>
Result<Series> chunked_cast_numeric_unchecked(const ChunkedColumn<T>& column, const DataType& dtype);

/// Casts a String column: Date and Datetime by parsing, Categorical and Enum by category, the rest through the
/// Arrow cast layer.
Result<Series> chunked_cast_string(const StringColumn& column, const DataType& dtype, CastMode mode);
/// Casts a List column: the same inner type shares the column; another List target casts the inner values
/// (the lists keep their offsets and validity, the result is one chunk). InvalidOperation "cannot cast List
/// type (inner: '{}', to: '{}')" for a target that is no List; "cannot cast List inner type: '{}' to
/// Categorical" for an inner Enum, or Categorical without categories, from an inner type other than Null,
/// String, Categorical and Enum; the inner cast's errors unchanged.
Result<Series> chunked_cast_list(const ListColumn& column, const DataType& dtype, CastMode mode);
/// The unchecked form: the inner values are cast unchecked; a target that is no List is refused as above.
Result<Series> chunked_cast_list_unchecked(const ListColumn& column, const DataType& dtype);

struct CategoricalColumn;
/// Builds a Categorical column of `column`'s texts (first-seen codes; global codes under the StringCache).
CategoricalColumn string_column_to_categorical(const StringColumn& column, CategoryOrder order);
/// Casts a Binary column without checks: String relabels the same bytes, the rest goes through the Arrow cast
/// layer in overflowing mode.
Result<Series> chunked_cast_binary_unchecked(const BinaryColumn& column, const DataType& dtype);

}  // namespace vexil
