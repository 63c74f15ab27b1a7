/*
 * Turns chunks of lists into rows: as bare arrays, as Series handed out in a reused container, or
 * as a new Series per row. The column walks open one chunk reader at a time, pass its rows on, and
 * replace it when it reports its end, so an empty chunk adds no step of its own. Readers point
 * into the chunk and walks into the column, which must therefore outlive them. What a container
 * hands out holds only until the next step.
 */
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
  // Each step reads exactly one validity bit, also for a null row, which keeps the bit iterator in
  // step with pos_.
  const size_t i = pos_++;
  // The bit is read before the slice so that a null row makes none.
  if (validity_ && !validity_->next_unchecked()) return RowStep<arrow::ArrayRef>::null();
  return row_of(array_->value_unchecked(i));
}

const Series& RowContainer::put(arrow::ArrayRef row) {
  if (series_ && series_->holder_count() == 1) {
    // Nobody else sees the container: swap the row in place and reset what the last row left.
    *slot_ = std::move(row);
    SeriesImpl& impl = series_inner_mut(*series_);
    impl.write_flags(0);
    // The length is kept apart from the chunk: after a row of 3 values, a row of 5 would still
    // report 3 without this.
    impl.recompute_length();
  } else {
    // First row, or a consumer kept the last one: a fresh container leaves theirs untouched.
    auto [s, slot] = series_single_chunk_container(name_, std::move(row), dtype_);
    if (slot == nullptr) panic("called `Option::unwrap()` on a `None` value");
    series_ = std::move(s);
    // The slot lies inside the container held by series_, so the two are replaced together.
    slot_ = slot;
  }
  return *series_;
}

AmortizedRowIter::AmortizedRowIter(const ChunkedColumn<ListType>& column, NameStr name)
    : column_(&column), length_(column.len()), container_(std::move(name), list_inner_dtype(column)) {}

RowStep<const Series*> AmortizedRowIter::next() {
  for (;;) {
    if (rows_) {
      RowStep<arrow::ArrayRef> r = rows_->next();
      if (r.is_null()) return RowStep<const Series*>::null();
      if (r.has_value()) return RowStep<const Series*>::of(&container_.put(std::move(r.value)));
      rows_.reset();
    }
    if (next_chunk_ == column_->n_chunks()) return RowStep<const Series*>::end();
    rows_.emplace(column_->chunk(next_chunk_++));
  }
}

LiteralGroupIter::LiteralGroupIter(arrow::ArrayRef array, size_t n, const DataType& dtype, NameStr name)
    : series_([&] {
        ChunkVec chunks;
        chunks.push_back(std::move(array));
        return series_from_chunks_and_dtype(std::move(name), std::move(chunks), dtype);
      }()),
      n_(n) {}

const Series* LiteralGroupIter::next() {
  // With n_ at 0 the first call already gives null, though the Series was built.
  if (offset_ == n_) return nullptr;
  ++offset_;
  return &series_;
}

FlatGroupIter::FlatGroupIter(const ChunkVec& chunks, size_t n, const DataType& dtype, NameStr name)
    : container_(std::move(name), dtype), n_(n) {
  if (chunks.empty()) panic("called `Option::unwrap()` on a `None` value");
  stack_.reserve(chunks.size() - 1);
  // Filled from last to first so that pop_back yields row order: chunks A, B, C give the stack [C,
  // B] with A as current_.
  for (size_t i = chunks.size(); i-- > 1;) stack_.push_back(chunks[i]->boxed_clone());
  current_ = chunks[0]->boxed_clone();
}

const Series* FlatGroupIter::next() {
  if (offset_ == n_) return nullptr;
  // A loop, because the next chunk may be empty as well.
  while (in_chunk_ == current_->len()) {
    if (stack_.empty()) return nullptr;
    current_ = std::move(stack_.back());
    stack_.pop_back();
    in_chunk_ = 0;
  }
  const Series& s = container_.put(current_->slice_copy_no_check(in_chunk_, 1));
  ++in_chunk_;
  ++offset_;
  return &s;
}

ListValuesIter::ListValuesIter(const ChunkedColumn<ListType>& column)
    : column_(&column), inner_(list_inner_dtype(column)), length_(column.len()), plain_(column.null_count() == 0) {}

RowStep<std::optional<Series>> ListValuesIter::next() {
  using Step = RowStep<std::optional<Series>>;
  for (;;) {
    if (rows_) {
      RowStep<arrow::ArrayRef> r = rows_->next();
      if (r.is_null()) {
        // plain_ comes from the column's null count, so a null here means that the count and the
        // chunk disagree.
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
  // The copy has its own container, so keeping it does not raise the holder count that lets the
  // walk reuse its container.
  chunks.push_back(row.chunks().at(0)->boxed_clone());
  return series_from_chunks_and_dtype(row.name(), std::move(chunks), row.dtype());
}

// Reads the row directly and keeps no position, so the workers of the parallel walk can ask for
// rows in any order.
std::optional<Series> list_chunk_row_series(const arrow::LargeListArray& chunk, size_t i, const DataType& inner) {
  std::optional<arrow::ArrayRef> row = chunk.get(i);
  if (!row) return std::nullopt;
  ChunkVec chunks;
  chunks.push_back(std::move(*row));
  return series_from_chunks_and_dtype(NameStr(), std::move(chunks), inner);
}

}  // namespace vexil
