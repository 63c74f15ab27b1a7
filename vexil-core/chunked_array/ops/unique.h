/// Distinct values of a column: the first row of each distinct value, the distinct values themselves and
/// their count. A null is one value of its own; floats compare in total order (every NaN one value,
/// -0.0 equal to 0.0). Numeric distinct values lean on sortedness, byte strings on a seeded hash set.
#pragma once

#include <cstddef>

#include "vexil-arrow/vec/vec.h"
#include "vexil-core/chunked_array/chunked_array.h"

namespace vexil {

/// Returns the rows at which each distinct value occurs first, strictly increasing, counted across the
/// chunks; room for the column's length is reserved once. One pass over a hash set seeded per call (8- and
/// 16-bit integers use a seen table instead); the null-aware walk runs only when the column has nulls.
template <ColumnTag T>
requires(NumericTag<T> || std::is_same_v<T, BinaryType>)
arrow::Vec<uint32_t> first_occurrence_positions(const ChunkedColumn<T>& column);

/// The first-occurrence rows as a UInt32 column of one chunk named like the input.
template <ColumnTag T>
requires(NumericTag<T> || std::is_same_v<T, BinaryType>)
IdxColumn chunked_arg_unique(const ChunkedColumn<T>& column);

/// Numeric distinct values. An unflagged column is sorted first (ascending, nulls first), so its result is
/// ascending; a flagged one keeps its own order. The result keeps the sorted flag when it has no null and
/// carries none otherwise. An empty column is returned as it is.
template <NumericTag T>
ChunkedColumn<T> chunked_unique(const ChunkedColumn<T>& column);
/// Numeric distinct count, a null counting as one value.
template <NumericTag T>
size_t chunked_n_unique(const ChunkedColumn<T>& column);

/// Byte-string distinct values in the hash set's order (not row order; a null last when present), one
/// chunk, no flags.
BinaryColumn chunked_unique(const BinaryColumn& column);
/// Byte-string distinct count, a null counting as one value.
size_t chunked_n_unique(const BinaryColumn& column);

#define VEXIL_EXTERN_UNIQUE(T)                                                             \
  extern template arrow::Vec<uint32_t> first_occurrence_positions<T>(const ChunkedColumn<T>&); \
  extern template IdxColumn chunked_arg_unique<T>(const ChunkedColumn<T>&);                 \
  extern template ChunkedColumn<T> chunked_unique<T>(const ChunkedColumn<T>&);              \
  extern template size_t chunked_n_unique<T>(const ChunkedColumn<T>&);
VEXIL_FOR_EACH_SERIES_NUMERIC_TAG(VEXIL_EXTERN_UNIQUE)
#undef VEXIL_EXTERN_UNIQUE
extern template arrow::Vec<uint32_t> first_occurrence_positions<BinaryType>(const BinaryColumn&);
extern template IdxColumn chunked_arg_unique<BinaryType>(const BinaryColumn&);

}  // namespace vexil
