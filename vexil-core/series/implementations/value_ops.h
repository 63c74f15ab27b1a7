/// Value operations of the Boolean and byte-type Series implementations (counts, extremes, distinct values,
/// concatenation).
#pragma once

#include "vexil-core/series/series.h"

namespace vexil {

enum class LogicOp : uint8_t { And, Or, Xor };

/// Adds two Boolean columns as counts (0, 1 or 2) into a UInt32 Series; a one-row side is broadcast.
/// SchemaMismatch "cannot unpack series {} into matching type {}" when `rhs` is not Boolean.
Result<Series> boolean_add_counts(const BooleanColumn& lhs, const Series& rhs);
/// Returns true as 1 and false as 0 in a UInt32 column of the same name (nulls kept).
BitPattern boolean_bit_repr(const BooleanColumn& column);
/// Returns the distinct values in the fixed order false, true, null (each present one once).
BooleanColumn boolean_unique(const BooleanColumn& column);
/// Returns the first row of each distinct value (null counting as one), in row order.
IdxColumn boolean_arg_unique(const BooleanColumn& column);
/// Returns the maximum (any true) or minimum (all true) of the non-null values; null when there is none.
Scalar boolean_extreme(const BooleanColumn& column, bool maximum);
/// Returns the and / or / xor of the values; null when a value is null or the column has no rows.
Scalar boolean_logic_reduce(const BooleanColumn& column, LogicOp op);

/// Concatenates the bytes of both sides row by row (a one-row side is repeated; a null one gives all null).
/// SchemaMismatch "cannot unpack series {} into matching type {}" when `rhs` is of another type.
Result<Series> view_concat(const StringColumn& lhs, const Series& rhs);
Result<Series> view_concat(const BinaryColumn& lhs, const Series& rhs);
/// Returns the largest or smallest non-null value in byte order, answered from one end when the column is
/// flagged sorted; an owned Scalar (null when there is no value).
Scalar view_extreme(const StringColumn& column, bool maximum);
Scalar view_extreme(const BinaryColumn& column, bool maximum);

}  // namespace vexil
