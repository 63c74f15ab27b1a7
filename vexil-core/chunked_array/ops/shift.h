/// Shift of a column by a number of rows, the opened rows holding a fill value or null. The kept
/// rows are a slice of the input (never copied); the opened rows are one new chunk. The result
/// keeps the input's name and DataType, and its flags are what the append of the two parts leaves
/// (an opened part of a fill value counts as sorted ascending).
#pragma once

#include <cstdint>
#include <optional>
#include <type_traits>

#include "vexil-core/chunked_array/chunked_array.h"
#include "vexil-error/result.h"

namespace vexil {

/// The fill of a shift: a row value of the element type, for List the elements of the one list.
template <ColumnTag T>
using ShiftFill = std::conditional_t<ListTag<T>, const arrow::Array*, typename T::Value>;

/// Moves the values down by `periods` (up when negative); a magnitude of at least the length opens
/// every row. A List shift clamps `periods` to the length and refuses a fill whose element type is
/// not the column's inner type (SchemaMismatch); no other member fails.
template <ColumnTag T>
Result<ChunkedColumn<T>> chunked_shift(const ChunkedColumn<T>& column, int64_t periods,
                                       std::optional<ShiftFill<T>> fill = std::nullopt);

#define VEXIL_SHIFT_TAGS(X)            \
  VEXIL_FOR_EACH_SERIES_NUMERIC_TAG(X) \
  X(BooleanType)                       \
  X(StringType)                        \
  X(BinaryType)                        \
  X(BinaryOffsetType)                  \
  X(ListType)

#define VEXIL_EXTERN_SHIFT(T)                                                                 \
  extern template Result<ChunkedColumn<T>> chunked_shift<T>(const ChunkedColumn<T>&, int64_t, \
                                                            std::optional<ShiftFill<T>>);
VEXIL_SHIFT_TAGS(VEXIL_EXTERN_SHIFT)
#undef VEXIL_EXTERN_SHIFT

}  // namespace vexil
