/// Logical not and arithmetic negation of a Series, and the conversion of an index Series to row
/// positions.
#pragma once

#include <cstdint>

#include "vexil-core/chunked_array/chunked_array.h"
#include "vexil-core/series/series.h"
#include "vexil-error/result.h"

namespace vexil {

/// The logical NOT of a Boolean Series, or the bitwise complement of an integer one (Int8 to
/// UInt64); nulls stay null, one chunk per input chunk, no flags. Other types: InvalidOperation
/// "dtype {} not supported in 'not' operation" (the type's debug text).
Result<Series> series_not(const Series& s);

/// -x of an Int32, Int64, Float32 or Float64 Series (wrapping: the minimum stays itself; the sign
/// bit flipped for floats, so 0.0 gives -0.0) or of a Duration (its unit kept). Other types:
/// InvalidOperation
/// "`neg` operation not supported for dtype `{}`" (display text).
Result<Series> series_neg(const Series& s);

/// The positions an integer index Series picks from a column of `target_len` rows, negative indices
/// counted from the end. Signed indices are computed in 64 bits and a position that does not fit 32
/// bits becomes 4294967295 (never a row), so the gather's bounds check reports it; Int8 and Int16
/// widen first. Unsigned values above 4294967295: OutOfBounds "some integers did not fit vexil'
/// index size"; other types: InvalidOperation "expected integers as index". Positions are not
/// checked against the length.
Result<IdxColumn> index_to_row_positions(const Series& index, uint64_t target_len);

/// Whether an index Series certainly holds no negative value (values under nulls included): true
/// for unsigned types, a scan for signed ones, false for any other type.
bool index_surely_non_negative(const Series& index);

}  // namespace vexil
