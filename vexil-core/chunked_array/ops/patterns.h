/// Byte-pattern predicates of Binary columns, and the row-0 value of a column.
#pragma once

#include <fmt/format.h>

#include <optional>

#include "vexil-core/chunked_array/chunked_array.h"
#include "vexil-error/panic.h"
#include "vexil-error/result.h"

namespace vexil {

/// Whether each value contains, starts with or ends with its pattern. A pattern column of one row
/// applies to every value (a null pattern gives all nulls), one of the values' length pairs row by
/// row, and a value column of one row is tested against every pattern; other unequal lengths:
/// InvalidOperation "Cannot apply operation on arrays of different lengths". A null on either side
/// gives null; the result is named after the values, no flags.
Result<BooleanColumn> binary_contains(const BinaryColumn& values, const BinaryColumn& pattern);
Result<BooleanColumn> binary_starts_with(const BinaryColumn& values, const BinaryColumn& pattern);
Result<BooleanColumn> binary_ends_with(const BinaryColumn& values, const BinaryColumn& pattern);

/// The value at row 0 (none when null), from the first chunk that is not empty. A column without
/// rows is a broken caller invariant (panic "index: 0 out of bounds for len: 0").
template <ColumnTag T>
std::optional<typename T::Value> chunked_get_first(const ChunkedColumn<T>& column) {
  for (const auto& chunk : column.chunks()) {
    if (chunk->len() == 0) continue;
    return static_cast<const typename T::Array&>(*chunk).get(0);
  }
  panic(fmt::format("index: {} out of bounds for len: {}", 0, column.len()));
}

}  // namespace vexil
