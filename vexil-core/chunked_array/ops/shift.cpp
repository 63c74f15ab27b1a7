#include "vexil-core/chunked_array/ops/shift.h"

#include "vexil-core/chunked_array/list/list.h"
#include "vexil-core/chunked_array/ops/append_inl.h"
#include "vexil-core/chunked_array/ops/full_inl.h"
#include "vexil-core/datatypes/arrow_convert.h"

namespace vexil {

namespace {

template <ColumnTag T>
ChunkedColumn<T> opened_rows(const ChunkedColumn<T>& column,
                             const std::optional<ShiftFill<T>>& fill, size_t n) {
  if (!fill) return ChunkedColumn<T>::full_null_like(column, n);
  if constexpr (ListTag<T>) {
    return ChunkedColumn<T>::full(column.name_str(), (*fill)->boxed_clone(), n);
  } else {
    return ChunkedColumn<T>::full(column.name_str(), *fill, n);
  }
}

}  // namespace

template <ColumnTag T>
Result<ChunkedColumn<T>> chunked_shift(const ChunkedColumn<T>& column, int64_t periods,
                                       std::optional<ShiftFill<T>> fill) {
  const size_t len = column.len();
  // The most negative periods has the magnitude 2^63, larger than any length.
  uint64_t mag = periods < 0 ? uint64_t(0) - uint64_t(periods) : uint64_t(periods);
  if constexpr (ListTag<T>) {
    if (fill) {
      VEXIL_ASSIGN_OR_RETURN(DataType fill_dtype, dtype_from_arrow_type((*fill)->dtype()));
      const DataType& inner = list_inner_dtype(column);
      if (!datatype_eq(fill_dtype, inner)) {
        return EngineError::schema_mismatch(
            "cannot shift a list column of inner type {} with a fill of type {}", inner,
            fill_dtype);
      }
    }
    if (mag > len) mag = len;
  } else if (mag >= len) {
    // Nothing is kept: the opened part alone, a fill's repeat flagged ascending.
    ChunkedColumn<T> out = opened_rows(column, fill, len);
    if (!fill) out.set_flags(0);
    return out;
  }
  if (mag == 0) return column;
  const size_t n = size_t(mag);
  ChunkedColumn<T> kept = column.slice(periods < 0 ? n : 0, len - n);
  ChunkedColumn<T> opened = opened_rows(column, fill, n);
  ChunkedColumn<T> first = periods < 0 ? std::move(kept) : std::move(opened);
  ChunkedColumn<T> second = periods < 0 ? std::move(opened) : std::move(kept);
  // Start from an empty part of the input so that the result keeps its Field.
  ChunkedColumn<T> out = column.slice(0, 0);
  // Within the length limit by construction: the result is as long as the input.
  detail::unwrap_invariant(out.append_owned(std::move(first)));
  detail::unwrap_invariant(out.append_owned(std::move(second)));
  return out;
}

#define VEXIL_INSTANTIATE_SHIFT(T)                                                     \
  template Result<ChunkedColumn<T>> chunked_shift<T>(const ChunkedColumn<T>&, int64_t, \
                                                     std::optional<ShiftFill<T>>);
VEXIL_SHIFT_TAGS(VEXIL_INSTANTIATE_SHIFT)
#undef VEXIL_INSTANTIATE_SHIFT

}  // namespace vexil
