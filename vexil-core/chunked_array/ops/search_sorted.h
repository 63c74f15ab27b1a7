/// Insertion points of values into a column sorted in one direction, with all
/// nulls at one end. The search trusts the caller: neither the sortedness flags
/// nor the row order are checked, and a column that is not sorted gives some
/// position in [0, len]. Positions count the rows of every earlier chunk.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "vexil-core/chunked_array/chunked_array.h"
#include "vexil-utils/index.h"

namespace vexil {

/// Where a value equal to some rows goes: `Any` and `Left` before them, `Right`
/// after them.
enum class SearchSide : uint8_t { Any = 0, Left = 1, Right = 2 };

/// Returns one insertion point per needle, in needle order. Floats order NaN
/// above every number and equal to every NaN; bytes compare unsigned, a prefix
/// first. A null needle goes to the start of the null run
/// (`Right`: its end) when nulls are first, to its start (`Right`: the column
/// end) when they are last. `U` is `T`, or BinaryOffset needles into a Binary
/// column.
template <ColumnTag T, ColumnTag U = T>
std::vector<RowIdx> chunked_search_sorted(const ChunkedColumn<T> &column,
                                          const ChunkedColumn<U> &needles, SearchSide side,
                                          bool descending);

/// The insertion point of one needle, by the rules of `chunked_search_sorted`.
template <ColumnTag T>
RowIdx chunked_search_sorted_value(const ChunkedColumn<T> &column,
                                   std::optional<typename T::Value> needle, SearchSide side,
                                   bool descending);

#define VEXIL_SEARCH_SORTED_TAGS(X)    \
  VEXIL_FOR_EACH_SERIES_NUMERIC_TAG(X) \
  X(BooleanType)                       \
  X(StringType)                        \
  X(BinaryType)

#define VEXIL_EXTERN_SEARCH_SORTED(T)                                        \
  extern template std::vector<RowIdx> chunked_search_sorted<T, T>(           \
      const ChunkedColumn<T> &, const ChunkedColumn<T> &, SearchSide, bool); \
  extern template RowIdx chunked_search_sorted_value<T>(                     \
      const ChunkedColumn<T> &, std::optional<typename T::Value>, SearchSide, bool);
VEXIL_SEARCH_SORTED_TAGS(VEXIL_EXTERN_SEARCH_SORTED)
#undef VEXIL_EXTERN_SEARCH_SORTED
extern template std::vector<RowIdx> chunked_search_sorted<BinaryType, BinaryOffsetType>(
    const BinaryColumn &, const BinaryOffsetColumn &, SearchSide, bool);

}  // namespace vexil
