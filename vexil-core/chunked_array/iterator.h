/// ColumnIter<T>: the double-ended row iterator over a ChunkedColumn, yielding a value or a null per row.
#pragma once

#include <cstddef>
#include <optional>

#include "vexil-arrow/bitmap/bitmap.h"
#include "vexil-core/chunked_array/chunked_array.h"
#include "vexil-error/panic.h"

namespace vexil {

/// One step of a row iterator: the end, a null row, or a row's value.
template <class V>
struct RowStep {
  enum class State : uint8_t { End, Null, Value };
  State state = State::End;
  V value{};

  static RowStep end() { return {}; }
  static RowStep null() { return {State::Null, V{}}; }
  static RowStep of(V v) { return {State::Value, v}; }
  bool is_end() const { return state == State::End; }
  bool is_null() const { return state == State::Null; }
  bool has_value() const { return state == State::Value; }
  /// Returns the row as an optional value; the caller guarantees the step is not the end.
  std::optional<V> row() const { return has_value() ? std::optional<V>(value) : std::nullopt; }
};

/// Walks a column's rows in order from the front (`next`) and from the back (`next_back`); the two ends never
/// yield a row twice and together yield every row once. Refers to the column without owning it: the column and
/// its chunks must outlive the iterator. `len` and `size_hint` report the whole column's length and are never
/// reduced. Not thread-safe.
template <ColumnTag T>
class ColumnIter {
 public:
  using ArrayT = typename T::Array;
  using Value = typename T::Value;
  using Step = RowStep<Value>;

  explicit ColumnIter(const ChunkedColumn<T>& column)
      : chunks_(column.chunks().data()), begin_(0), end_(column.n_chunks()), length_(column.len()) {}

  /// Returns the next row from the front, or the end.
  Step next() {
    for (;;) {
      if (front_) {
        if (front_->pos < front_->end) return front_->read(front_->pos++);
        front_.reset();
      }
      if (begin_ < end_) {
        front_ = Cursor::open(chunk(begin_++));
        continue;
      }
      // Only the back cursor's untaken rows are left.
      if (back_ && back_->pos < back_->end) return back_->read(back_->pos++);
      back_.reset();
      return Step::end();
    }
  }

  /// Returns the next row from the back, or the end.
  Step next_back() {
    for (;;) {
      if (back_) {
        if (back_->pos < back_->end) return back_->read(--back_->end);
        back_.reset();
      }
      if (begin_ < end_) {
        back_ = Cursor::open(chunk(--end_));
        continue;
      }
      if (front_ && front_->pos < front_->end) return front_->read(--front_->end);
      front_.reset();
      return Step::end();
    }
  }

  /// Skips up to n rows (reading each); returns how many steps could not be taken.
  size_t skip_n(size_t n) {
    for (size_t k = 0; k < n; ++k) {
      if (next().is_end()) return n - k;
    }
    return 0;
  }
  size_t skip_n_back(size_t n) {
    for (size_t k = 0; k < n; ++k) {
      if (next_back().is_end()) return n - k;
    }
    return 0;
  }
  /// Returns the row after skipping n rows, or the end when at most n rows were left.
  Step nth(size_t n) { return skip_n(n) != 0 ? Step::end() : next(); }
  Step nth_back(size_t n) { return skip_n_back(n) != 0 ? Step::end() : next_back(); }

  std::pair<size_t, size_t> size_hint() const { return {length_, length_}; }
  size_t len() const { return length_; }
  bool is_empty() const { return length_ == 0; }

 private:
  // A cursor over the rows [pos, end) of one chunk; `validity` is set only when the chunk has a null.
  struct Cursor {
    const ArrayT* array = nullptr;
    const arrow::Bitmap* validity = nullptr;
    size_t pos = 0;
    size_t end = 0;

    static Cursor open(const ArrayT& a) {
      Cursor c{&a, nullptr, 0, a.len()};
      const arrow::Bitmap* v = a.validity();
      if (v != nullptr && v->unset_bits() != 0) {
        VEXIL_ASSERT_EQ(a.len(), v->len());
        c.validity = v;
      }
      return c;
    }
    Step read(size_t i) const {
      if (validity != nullptr && !validity->get_bit_unchecked(i)) return Step::null();
      return Step::of(array->value_unchecked(i));
    }
  };

  const ArrayT& chunk(size_t i) const { return static_cast<const ArrayT&>(*chunks_[i]); }

  const arrow::ArrayRef* chunks_;
  size_t begin_;
  size_t end_;
  size_t length_;
  std::optional<Cursor> front_;
  std::optional<Cursor> back_;
};

template <ColumnTag T>
ColumnIter<T> ChunkedColumn<T>::iter() const {
  return ColumnIter<T>(*this);
}

}  // namespace vexil
