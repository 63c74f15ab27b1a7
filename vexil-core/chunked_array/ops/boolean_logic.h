/// The logic of Boolean columns: three-valued and, or and the exclusive or with constant short-cuts, negation,
/// the any/all reductions, and the per-row count of true values of two columns.
#pragma once

#include <optional>

#include "vexil-core/chunked_array/chunked_array.h"
#include "vexil-error/result.h"

namespace vexil {

/// Combines two Boolean columns with Kleene or (`chunked_bool_or`), Kleene and (`chunked_bool_and`) or the
/// exclusive or (`chunked_bool_xor`, null where either row is null). Equal lengths pair the aligned chunks;
/// a column of length 1 against a longer one is a constant: true/false settle the result without a kernel
/// (a full column, a copy of the other side, or its negation), null is repeated to the other length and
/// combined. Two lengths that differ while neither is 1 give InvalidOperation "Cannot apply operation on
/// arrays of different lengths". The result is named after the left column, without flags.
Result<BooleanColumn> chunked_bool_or(const BooleanColumn& left, const BooleanColumn& right);
Result<BooleanColumn> chunked_bool_and(const BooleanColumn& left, const BooleanColumn& right);
Result<BooleanColumn> chunked_bool_xor(const BooleanColumn& left, const BooleanColumn& right);
/// As above, taking both columns over (released once the result is made).
Result<BooleanColumn> chunked_bool_or_owned(BooleanColumn left, BooleanColumn right);
Result<BooleanColumn> chunked_bool_and_owned(BooleanColumn left, BooleanColumn right);

/// Returns every value negated, nulls kept (validities shared), one chunk per input chunk.
BooleanColumn boolean_column_not(const BooleanColumn& column);

/// Returns whether no valid value is false (nulls skipped; empty or all-null gives true).
bool boolean_column_all(const BooleanColumn& column);
/// Returns whether some valid value is true (nulls skipped; empty or all-null gives false).
bool boolean_column_any(const BooleanColumn& column);
/// Kleene all: false when a valid false exists, else null when a null exists, else true.
std::optional<bool> boolean_column_all_kleene(const BooleanColumn& column);
/// Kleene any: true when a valid true exists, else null when a null exists, else false.
std::optional<bool> boolean_column_any_kleene(const BooleanColumn& column);

/// Returns, row by row, how many of the two values are true (0, 1 or 2) as UInt32, null where either row
/// is null. A one-row side is a constant (null gives an all-null column), named after the other side;
/// otherwise named after the left. Lengths that differ while neither is 1: InvalidOperation.
Result<UInt32Column> boolean_column_add(const BooleanColumn& left, const BooleanColumn& right);

}  // namespace vexil
