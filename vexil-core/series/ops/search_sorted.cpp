/*
 * Finds insertion points by reducing the column to its physical form and choosing one search
 * routine from the physical tag. Numeric types go through a shared template that also reduces the
 * needles, Boolean goes through a small per-value cache, and String and Binary call the chunked
 * search directly. Each branch fills the same vector of row positions, in needle order, which is
 * turned into an index column at the end. Unsupported types and mismatched Boolean or String
 * needles return an error before that last step.
 */
#include "vexil-core/series/ops/search_sorted.h"

#include <array>
#include <optional>
#include <utility>
#include <vector>

#include "vexil-core/datatypes/type_visit.h"
#include "vexil-core/series/downcast.h"
#include "vexil-error/macros.h"
#include "vexil-error/panic.h"

namespace vexil {

namespace {

// The result takes its name from the searched column, not from the needles, and its length from
// the needles.
Series positions_series(const Series &column, const std::vector<RowIdx> &positions) {
  arrow::Vec<uint32_t> values;
  values.reserve(positions.size());
  for (const RowIdx p : positions) values.push_back(p);
  return wrap_column_as_series(IdxColumn::from_vec(column.name(), std::move(values)));
}

// `T` comes from the column's physical tag and is applied to the needles as well. Nothing is cast
// between numeric types, so the caller must supply needles that reduce to the same physical type.
template <ColumnTag T>
std::vector<RowIdx> search_physical(const Series &physical, const Series &needles, SearchSide side,
                                    bool descending) {
  const Series needles_physical = series_to_physical(needles);
  return chunked_search_sorted(downcast_series<T>(physical), downcast_series<T>(needles_physical),
                               side, descending);
}

// A Boolean needle has three values, so at most three searches are run whatever
// the needle count.
Result<std::vector<RowIdx>> search_boolean(const Series &column, const Series &needles,
                                           SearchSide side, bool descending) {
  VEXIL_ASSIGN_OR_RETURN(const BooleanColumn *c, series_as_boolean(column));
  VEXIL_ASSIGN_OR_RETURN(const BooleanColumn *n, series_as_boolean(needles));
  std::array<std::optional<RowIdx>, 3> known;  // null, false, true
  std::vector<RowIdx> out;
  out.reserve(n->len());
  n->for_each_chunk([&](const arrow::BooleanArray &chunk) {
    const arrow::Bitmap *validity = chunk.validity();
    for (size_t i = 0; i < chunk.len(); ++i) {
      std::optional<bool> v;
      // The value bit is read just for valid rows; a null row leaves `v` empty, which selects slot
      // 0 below.
      if (validity == nullptr || validity->get_bit_unchecked(i)) v = chunk.value_unchecked(i);
      std::optional<RowIdx> &slot = known[v ? (*v ? 2 : 1) : 0];
      // A slot is filled on first use and reused afterwards. Needles true, null, true search for
      // slot 2, then slot 0, and the third needle reads slot 2 again.
      if (!slot) slot = chunked_search_sorted_value(*c, v, side, descending);
      out.push_back(*slot);
    }
  });
  return out;
}

}  // namespace

Result<Series> series_search_sorted(const Series &column, const Series &needles, SearchSide side,
                                    bool descending) {
  const DataType &dtype = column.dtype();
  // This has to be tested on the logical type: the switch below sees just the physical tag and
  // could not tell such a column from a plain one.
  if (dtype.tag() == DTag::Categorical) {
    return EngineError::invalid_operation("'search_sorted' is not supported on dtype: {}", dtype);
  }
  const Series physical = series_to_physical(column);
  std::vector<RowIdx> positions;
  switch (physical.dtype().tag()) {
#define VEXIL_SEARCH_NUMERIC_CASE(T)                                     \
  case T::kTag:                                                          \
    positions = search_physical<T>(physical, needles, side, descending); \
    break;
    VEXIL_FOR_EACH_SERIES_NUMERIC_TAG(VEXIL_SEARCH_NUMERIC_CASE)
#undef VEXIL_SEARCH_NUMERIC_CASE
    case DTag::Boolean: {
      // The Boolean view is checked, so needles of another type leave through the returned error,
      // unlike the numeric downcast.
      VEXIL_ASSIGN_OR_RETURN(positions, search_boolean(column, needles, side, descending));
      break;
    }
    case DTag::String: {
      VEXIL_ASSIGN_OR_RETURN(const StringColumn *c, series_as_string(column));
      VEXIL_ASSIGN_OR_RETURN(const StringColumn *n, series_as_string(needles));
      positions = chunked_search_sorted(*c, *n, side, descending);
      break;
    }
    case DTag::Binary: {
      const BinaryColumn &c = downcast_series<BinaryType>(physical);
      // The needles may use either of two binary layouts while the column has one, so the needle
      // type picks the overload. Other needle types panic here and do not return an error.
      if (needles.dtype().tag() == DTag::Binary) {
        positions =
            chunked_search_sorted(c, downcast_series<BinaryType>(needles), side, descending);
      } else if (needles.dtype().tag() == DTag::BinaryOffset) {
        positions =
            chunked_search_sorted(c, downcast_series<BinaryOffsetType>(needles), side, descending);
      } else {
        panic(fmt::format("search_sorted of a Binary column with {} needles", needles.dtype()));
      }
      break;
    }
    default:
      // The message names the logical type the caller passed, not the physical one that was
      // switched on.
      return EngineError::invalid_operation(
          "`search_sorted` operation not supported for dtype `{}`", dtype);
  }
  return positions_series(column, positions);
}

}  // namespace vexil
