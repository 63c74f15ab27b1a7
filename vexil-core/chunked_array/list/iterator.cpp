#include "vexil-core/chunked_array/list/iterator.h"

#include <utility>

#include "vexil-core/chunked_array/list/list.h"
#include "vexil-error/panic.h"

namespace vexil {

namespace {

RowStep<arrow::ArrayRef> row_of(arrow::ArrayRef a) {
  RowStep<arrow::ArrayRef> s;
  s.state = RowStep<arrow::ArrayRef>::State::Value;
  s.value = std::move(a);
  return s;
}

}  // namespace

ListRowIter::ListRowIter(const arrow::LargeListArray& array) : array_(&array), end_(array.len()) {
  const arrow::Bitmap* v = array.validity();
  if (v != nullptr && v->unset_bits() != 0) validity_.emplace(v->storage_bytes(), v->offset(), v->len());
}

RowStep<arrow::ArrayRef> ListRowIter::next() {
  if (pos_ == end_) return RowStep<arrow::ArrayRef>::end();
  const size_t i = pos_++;
  // The bit is read before the slice so that a null row makes none.
  if (validity_ && !validity_->next_unchecked()) return RowStep<arrow::ArrayRef>::null();
  return row_of(array_->value_unchecked(i));
}

AmortizedRowIter::AmortizedRowIter(const ChunkedColumn<ListType>& column, NameStr name)
    : column_(&column), name_(std::move(name)), inner_(list_inner_dtype(column)), length_(column.len()) {}

RowStep<const Series*> AmortizedRowIter::next() {
  for (;;) {
    if (rows_) {
      RowStep<arrow::ArrayRef> r = rows_->next();
      if (r.is_null()) return RowStep<const Series*>::null();
      if (r.has_value()) {
        arrow::ArrayRef a = std::move(r.value);
        if (container_ && container_->holder_count() == 1) {
          // Nobody else sees the container: swap the row in place and reset what the last row left.
          *slot_ = std::move(a);
          SeriesImpl& impl = series_inner_mut(*container_);
          impl.write_flags(0);
          impl.recompute_length();
        } else {
          // First row, or a consumer kept the last one: a fresh container leaves theirs untouched.
          auto [s, slot] = series_single_chunk_container(name_, std::move(a), inner_);
          if (slot == nullptr) panic("called `Option::unwrap()` on a `None` value");
          container_ = std::move(s);
          slot_ = slot;
        }
        return RowStep<const Series*>::of(&*container_);
      }
      rows_.reset();
    }
    if (next_chunk_ == column_->n_chunks()) return RowStep<const Series*>::end();
    rows_.emplace(column_->chunk(next_chunk_++));
  }
}

ListValuesIter::ListValuesIter(const ChunkedColumn<ListType>& column)
    : column_(&column), inner_(list_inner_dtype(column)), length_(column.len()), plain_(column.null_count() == 0) {}

RowStep<std::optional<Series>> ListValuesIter::next() {
  using Step = RowStep<std::optional<Series>>;
  for (;;) {
    if (rows_) {
      RowStep<arrow::ArrayRef> r = rows_->next();
      if (r.is_null()) {
        if (plain_) panic("internal error: a list chunk holds nulls the column does not count");
        return Step::null();
      }
      if (r.has_value()) {
        ChunkVec chunks;
        chunks.push_back(std::move(r.value));
        return Step::of(series_from_chunks_and_dtype(NameStr(), std::move(chunks), inner_));
      }
      rows_.reset();
    }
    if (next_chunk_ == column_->n_chunks()) return Step::end();
    rows_.emplace(column_->chunk(next_chunk_++));
  }
}

Series shared_row_series_detach(const Series& row) {
  ChunkVec chunks;
  chunks.push_back(row.chunks().at(0)->boxed_clone());
  return series_from_chunks_and_dtype(row.name(), std::move(chunks), row.dtype());
}

std::optional<Series> list_chunk_row_series(const arrow::LargeListArray& chunk, size_t i, const DataType& inner) {
  std::optional<arrow::ArrayRef> row = chunk.get(i);
  if (!row) return std::nullopt;
  ChunkVec chunks;
  chunks.push_back(std::move(*row));
  return series_from_chunks_and_dtype(NameStr(), std::move(chunks), inner);
}

}  // namespace vexil
