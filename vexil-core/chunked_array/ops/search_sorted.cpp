/*
 * Finds insertion points by binary search over a column that may be split into chunks. A searcher
 * is built once per call and records the non-empty chunks, their start rows and the end at which
 * the nulls sit. For each needle it first picks the chunk that holds the insertion point, then
 * bisects inside it and adds the chunk's start row. Null needles skip the search and take a
 * position computed in advance. Direction and side become template arguments before the loop over
 * the needles, so the comparisons do not branch on them.
 */
#include "vexil-core/chunked_array/ops/search_sorted.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>
#include <string_view>
#include <type_traits>

namespace vexil {

namespace {

// The element order of the search: NaN above every number and equal to NaN;
// bytes unsigned, prefix first.
template <class V>
bool search_less(const V &a, const V &b) {
  // NaN needs its own tests because `<` is false whenever NaN takes part. Testing `a` first makes
  // NaN against NaN false in both directions, which is what makes them equal; a number against NaN
  // then gives true.
  if constexpr (std::is_floating_point_v<V>) {
    if (std::isnan(a)) return false;
    if (std::isnan(b)) return true;
    return a < b;
  } else if constexpr (std::is_same_v<V, std::span<const uint8_t>>) {
    const size_t n = std::min(a.size(), b.size());
    // With an empty side there are no bytes to compare and its data pointer may be null, so
    // `memcmp` is not called. The lengths then decide, as they do for a shared prefix: {1, 2}
    // sorts before {1, 2, 0}.
    const int c = n == 0 ? 0 : std::memcmp(a.data(), b.data(), n);
    return c < 0 || (c == 0 && a.size() < b.size());
  } else {
    return a < b;
  }
}

// Whether a valid row holding `x` lies at or after the insertion point of `v`.
template <bool kDescending, bool kRight, class V>
bool passes(const V &x, const V &v) {
  // In the ascending rows 1, 3, 3, 5 with v = 3, the left test first holds at index 1 and the
  // right test at index 3. Descending swaps the operands: in 5, 3, 3, 1 the answers are again 1
  // and 3. Once the test holds for a row, it holds for the valid rows after it, which the
  // bisection relies on.
  if constexpr (!kDescending) {
    return kRight ? search_less(v, x) : !search_less(x, v);
  } else {
    return kRight ? search_less(x, v) : !search_less(v, x);
  }
}

// The column prepared once per call: its non-empty chunks, their start rows and
// the null placement.
template <ColumnTag T>
class SortedSearcher {
  using Array = typename T::Array;
  using Value = typename T::Value;

 public:
  // Keeps pointers to the column's chunks, so the column must outlive the searcher. Empty chunks
  // are left out, which guarantees that each kept chunk has a first and a last row.
  SortedSearcher(const ChunkedColumn<T> &column, SearchSide side, bool descending)
      : descending_(descending), right_(side == SearchSide::Right) {
    uint64_t start = 0;
    for (size_t i = 0; i < column.n_chunks(); ++i) {
      const Array &chunk = column.chunk(i);
      if (chunk.len() == 0) continue;
      chunks_.push_back(&chunk);
      starts_.push_back(start);
      start += chunk.len();
    }
    len_ = start;
    const uint64_t nulls = column.null_count();
    // All nulls sit at one end, so the very first row tells which. A nonzero null count means
    // there is at least one chunk, so `front()` is valid. An all-null column counts as nulls
    // first.
    nulls_last_ = nulls != 0 && chunks_.front()->is_valid(0);
    if (nulls == 0) {
      null_position_ = 0;
    } else if (nulls_last_) {
      // With 10 rows and 3 nulls at the end, a null needle goes to 7, or to 10 for `Right`. With
      // the nulls first it goes to 0 or 3.
      null_position_ = RowIdx(right_ ? len_ : len_ - nulls);
    } else {
      null_position_ = RowIdx(right_ ? nulls : 0);
    }
  }

  RowIdx null_position() const { return null_position_; }

  RowIdx find(const Value &v) const {
    return with_variant(
        [&]<bool kDescending, bool kRight>() { return find_in<kDescending, kRight>(v); });
  }

  // Calls `f.template operator()<kDescending, kRight>()` for this call's direction and side, so
  // that loops over needles are compiled once per variant.
  template <class F>
  auto with_variant(F &&f) const {
    if (descending_) {
      return right_ ? f.template operator()<true, true>() : f.template operator()<true, false>();
    }
    return right_ ? f.template operator()<false, true>() : f.template operator()<false, false>();
  }

  template <bool kDescending, bool kRight>
  RowIdx find_in(const Value &v) const {
    if (chunks_.empty()) return 0;
    // The test holds on a tail of the rows: find the first chunk whose last row
    // passes, then bisect in it.
    size_t c = 0;
    // Chunks of 4, 3 and 5 rows start at 0, 4 and 7. If chunk 1 is the first whose last row passes
    // and the bisection in it returns 2, the result is 6. A single chunk needs no such choice.
    if (chunks_.size() > 1) {
      size_t lo = 0, count = chunks_.size();
      while (count > 0) {
        const size_t half = count / 2;
        const Array &chunk = *chunks_[lo + half];
        // A failing last row means the whole chunk lies before the insertion point, so it is
        // skipped along with the chunks before it.
        if (!row_passes<kDescending, kRight>(chunk, chunk.validity(), chunk.len() - 1, v)) {
          lo += half + 1;
          count -= half + 1;
        } else {
          count = half;
        }
      }
      if (lo == chunks_.size()) return RowIdx(len_);
      c = lo;
    }
    const Array &chunk = *chunks_[c];
    const arrow::Bitmap *validity = chunk.validity();
    // The validity is tested once per search, so chunks without nulls run a loop that does no bit
    // lookups.
    size_t p = validity == nullptr ? partition<kDescending, kRight, false>(chunk, nullptr, v)
                                   : partition<kDescending, kRight, true>(chunk, validity, v);
    return RowIdx(starts_[c] + p);
  }

 private:
  template <bool kDescending, bool kRight>
  bool row_passes(const Array &chunk, const arrow::Bitmap *validity, size_t i,
                  const Value &v) const {
    // A null has no value to compare. Nulls at the end count as passing and nulls at the start as
    // failing, which keeps the passing rows one unbroken tail and places a valid needle on the
    // inner side of the null run.
    if (validity != nullptr && !validity->get_bit_unchecked(i)) return nulls_last_;
    return passes<kDescending, kRight>(Value(chunk.value_unchecked(i)), v);
  }

  template <bool kDescending, bool kRight, bool kValidity>
  size_t partition(const Array &chunk, const arrow::Bitmap *validity, const Value &v) const {
    // Rows before `first` are known to fail and rows from `first + count` on are known to pass.
    // For 1, 3, 3, 5 and a left search of 3, rows 2 and 1 pass, row 0 fails, and `first` ends at
    // 1. If no row passes, the chunk length is returned.
    size_t first = 0, count = chunk.len();
    if constexpr (NumericTag<T> && !kValidity) {
      const auto *data = chunk.values().data();
      while (count > 0) {
        const size_t half = count / 2;
        if (!passes<kDescending, kRight>(data[first + half], v)) {
          first += half + 1;
          count -= half + 1;
        } else {
          count = half;
        }
      }
      return first;
    }
    while (count > 0) {
      const size_t half = count / 2;
      const size_t mid = first + half;
      bool pass;
      if constexpr (kValidity) {
        pass = validity->get_bit_unchecked(mid)
                   ? passes<kDescending, kRight>(Value(chunk.value_unchecked(mid)), v)
                   : nulls_last_;
      } else {
        pass = passes<kDescending, kRight>(Value(chunk.value_unchecked(mid)), v);
      }
      if (!pass) {
        first = mid + 1;
        count -= half + 1;
      } else {
        count = half;
      }
    }
    return first;
  }

  // Not owned. Entry i of `starts_` is the row number in the column at which chunk i begins, so
  // the two vectors grow together.
  std::vector<const Array *> chunks_;
  std::vector<uint64_t> starts_;
  uint64_t len_ = 0;
  bool descending_;
  bool right_;
  bool nulls_last_ = false;
  RowIdx null_position_ = 0;
};

}  // namespace

// The searcher is prepared once and shared by all needles. `Value(...)` converts a needle to the
// column's value type, which is what lets BinaryOffset needles search a Binary column.
template <ColumnTag T, ColumnTag U>
std::vector<RowIdx> chunked_search_sorted(const ChunkedColumn<T> &column,
                                          const ChunkedColumn<U> &needles, SearchSide side,
                                          bool descending) {
  using Value = typename T::Value;
  const SortedSearcher<T> searcher(column, side, descending);
  std::vector<RowIdx> out;
  out.reserve(needles.len());
  searcher.with_variant([&]<bool kDescending, bool kRight>() {
    needles.for_each_chunk([&](const typename U::Array &chunk) {
      const arrow::Bitmap *validity = chunk.validity();
      for (size_t i = 0; i < chunk.len(); ++i) {
        if (validity != nullptr && !validity->get_bit_unchecked(i)) {
          out.push_back(searcher.null_position());
        } else {
          out.push_back(
              searcher.template find_in<kDescending, kRight>(Value(chunk.value_unchecked(i))));
        }
      }
    });
    return 0;
  });
  return out;
}

template <ColumnTag T>
RowIdx chunked_search_sorted_value(const ChunkedColumn<T> &column,
                                   std::optional<typename T::Value> needle, SearchSide side,
                                   bool descending) {
  const SortedSearcher<T> searcher(column, side, descending);
  return needle ? searcher.find(*needle) : searcher.null_position();
}

#define VEXIL_INSTANTIATE_SEARCH_SORTED(T)                                   \
  template std::vector<RowIdx> chunked_search_sorted<T, T>(                  \
      const ChunkedColumn<T> &, const ChunkedColumn<T> &, SearchSide, bool); \
  template RowIdx chunked_search_sorted_value<T>(                            \
      const ChunkedColumn<T> &, std::optional<typename T::Value>, SearchSide, bool);
// Must cover the same tags as the extern declarations in the header, so both expand one shared
// list. The Binary and BinaryOffset pair mixes two tags and is written out by hand.
VEXIL_SEARCH_SORTED_TAGS(VEXIL_INSTANTIATE_SEARCH_SORTED)
#undef VEXIL_INSTANTIATE_SEARCH_SORTED
template std::vector<RowIdx> chunked_search_sorted<BinaryType, BinaryOffsetType>(
    const BinaryColumn &, const BinaryOffsetColumn &, SearchSide, bool);

}  // namespace vexil
