/*
 * Finds distinct values by two routes that share one row walk over the chunks. Numeric values and
 * counts come from run starts: a column without a sorted flag is sorted first, then each value is
 * compared with its predecessor only. First-occurrence rows and byte strings instead go through a
 * set, or a table for narrow integers, because their input need not be ordered. On both routes
 * nulls are tracked apart from the values. The byte-string sets hold views into the column, so the
 * column must outlive them.
 */
#include "vexil-core/chunked_array/ops/unique.h"

#include <optional>
#include <string_view>
#include <type_traits>
#include <vector>

#include "absl/container/flat_hash_set.h"
#include "vexil-arrow/array/binview/mutable.h"
#include "vexil-core/chunked_array/chunked_array_inl.h"
#include "vexil-core/chunked_array/ops/sort/sort.h"
#include "vexil-core/hashing/vector_hasher.h"
#include "vexil-utils/hash_seeds.h"

namespace vexil {

namespace {

// The word a value is keyed by: its bits, a float's canonical bits (every NaN one word, -0.0 as 0.0).
template <class N>
using KeyWord = std::conditional_t<
    sizeof(N) == 8, uint64_t,
    std::conditional_t<sizeof(N) == 4, uint32_t, std::conditional_t<sizeof(N) == 2, uint16_t, uint8_t>>>;

// Equality of words stands for equality of values throughout the numeric code. Raw bits would
// split -0.0 from 0.0 and one NaN payload from another, hence the separate float case. Integers
// keep their bits, so an 8-bit -1 becomes 255, which also serves as a table index.
template <class N>
KeyWord<N> key_word(N v) {
  if constexpr (std::is_floating_point_v<N>) {
    return canonical_float_bits(v);
  } else {
    return std::bit_cast<KeyWord<N>>(v);
  }
}

// Narrower words widen to 64 bits on the call, so the one operator serves both 32- and 64-bit
// keys.
struct WordHash {
  HashSeeds seeds;
  size_t operator()(uint64_t w) const { return size_t(hash_word(seeds, w)); }
};

// Borrows the bytes without copying. The length is explicit, so zero bytes inside a value are
// kept.
std::string_view bytes_view(std::span<const uint8_t> b) {
  return {reinterpret_cast<const char*>(b.data()), b.size()};
}

// Calls on_chunk(rows) before each chunk, then on_null(row) for every null row and on_value(row, value) for
// every other, rows counted across chunks; chunks without nulls skip the validity.
template <ColumnTag T, class OnChunk, class OnNull, class OnValue>
void walk_rows_by_chunk(const ChunkedColumn<T>& column, OnChunk&& on_chunk, OnNull&& on_null, OnValue&& on_value) {
  // The row number is never reset between chunks: chunks of 3 and 2 rows give rows 0 to 2, then 3
  // and 4.
  uint32_t row = 0;
  for (size_t c = 0; c < column.n_chunks(); ++c) {
    const auto& a = column.chunk(c);
    const size_t n = a.len();
    on_chunk(n);
    const arrow::Bitmap* validity = a.validity();
    // A bitmap with no unset bits counts as no nulls, which selects the loop without a bit test
    // per row.
    const bool nulls = validity != nullptr && validity->unset_bits() > 0;
    if constexpr (NumericTag<T>) {
      const auto* src = a.values().data();
      if (!nulls) {
        for (size_t i = 0; i < n; ++i, ++row) on_value(row, src[i]);
      } else {
        for (size_t i = 0; i < n; ++i, ++row) {
          validity->get_bit_unchecked(i) ? on_value(row, src[i]) : on_null(row);
        }
      }
    } else {
      for (size_t i = 0; i < n; ++i, ++row) {
        if (nulls && !validity->get_bit_unchecked(i)) {
          on_null(row);
        } else {
          on_value(row, bytes_view(a.value_unchecked(i)));
        }
      }
    }
  }
}

// As `walk_rows_by_chunk` without the per-chunk call.
template <ColumnTag T, class OnNull, class OnValue>
void walk_rows(const ChunkedColumn<T>& column, OnNull&& on_null, OnValue&& on_value) {
  walk_rows_by_chunk(column, [](size_t) {}, on_null, on_value);
}

// Walks the rows of a column flagged sorted and calls f(value) at the first row of every run of equal
// values (a run of nulls gives f(nullopt) once).
template <NumericTag T, class F>
void for_each_run_start(const ChunkedColumn<T>& column, F&& f) {
  using N = typename T::Native;
  // `first` is needed because `prev` starts as the zero word: without it a leading 0 would look
  // like a repeat and be lost. For [null, null, 0, 0, 5], f gets nullopt, 0 and 5.
  bool first = true, prev_null = false;
  KeyWord<N> prev{};
  walk_rows(
      column,
      [&](uint32_t) {
        if (first || !prev_null) f(std::optional<N>());
        first = false;
        prev_null = true;
      },
      [&](uint32_t, N v) {
        const KeyWord<N> w = key_word(v);
        // Words are compared instead of values, since NaN != NaN would start a new run at each
        // NaN.
        if (first || prev_null || w != prev) f(std::optional<N>(v));
        first = false;
        prev_null = false;
        prev = w;
      });
}

// Sorting makes equal values neighbours, which the run walk depends on. The sort treats -0.0 and
// 0.0 as ties, and all NaNs likewise, matching the grouping by `key_word`, so any order among such
// ties still gives one run.
template <NumericTag T>
ChunkedColumn<T> sorted_for_unique(const ChunkedColumn<T>& column) {
  SingleSortOptions o;
  o.descending = false;
  o.nulls_last = false;
  o.maintain_order = false;
  o.multithreaded = true;  // clamped to the pool's size by the sort
  return sort_with(column, o);
}

// Expects equal values to be adjacent and nulls to form one block, otherwise a value would be
// emitted once per run.
template <NumericTag T>
ChunkedColumn<T> unique_of_sorted(const ChunkedColumn<T>& column) {
  using N = typename T::Native;
  // Without nulls the walk never passes nullopt, so the dereference below is valid and plain
  // values can be collected.
  if (column.null_count() == 0) {
    arrow::Vec<N> out;
    for_each_run_start(column, [&](std::optional<N> v) { out.push_back(*v); });
    ChunkedColumn<T> result = ChunkedColumn<T>::from_vec(column.name_str(), std::move(out));
    // The neighbour filter keeps the order of the input, hence its flag.
    result.set_sorted_flag(column.is_sorted_flag());
    return result;
  }
  std::vector<std::optional<N>> out;
  for_each_run_start(column, [&](std::optional<N> v) { out.push_back(v); });
  return ChunkedColumn<T>::from_options(column.name_str(), out);
}

}  // namespace

template <ColumnTag T>
requires(NumericTag<T> || std::is_same_v<T, BinaryType>)
arrow::Vec<uint32_t> first_occurrence_positions(const ChunkedColumn<T>& column) {
  // Each row adds at most one entry, so room for the column's length is what makes the unchecked
  // pushes valid. For [7, null, 7, 3, null] the result is 0, 1, 3.
  arrow::Vec<uint32_t> out = arrow::Vec<uint32_t>::with_capacity(column.len());
  // A null has no key word of its own, so a flag records it and it cannot be confused with a value
  // such as 0.
  bool null_seen = false;
  auto on_null = [&](uint32_t row) {
    if (!null_seen) out.push_back_unchecked(row);
    null_seen = true;
  };
  if constexpr (std::is_same_v<T, BinaryType>) {
    absl::flat_hash_set<std::string_view, SeededHash, TextEq> seen;
    walk_rows(column, on_null, [&](uint32_t row, std::string_view v) {
      if (seen.insert(v).second) out.push_back_unchecked(row);
    });
  } else {
    using N = typename T::Native;
    using W = KeyWord<N>;
    if constexpr (sizeof(N) <= 2) {
      // Narrow integers: a table of every possible value beats hashing.
      std::vector<uint8_t> seen(size_t(1) << (8 * sizeof(N)), 0);
      walk_rows(column, on_null, [&](uint32_t row, N v) {
        // The table has 256 or 65536 entries, one per bit pattern of N, so the unsigned key word
        // is always within it.
        uint8_t& s = seen[key_word(v)];
        if (s == 0) out.push_back_unchecked(row);
        s = 1;
      });
    } else {
      // The set stores canonical words, not values, so a later -0.0 finds the entry made by an
      // earlier 0.0.
      absl::flat_hash_set<W, WordHash> seen(0, WordHash{hash_seeds_new()});
      walk_rows(column, on_null, [&](uint32_t row, N v) {
        if (seen.insert(key_word(v)).second) out.push_back_unchecked(row);
      });
    }
  }
  return out;
}

template <ColumnTag T>
requires(NumericTag<T> || std::is_same_v<T, BinaryType>)
IdxColumn chunked_arg_unique(const ChunkedColumn<T>& column) {
  return row_idx_column_from_vec(column.name_str(), first_occurrence_positions(column));
}

template <NumericTag T>
ChunkedColumn<T> chunked_unique(const ChunkedColumn<T>& column) {
  if (column.is_empty()) return column;
  // Either sorted flag, ascending or descending, is enough to skip the sort, as only adjacency
  // matters.
  if (column.is_sorted_flag() == Sortedness::Not) return unique_of_sorted(sorted_for_unique(column));
  return unique_of_sorted(column);
}

template <NumericTag T>
size_t chunked_n_unique(const ChunkedColumn<T>& column) {
  if (column.is_empty()) return 0;
  size_t count = 0;
  // Ignores its argument, so a run of nulls adds one just as a run of values does.
  auto tally = [&](auto) { ++count; };
  if (column.is_sorted_flag() == Sortedness::Not) {
    // The sorted temporary lives until the end of this full expression, which covers the whole
    // walk.
    for_each_run_start(sorted_for_unique(column), tally);
  } else {
    for_each_run_start(column, tally);
  }
  return count;
}

BinaryColumn chunked_unique(const BinaryColumn& column) {
  absl::flat_hash_set<std::string_view, SeededHash, TextEq> seen;
  // The first reservation is capped at 512 however long the column is; further room is asked for
  // chunk by chunk.
  seen.reserve(std::min<size_t>(column.len(), 512));
  bool null_seen = false;
  // Room for a chunk's rows before an empty set takes them, for half of them before a later chunk, so that
  // large chunks do not rehash row by row.
  auto reserve_for = [&](size_t rows) {
    const size_t want = seen.empty() ? rows : (rows + 1) / 2;
    // Reckons with a maximum load of 7/8. At capacity 127 that is 127 - 15 = 112 usable slots;
    // with 100 taken, 12 remain. A later chunk of 50 rows wants 25, so the set is reserved for
    // 125.
    const size_t usable = seen.capacity() - seen.capacity() / 8;
    const size_t room = usable > seen.size() ? usable - seen.size() : 0;
    if (room < want) seen.reserve(seen.size() + want);
  };
  walk_rows_by_chunk(
      column, reserve_for, [&](uint32_t) { null_seen = true; },
      [&](uint32_t, std::string_view v) { seen.insert(v); });
  auto builder = arrow::ViewArrayBuilder<arrow::BytesKind>::with_capacity(seen.size() + (null_seen ? 1 : 0));
  for (std::string_view v : seen) builder.push_value(v);
  if (null_seen) builder.push_null();
  return BinaryColumn::from_array(column.name_str(), std::move(builder).finish());
}

// Counts from the set's size alone, with one added if any null was met, and builds no result
// column.
size_t chunked_n_unique(const BinaryColumn& column) {
  absl::flat_hash_set<std::string_view, SeededHash, TextEq> seen;
  bool null_seen = false;
  walk_rows(
      column, [&](uint32_t) { null_seen = true; },
      [&](uint32_t, std::string_view v) { seen.insert(v); });
  return seen.size() + (null_seen ? 1 : 0);
}

// The header declares these templates extern for the same tags, so the definitions other
// translation units link against must be instantiated here. A tag added to only one of the two
// lists breaks that pairing.
#define VEXIL_INSTANTIATE_UNIQUE(T)                                                         \
  template arrow::Vec<uint32_t> first_occurrence_positions<T>(const ChunkedColumn<T>&); \
  template IdxColumn chunked_arg_unique<T>(const ChunkedColumn<T>&);                     \
  template ChunkedColumn<T> chunked_unique<T>(const ChunkedColumn<T>&);                  \
  template size_t chunked_n_unique<T>(const ChunkedColumn<T>&);
VEXIL_FOR_EACH_SERIES_NUMERIC_TAG(VEXIL_INSTANTIATE_UNIQUE)
#undef VEXIL_INSTANTIATE_UNIQUE
template arrow::Vec<uint32_t> first_occurrence_positions<BinaryType>(const BinaryColumn&);
// Binary needs just these two instantiations, because its `chunked_unique` and `chunked_n_unique`
// are ordinary overloads.
template IdxColumn chunked_arg_unique<BinaryType>(const BinaryColumn&);

}  // namespace vexil
