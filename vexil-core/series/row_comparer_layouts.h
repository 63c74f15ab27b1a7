/// RowComparer and RowEqualizer of typed columns in four chunk layouts: one chunk or several, with or without
/// nulls. The layout is chosen once, so the per-call work skips the chunk search and the validity tests that a
/// column does not need.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "vexil-core/chunked_array/chunked_array.h"
#include "vexil-core/chunked_array/ops/sort/sort_values.h"
#include "vexil-core/series/row_comparer.h"

namespace vexil {

namespace detail {

template <class V>
int8_t total_three_way(const V& a, const V& b) {
  return total_less(a, b) ? int8_t(-1) : (total_less(b, a) ? int8_t(1) : int8_t(0));
}

// Rows of one column in a layout: `SingleChunk` reads its one chunk directly; otherwise a row is first located
// from whichever end of the column is nearer. `Nullable` tests validity bits.
template <ColumnTag T, bool SingleChunk, bool Nullable>
class RowReader {
 public:
  using ArrayT = typename T::Array;
  using Value = typename SortKey<T>::Value;

  explicit RowReader(const ChunkedColumn<T>& column) : column_(column) {
    for (const auto& c : column_.chunks()) chunks_.push_back(static_cast<const ArrayT*>(c.get()));
    len_ = column_.len();
  }

  // Returns (chunk, local row) of row `i`.
  std::pair<const ArrayT*, size_t> locate(size_t i) const {
    if constexpr (SingleChunk) {
      return {chunks_[0], i};
    } else {
      if (i > (len_ >> 1)) {
        size_t remaining = len_ - i;
        for (size_t c = chunks_.size(); c-- > 0;) {
          const size_t n = chunks_[c]->len();
          if (n >= remaining) return {chunks_[c], n - remaining};
          remaining -= n;
        }
      }
      for (const ArrayT* c : chunks_) {
        if (i < c->len()) return {c, i};
        i -= c->len();
      }
      return {chunks_.back(), i};
    }
  }
  static bool is_valid(const ArrayT* a, size_t i) {
    if constexpr (Nullable) {
      const arrow::Bitmap* v = a->validity();
      return v == nullptr || v->get_bit_unchecked(i);
    } else {
      return true;
    }
  }

 private:
  // A copy sharing the buffers: the comparer keeps what it reads alive and may outlive its Series.
  ChunkedColumn<T> column_;
  std::vector<const ArrayT*> chunks_;
  size_t len_ = 0;
};

template <ColumnTag T, bool SingleChunk, bool Nullable>
class LayoutRowComparer final : public RowComparer {
 public:
  explicit LayoutRowComparer(const ChunkedColumn<T>& column) : reader_(column) {}

  int8_t compare(size_t a, size_t b, bool nulls_last) const override {
    const auto [ca, ia] = reader_.locate(a);
    const auto [cb, ib] = reader_.locate(b);
    if constexpr (Nullable) {
      const bool va = Reader::is_valid(ca, ia);
      const bool vb = Reader::is_valid(cb, ib);
      if (!va || !vb) {
        if (va == vb) return 0;
        const int8_t null_side = nulls_last ? 1 : -1;
        return va ? int8_t(-null_side) : null_side;
      }
    }
    return total_three_way(SortKey<T>::read(*ca, ia), SortKey<T>::read(*cb, ib));
  }

 private:
  using Reader = RowReader<T, SingleChunk, Nullable>;
  Reader reader_;
};

template <ColumnTag T, bool SingleChunk, bool Nullable>
class LayoutRowEqualizer final : public RowEqualizer {
 public:
  explicit LayoutRowEqualizer(const ChunkedColumn<T>& column) : reader_(column) {}

  bool equal(size_t a, size_t b) const override {
    const auto [ca, ia] = reader_.locate(a);
    const auto [cb, ib] = reader_.locate(b);
    if constexpr (Nullable) {
      const bool va = Reader::is_valid(ca, ia);
      const bool vb = Reader::is_valid(cb, ib);
      if (!va || !vb) return va == vb;
    }
    return total_equal(SortKey<T>::read(*ca, ia), SortKey<T>::read(*cb, ib));
  }

 private:
  using Reader = RowReader<T, SingleChunk, Nullable>;
  Reader reader_;
};

// Returns (one chunk, some chunk holds a null): the layout of `column`.
template <ColumnTag T>
std::pair<bool, bool> chunk_layout(const ChunkedColumn<T>& column) {
  bool nulls = false;
  for (const auto& c : column.chunks()) {
    if (c->null_count() > 0) {
      nulls = true;
      break;
    }
  }
  return {column.n_chunks() == 1, nulls};
}

}  // namespace detail

/// Returns the RowComparer of `column` in its chunk layout.
template <ColumnTag T>
std::unique_ptr<RowComparer> make_row_comparer(const ChunkedColumn<T>& column) {
  const auto [single, nulls] = detail::chunk_layout(column);
  if (single) {
    if (nulls) return std::make_unique<detail::LayoutRowComparer<T, true, true>>(column);
    return std::make_unique<detail::LayoutRowComparer<T, true, false>>(column);
  }
  if (nulls) return std::make_unique<detail::LayoutRowComparer<T, false, true>>(column);
  return std::make_unique<detail::LayoutRowComparer<T, false, false>>(column);
}

/// Returns the RowEqualizer of `column` in its chunk layout.
template <ColumnTag T>
std::unique_ptr<RowEqualizer> make_row_equalizer(const ChunkedColumn<T>& column) {
  const auto [single, nulls] = detail::chunk_layout(column);
  if (single) {
    if (nulls) return std::make_unique<detail::LayoutRowEqualizer<T, true, true>>(column);
    return std::make_unique<detail::LayoutRowEqualizer<T, true, false>>(column);
  }
  if (nulls) return std::make_unique<detail::LayoutRowEqualizer<T, false, true>>(column);
  return std::make_unique<detail::LayoutRowEqualizer<T, false, false>>(column);
}

}  // namespace vexil
