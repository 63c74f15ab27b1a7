/// Explode of frames: one row index from the leftmost exploded column gathers the other columns.
#include "vexil-core/frame/explode.h"

#include <algorithm>

#include "vexil-core/chunked_array/ops/explode.h"
#include "vexil-core/frame/column/column_ops.h"
#include "vexil-core/frame/rows.h"
#include "vexil-core/series/downcast.h"
#include "vexil-core/series/ops/reshape.h"
#include "vexil-error/debug_text.h"
#include "vexil-error/macros.h"
#include "vexil-error/panic.h"

namespace vexil {

namespace {

// Replaces list columns by their elements and repeats the rows of the other columns to match. The
// exploded columns are first taken out of a copy of the frame, then each is turned into values
// plus offsets. The offsets of the leftmost one become a row index that gathers the remaining
// columns, and the values are put back at their old positions. Offsets travel with their values
// because they serve both the row index and the comparison of element counts. Reinsertion must run
// left to right, with positions read from the unchanged input frame.
struct Exploded {
  Column column;
  arrow::OffsetsBuffer<int64_t> offsets;
};

EngineError not_found(std::string_view name) { return EngineError::column_not_found("{} not found", debug_str(name)); }

// Equal numbers of elements in every row; sliced offsets compare by their differences.
Status check_matching_element_counts(const std::vector<Exploded>& pairs) {
  if (pairs.size() <= 1) return {};
  std::span<const int64_t> f = pairs[0].offsets.span();
  for (size_t k = 1; k < pairs.size(); ++k) {
    std::span<const int64_t> g = pairs[k].offsets.span();
    for (size_t i = 0; i < f.size() && i < g.size(); ++i) {
      // Offsets [0, 2, 5] and [3, 5, 8] match, since both differ from their start by 0, 2, 5. [0,
      // 1, 5] fails at the second entry although its total is equal.
      if (f[i] - f[0] != g[i] - g[0]) {
        return EngineError::shape_mismatch("exploded columns must have matching element counts");
      }
    }
  }
  return {};
}

Status reinsert_exploded_column(const DataFrame& frame, DataFrame& working, Column column) {
  const size_t len = column.len();
  const size_t h = working.height();
  // With no columns left, the first one reinserted has nothing to match; later ones are compared
  // with the height again.
  if (len != h && working.width() != 0) {
    return EngineError::shape_mismatch("exploded column(s) {} doesn't have the same length: {} as the dataframe: {}",
                                       debug_str(column.name()), len, h);
  }
  // Looked up in the input frame because `working` no longer holds this column.
  std::optional<size_t> p = frame_column_index(frame, column.name());
  if (!p) return not_found(column.name());
  std::vector<Column>& cols = working.columns_mut();
  cols.insert(cols.begin() + std::ptrdiff_t(std::min(*p, cols.size())), std::move(column));
  return {};
}

}  // namespace

Result<std::pair<Series, arrow::OffsetsBuffer<int64_t>>> series_explode_with_offsets(const Series& s) {
  const ListColumn* list = series_try_as_list(s);
  if (list == nullptr) return op_not_supported("explode", s.dtype());
  if (list->n_chunks() == 0) {
    return std::pair<Series, arrow::OffsetsBuffer<int64_t>>(series_full_null(s.name(), 0, s.dtype().inner()),
                                                           arrow::OffsetsBuffer<int64_t>());
  }
  return explode_and_offsets(*list);
}

Result<DataFrame> frame_explode(const DataFrame& frame, std::span<const NameStr> names) {
  VEXIL_ASSIGN_OR_RETURN(std::vector<Column> columns, frame_select_columns(frame, names));
  return frame_explode_columns(frame, std::move(columns));
}

Result<DataFrame> frame_explode_columns(const DataFrame& frame, std::vector<Column> columns) {
  if (columns.empty()) return EngineError::invalid_operation("no columns provided in explode");
  DataFrame working = frame;
  // Without rows every named column is exploded in place, whatever its type.
  if (frame.is_empty()) {
    for (const Column& c : columns) {
      VEXIL_ASSIGN_OR_RETURN(Series out, series_explode(c.materialized_series()));
      std::optional<size_t> p = frame_column_index(working, c.name());
      if (!p) return not_found(c.name());
      working.columns_mut()[*p] = column_from_series(std::move(out));
    }
    return working;
  }
  // Panics for a column the frame lacks, as a comparator cannot return an error. A single column
  // skips the sort and gets ColumnNotFound from the removal loop instead.
  auto position = [&](const Column& c) {
    std::optional<size_t> p = frame_column_index(frame, c.name());
    if (!p) panic("checked above");
    return *p;
  };
  // Inserting b before a into a frame that holds just c would give c, b and then a, c, b; sorted
  // by position the result is a, b, c.
  if (columns.size() > 1) {
    std::stable_sort(columns.begin(), columns.end(),
                     [&](const Column& a, const Column& b) { return position(a) < position(b); });
  }
  for (const Column& c : columns) {
    // Searched in `working`, since each removal shifts the positions. A name listed twice is
    // already gone the second time and ends here.
    std::optional<size_t> p = frame_column_index(working, c.name());
    if (!p) return not_found(c.name());
    working.columns_mut().erase(working.columns_mut().begin() + std::ptrdiff_t(*p));
  }
  std::vector<Exploded> pairs;
  pairs.reserve(columns.size());
  for (const Column& c : columns) {
    VEXIL_ASSIGN_OR_RETURN(auto out, series_explode_with_offsets(c.materialized_series()));
    pairs.push_back(Exploded{column_from_series(std::move(out.first)), std::move(out.second)});
  }
  // Lists of 2, 0 and 3 elements give n = 6 and rows 0, 0, 1, 2, 2, 2, as an empty list still
  // takes one row. The indices never fall, so the sorted flag holds.
  const size_t n = pairs[0].column.len();
  std::vector<uint32_t> rows = offsets_to_row_indices(pairs[0].offsets.span(), n);
  IdxColumn index = IdxColumn::from_slice(NameStr(), rows);
  index.set_sorted_flag(Sortedness::Ascending);
  DataFrame gathered = frame_gather_by_index_column_parallel(working, index);
  // When all columns were exploded, none is left to give the height, so it is set from the
  // exploded length.
  gathered.set_height(n);
  // The length test on reinsertion sees totals alone: rows of 1 and 3 elements against 2 and 2
  // both make 4.
  VEXIL_TRY(check_matching_element_counts(pairs));
  for (Exploded& e : pairs) VEXIL_TRY(reinsert_exploded_column(frame, gathered, std::move(e.column)));
  return gathered;
}

}  // namespace vexil
