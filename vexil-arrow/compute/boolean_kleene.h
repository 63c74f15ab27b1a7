/// Three-valued (Kleene) and null-skipping logic of BooleanArrays: and, or, xor, not and the any/all folds.
#pragma once

#include <optional>

#include "vexil-arrow/array/boolean/boolean.h"

namespace vexil::arrow {

/// Returns the Kleene AND: a known false on either side decides, otherwise a null on either side gives
/// null. The lengths must agree (a broken invariant panics with "lhs and rhs must have the same length").
/// Without any validity the result has none. Bits are combined 64 at a time.
BooleanArray boolean_kleene_and(const BooleanArray& lhs, const BooleanArray& rhs);
/// Returns the Kleene OR: a known true on either side decides, otherwise a null gives null.
BooleanArray boolean_kleene_or(const BooleanArray& lhs, const BooleanArray& rhs);
/// Returns the exclusive or: values XOR, validity the AND of both (a lone validity is shared).
BooleanArray boolean_xor(const BooleanArray& lhs, const BooleanArray& rhs);
/// Returns the complement of every value under the input's (shared) validity, typed plain Boolean.
BooleanArray boolean_not(const BooleanArray& array);

/// Returns true when some valid value is true, null when none is but a null is present, else false
/// (an empty array gives false). A Null-typed array counts as all null.
std::optional<bool> boolean_kleene_any(const BooleanArray& array);
/// Returns false when some valid value is false, null when none is but a null is present, else true.
std::optional<bool> boolean_kleene_all(const BooleanArray& array);
/// Returns true when some valid value is true; nulls are skipped (empty or all-null: false).
bool boolean_any(const BooleanArray& array);
/// Returns true when no valid value is false; nulls are skipped (empty or all-null: true).
bool boolean_all(const BooleanArray& array);

}  // namespace vexil::arrow
