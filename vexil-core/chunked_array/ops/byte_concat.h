/// Row-wise concatenation of two Binary or two String columns (their addition).
#pragma once

#include "vexil-core/chunked_array/chunked_array.h"
#include "vexil-error/result.h"

namespace vexil {

/// Returns, row by row, the bytes of the left row followed by those of the
/// right row, null where either row is null. A one-row side (the right one
/// tested first) is a constant applied to every chunk of the other side, which
/// keeps its chunks and names the result; a null constant gives one all-null
/// chunk named after the left column, of the other side's length. Otherwise the
/// aligned chunk pairs, named after the left column. Lengths that differ while
/// neither is 1: InvalidOperation "Cannot apply operation on arrays of
/// different lengths". No flags.
Result<BinaryColumn> binary_column_add(const BinaryColumn &left,
                                       const BinaryColumn &right);
/// `binary_column_add` over the same bytes, relabelled as String (joined UTF-8
/// stays UTF-8).
Result<StringColumn> string_column_add(const StringColumn &left,
                                       const StringColumn &right);

} // namespace vexil
