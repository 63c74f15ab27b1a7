/*
 * Takes the child values out of List columns, and puts lists over new or converted values.
 * Conversions turn each chunk's child array into a chunk of a Series, change that Series, and pair
 * the result with the old offsets and validity, chunk by chunk. This holds only while the number
 * and order of the values stay the same. Plain Series become lists the other way round, by writing
 * fresh offsets over their chunks.
 */
#include "vexil-core/chunked_array/list/list.h"

#include <fmt/format.h>

#include <algorithm>

#include "vexil-arrow/array/new.h"
#include "vexil-core/chunked_array/chunked_array_inl.h"
#include "vexil-core/datatypes/arrow_convert.h"
#include "vexil-error/macros.h"
#include "vexil-error/panic.h"

namespace vexil {

// The reference points into the column's DataType, so it must not be used after that type is
// replaced.
const DataType& list_inner_dtype(const ChunkedColumn<ListType>& column) {
  if (column.dtype().tag() != DTag::List) [[unlikely]] panic("internal error: entered unreachable code");
  return column.dtype().inner();
}

void chunked_set_list_inner_dtype(ChunkedColumn<ListType>& column, DataType inner) {
  // Only the type is set and no value is converted, so the caller must make sure that the chunks
  // fit it.
  column.set_dtype(DataType::list(std::move(inner)));
}

void chunked_set_list_inner_dtype_checked(ChunkedColumn<ListType>& column, DataType inner) {
  // Physical types are compared, so an inner Date may become Int32, which stores the same values,
  // while Int32 to Int64 panics.
  const DataType old = physical_dtype(list_inner_dtype(column));
  const DataType now = physical_dtype(inner);
  if (!(old == now)) [[unlikely]] {
    panic(fmt::format("assertion `left == right` failed\n  left: {}\n right: {}", old.debug(), now.debug()));
  }
  chunked_set_list_inner_dtype(column, std::move(inner));
}

Series list_get_inner(const ChunkedColumn<ListType>& column) {
  const DataType& inner = list_inner_dtype(column);
  ChunkVec chunks;
  chunks.reserve(column.n_chunks());
  // The whole child is taken because the offsets index into it: with offsets [2, 5], a child cut
  // down to its 3 used values would leave offset 5 past its end. One values chunk per list chunk
  // also lets callers pair them again by index.
  column.for_each_chunk([&](const arrow::LargeListArray& a) { chunks.push_back(a.values().boxed_clone()); });
  return series_from_chunks_and_dtype(column.name_str(), std::move(chunks), inner);
}

Result<ChunkedColumn<ListType>> list_apply_to_inner(const ChunkedColumn<ListType>& column,
                                                    const std::function<Result<Series>(const Series&)>& f) {
  const DataType& inner = list_inner_dtype(column);
  ChunkVec chunks;
  chunks.reserve(column.n_chunks());
  std::optional<DataType> out_inner;
  for (size_t i = 0; i < column.n_chunks(); ++i) {
    const arrow::LargeListArray& a = column.chunk(i);
    ChunkVec values;
    values.push_back(a.values().boxed_clone());
    VEXIL_ASSIGN_OR_RETURN(Series mapped, f(series_from_chunks_and_dtype("", std::move(values), inner)));
    // The old offsets are used again, so a longer result is refused just like a shorter one:
    // offsets [0, 2, 5] go with a child of 5 values.
    if (mapped.len() != a.values().len()) {
      return EngineError::compute("the function should apply element-wise, it removed elements instead");
    }
    // The function may return several chunks, but a list chunk has a single child array.
    Series one = mapped.rechunk();
    out_inner = one.dtype();
    chunks.push_back(rebuild_list_chunk(a, one.chunks()[0]->boxed_clone()));
  }
  // A column without chunks never calls the function, so there is no result type and the old one
  // stays.
  DataType dtype = out_inner ? DataType::list(*out_inner) : column.dtype();
  return ChunkedColumn<ListType>::from_name_chunks_dtype(column.name_str(), std::move(chunks), std::move(dtype));
}

namespace {

// Pairs the column's chunks with the chunks of `values` (one per column chunk) under List(`inner`).
ChunkedColumn<ListType> list_over_values(const ChunkedColumn<ListType>& column, const Series& values,
                                         DataType inner) {
  ChunkVec chunks;
  const size_t n = std::min(column.n_chunks(), values.n_chunks());
  chunks.reserve(n);
  for (size_t i = 0; i < n; ++i) chunks.push_back(rebuild_list_chunk(column.chunk(i), values.chunks()[i]->boxed_clone()));
  return ChunkedColumn<ListType>::from_name_chunks_dtype(column.name_str(), std::move(chunks),
                                                          DataType::list(std::move(inner)));
}

}  // namespace

ChunkedColumn<ListType> list_to_physical(const ChunkedColumn<ListType>& column) {
  const DataType& inner = list_inner_dtype(column);
  const DataType physical = physical_dtype(inner);
  if (physical == inner) return column;
  Series p = series_to_physical(list_get_inner(column));
  // Pairing goes by chunk index, so a conversion that merged or split chunks would put offsets
  // over the wrong values.
  if (p.n_chunks() != column.n_chunks()) [[unlikely]] {
    panic(fmt::format("assertion `left == right` failed\n  left: {}\n right: {}", column.n_chunks(), p.n_chunks()));
  }
  return list_over_values(column, p, physical);
}

Result<ChunkedColumn<ListType>> list_from_physical(const ChunkedColumn<ListType>& column, const DataType& target) {
  Series values = list_get_inner(column);
  // The column's name is not lost, as list_over_values reads it from the column again.
  values.rename(NameStr());
  VEXIL_ASSIGN_OR_RETURN(Series logical, series_from_physical(values, target));
  return list_over_values(column, logical, target);
}

arrow::ArrayRef rebuild_list_chunk(const arrow::LargeListArray& chunk, arrow::ArrayRef values) {
  // Read in a statement of its own: the call below moves `values`, and the order in which
  // arguments are evaluated is unspecified, so reading the type there could meet an emptied
  // pointer.
  arrow::ArrowDataType child = values->dtype();
  return std::make_unique<arrow::LargeListArray>(arrow::LargeListArray::new_checked(
      arrow::large_list_dtype_of(std::move(child)), chunk.offsets(), std::move(values), chunk.optional_validity()));
}

arrow::LargeListArray wrap_rows_as_lists(arrow::ArrayRef values) {
  const size_t n = values->len();
  // Row i spans offsets[i] to offsets[i + 1], so n rows need n + 1 entries: 3 values give [0, 1,
  // 2, 3], and no values give [0], an array without rows.
  arrow::Vec<int64_t> offsets(n + 1);
  for (size_t i = 0; i <= n; ++i) offsets[i] = int64_t(i);
  arrow::ArrowDataType child = values->dtype();
  return arrow::LargeListArray::new_checked(
      arrow::large_list_dtype_of(std::move(child)),
      arrow::OffsetsBuffer<int64_t>::new_unchecked(arrow::Buffer<int64_t>(std::move(offsets))), std::move(values),
      std::nullopt);
}

ListColumn series_as_list_rows(const Series& s) {
  ChunkVec chunks;
  chunks.reserve(s.n_chunks());
  for (const arrow::ArrayRef& c : s.chunks()) {
    chunks.push_back(std::make_unique<arrow::LargeListArray>(wrap_rows_as_lists(c->boxed_clone())));
  }
  // A Series without chunks still gives a column with one chunk, of no rows. Its child has the
  // physical type, while the column's DataType keeps the logical one.
  if (chunks.empty()) {
    chunks.push_back(std::make_unique<arrow::LargeListArray>(
        wrap_rows_as_lists(arrow::new_empty_array(data_type_to_arrow(physical_dtype(s.dtype()))))));
  }
  ListColumn out = ListColumn::from_name_chunks_dtype(s.name(), std::move(chunks), DataType::list(s.dtype()));
  // Each list holds exactly one value and none is null or empty, so the child values in order are
  // already the exploded rows.
  out.set_fast_explode();
  return out;
}

ListColumn series_implode(const Series& s) {
  // One list row lies within one chunk, so all values must first be in a single array.
  Series one = s.rechunk();
  if (one.n_chunks() == 0) panic("index out of bounds: the len is 0 but the index is 0");
  arrow::ArrayRef values = one.chunks()[0]->boxed_clone();
  const int64_t n = int64_t(values->len());
  arrow::Vec<int64_t> offsets(2);
  offsets[0] = 0;
  // A Series of 4 values gives offsets [0, 4]; one with an empty chunk gives [0, 0], which is one
  // empty list and not a null row.
  offsets[1] = n;
  arrow::ArrowDataType child = values->dtype();
  ChunkVec chunks;
  chunks.push_back(std::make_unique<arrow::LargeListArray>(arrow::LargeListArray::new_checked(
      arrow::large_list_dtype_of(std::move(child)),
      arrow::OffsetsBuffer<int64_t>::new_unchecked(arrow::Buffer<int64_t>(std::move(offsets))), std::move(values),
      std::nullopt)));
  ListColumn out = ListColumn::from_name_chunks_dtype(s.name(), std::move(chunks), DataType::list(s.dtype()));
  out.set_fast_explode();
  return out;
}

std::optional<Series> list_row_series(const ChunkedColumn<ListType>& column, size_t index) {
  const DataType& inner = list_inner_dtype(column);
  // Turns the column's row into a chunk and a row within it: with chunks of 3 and 4 rows, index 5
  // is row 2 of chunk 1.
  ChunkedIndex at = column.index_to_chunked_index(index);
  std::optional<arrow::ArrayRef> row = column.chunk(at.chunk).get(at.index);
  if (!row) return std::nullopt;
  ChunkVec chunks;
  chunks.push_back(std::move(*row));
  return series_from_chunks_and_dtype("", std::move(chunks), inner);
}

}  // namespace vexil
