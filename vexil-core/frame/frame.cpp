/// DataFrame construction, schema cache, name lookup, selection and the unchecked appends.
#include "vexil-core/frame/frame.h"

#include <absl/container/flat_hash_set.h>
#include <fmt/format.h>

#include <string>

#include "vexil-core/frame/column/column_ops.h"
#include "vexil-core/frame/column_lists.h"
#include "vexil-core/series/ops/cast.h"
#include "vexil-core/series/ops/estimated_size.h"
#include "vexil-error/debug_text.h"
#include "vexil-error/macros.h"
#include "vexil-error/panic.h"
#include "vexil-utils/hash_seeds.h"

namespace vexil {

namespace {

// Selections from frames narrower than this look names up one by one; wider ones build a name map once.
constexpr size_t kNameMapMinWidth = 11;

EngineError not_found(std::string_view name) {
  return EngineError::column_not_found("{} not found", debug_str(name));
}

// The views borrow from `names`, which must outlive the result.
std::vector<std::string_view> names_of(std::span<const NameStr> names) {
  std::vector<std::string_view> out;
  out.reserve(names.size());
  for (const auto& n : names) out.push_back(n.view());
  return out;
}

}  // namespace

// Builds the schema from the current columns on first use, although the frame is const. A
// reference obtained from `columns_mut` must not be used for changes to names or types after this
// call, because the cache is emptied when the reference is taken and not when it is written
// through.
const SchemaRef& DataFrame::schema() const {
  return cached_schema_.get_or_init([&] {
    auto schema = std::make_shared<Schema>(columns_.size());
    for (const auto& c : columns_) schema->insert(NameStr(c.name()), c.dtype());
    return SchemaRef(std::move(schema));
  });
}

Status ensure_names_unique(std::span<const std::string_view> names) {
  const size_t n = names.size();
  if (n < 2) return {};
  auto dup = [](std::string_view name) {
    return EngineError::duplicate("column with name '{}' has more than one occurrence", name);
  };
  // Up to 4 names need at most 6 comparisons and no hash set. The two ways can report different
  // names: a, b, b, a reports a here, while a, b, b, a, c takes the set below and reports b, the
  // first name met again.
  if (n <= 4) {
    for (size_t i = 0; i < n; ++i) {
      for (size_t j = i + 1; j < n; ++j) {
        if (names[i] == names[j]) return dup(names[i]);
      }
    }
    return {};
  }
  absl::flat_hash_set<std::string_view, SeededHash> seen(n, SeededHash());
  for (auto name : names) {
    if (!seen.insert(name).second) return dup(name);
  }
  return {};
}

DataFrame frame_collect_columns(std::vector<Column> columns) {
  Result<DataFrame> frame = frame_new(std::move(columns));
  if (!frame) panic("could not create DataFrame from iterator: " + frame.error().debug());
  return std::move(*frame);
}

Result<DataFrame> frame_new(std::vector<Column> columns) {
  // Names are checked before lengths, so columns that break both rules give the Duplicate error.
  if (columns.size() >= 2) VEXIL_TRY(ensure_names_unique(collect_column_names(columns)));
  if (columns.empty()) return DataFrame();
  const size_t height = columns[0].len();
  // Each length is compared with the first column's, so the error names the first column that
  // differs from column 0. Lengths 3, 3, 2, 1 report the third column.
  for (size_t i = 1; i < columns.size(); ++i) {
    const size_t len = columns[i].len();
    if (len != height) {
      return EngineError::shape_mismatch(
          "could not create a new DataFrame: series {} has length {} while series {} has length {}",
          debug_str(columns[0].name()), height, debug_str(columns[i].name()), len);
    }
  }
  return DataFrame(height, std::move(columns));
}

size_t columns_height(std::span<const Column> columns) { return columns.empty() ? 0 : columns[0].len(); }

DataFrame frame_new_height_from_first(std::vector<Column> columns) {
  // Read before the move: inside one argument list the order of evaluation is not fixed, and the
  // vector could already be emptied.
  const size_t h = columns_height(columns);
  return DataFrame(h, std::move(columns));
}

std::vector<Column> empty_columns_from_schema(const Schema& schema) {
  std::vector<Column> out;
  out.reserve(schema.len());
  for (const auto& [name, dtype] : schema) out.push_back(column_from_series(series_full_null(name, 0, dtype)));
  return out;
}

DataFrame frame_empty_from_schema(const Schema& schema) { return DataFrame(0, empty_columns_from_schema(schema)); }

Result<DataFrame> frame_empty_from_arrow_fields(std::span<const arrow::Field> fields) {
  VEXIL_ASSIGN_OR_RETURN(std::vector<Column> out, empty_columns_from_arrow_schema(fields));
  return DataFrame(0, std::move(out));
}

DataFrame column_into_frame(Column column) {
  const size_t h = column.len();
  std::vector<Column> cols;
  cols.push_back(std::move(column));
  return DataFrame(h, std::move(cols));
}

uint64_t frame_estimated_size(const DataFrame& frame) {
  uint64_t total = 0;
  for (const Column& c : frame.columns()) total += series_estimated_size(c.materialized_series());
  return total;
}

// The views point into the columns' own names, so they must not be used after the columns are
// renamed or destroyed.
std::vector<std::string_view> collect_column_names(std::span<const Column> columns) {
  std::vector<std::string_view> out;
  out.reserve(columns.size());
  for (const auto& c : columns) out.push_back(c.name());
  return out;
}

std::vector<std::string_view> frame_column_names(const DataFrame& frame) {
  return collect_column_names(frame.columns());
}

std::vector<NameStr> frame_column_names_owned(const DataFrame& frame) {
  std::vector<NameStr> out;
  out.reserve(frame.width());
  for (const auto& c : frame.columns()) out.emplace_back(c.name());
  return out;
}

std::optional<size_t> frame_column_index(const DataFrame& frame, std::string_view name) {
  const auto& cols = frame.columns();
  // The schema position is confirmed against the column itself, so a stale cache can never misdirect.
  if (auto p = frame.schema()->index_of(name); p && *p < cols.size() && cols[*p].name() == name) return p;
  // Reached when the cached position is missing or not confirmed. A name that is really absent
  // therefore costs a scan over all columns before the empty result.
  for (size_t i = 0; i < cols.size(); ++i) {
    if (cols[i].name() == name) return i;
  }
  return std::nullopt;
}

Result<size_t> frame_try_column_index(const DataFrame& frame, std::string_view name) {
  if (auto p = frame_column_index(frame, name)) return *p;
  return not_found(name);
}

Result<const Column*> frame_column(const DataFrame& frame, std::string_view name) {
  VEXIL_ASSIGN_OR_RETURN(size_t p, frame_try_column_index(frame, name));
  // The pointer refers into the frame's column vector, so an edit that inserts, removes or
  // reallocates columns can leave it dangling.
  return &frame.columns()[p];
}

Result<std::vector<Column>> frame_select_columns(const DataFrame& frame, std::span<const NameStr> names) {
  std::vector<Column> out;
  out.reserve(names.size());
  const auto& cols = frame.columns();
  // The map pays off for several names on a wide frame: 2 names from 11 columns build it, while 1
  // name from 500 columns or 20 names from 10 columns are looked up singly. Both ways copy the
  // columns in the order of `names` and stop at the first missing one.
  if (names.size() < 2 || cols.size() < kNameMapMinWidth) {
    for (const auto& n : names) {
      auto p = frame_column_index(frame, n.view());
      if (!p) return not_found(n.view());
      out.push_back(cols[*p]);
    }
    return out;
  }
  const FrameNameIndex index = frame_name_index(frame);
  for (const auto& n : names) {
    auto it = index.find(n.view());
    if (it == index.end()) return not_found(n.view());
    out.push_back(cols[it->second]);
  }
  return out;
}

Result<DataFrame> frame_select(const DataFrame& frame, std::span<const NameStr> names) {
  // Runs before any lookup, so a repeated name gives Duplicate even when another name is missing.
  VEXIL_TRY(ensure_names_unique(names_of(names)));
  return frame_select_unchecked(frame, names);
}

Result<DataFrame> frame_select_unchecked(const DataFrame& frame, std::span<const NameStr> names) {
  VEXIL_ASSIGN_OR_RETURN(auto cols, frame_select_columns(frame, names));
  // The height comes from the frame and not from the selected columns, so selecting no names from
  // a frame of 5 rows still gives 5 rows.
  return DataFrame(frame.height(), std::move(cols));
}

// Takes positions from `schema` without comparing names with the columns found there. The schema
// must list the frame's columns in the same order, since the check in the loop catches just a
// position past the width; a reordered schema would select other columns.
Result<DataFrame> frame_select_with_schema(const DataFrame& frame, std::span<const NameStr> names,
                                           const Schema& schema, bool check_duplicates) {
  if (check_duplicates) VEXIL_TRY(ensure_names_unique(names_of(names)));
  (void)frame.schema();
  std::vector<Column> out;
  out.reserve(names.size());
  for (const auto& n : names) {
    VEXIL_ASSIGN_OR_RETURN(auto entry, schema.try_get_full(n.view()));
    VEXIL_ASSERT(entry.index < frame.width(), "the given schema does not describe this frame");
    out.push_back(frame.columns()[entry.index]);
  }
  return DataFrame(frame.height(), std::move(out));
}

void frame_push_column_unchecked(DataFrame& frame, Column column) {
  // Must come before the append, because afterwards the frame no longer counts as having no
  // columns and would keep its old height.
  if (frame.columns().empty()) frame.set_height(column.len());
  frame.columns_mut().push_back(std::move(column));
}

// `columns` must not view the frame's own columns, as a vector cannot insert a range of itself. An
// empty span leaves the height as it was.
void frame_hstack_unchecked(DataFrame& frame, std::span<const Column> columns) {
  if (!columns.empty() && frame.columns().empty()) frame.set_height(columns[0].len());
  auto& cols = frame.columns_mut();
  cols.insert(cols.end(), columns.begin(), columns.end());
}

Status frame_insert_column(DataFrame& frame, size_t position, Column column) {
  // A position equal to the width is valid and appends.
  VEXIL_ASSERT(position <= frame.width(), "insertion index exceeds the frame's width");
  // Names are not compared here, so keeping them unique is up to the caller; `frame_insert_series`
  // does it before calling.
  if (frame.width() != 0 && column.len() != frame.height()) {
    return EngineError::shape_mismatch("unable to add a column of length {} to a DataFrame of height {}",
                                       column.len(), frame.height());
  }
  if (frame.width() == 0) frame.set_height(column.len());
  auto& cols = frame.columns_mut();
  cols.insert(cols.begin() + static_cast<ptrdiff_t>(position), std::move(column));
  return {};
}

Status frame_insert_series(DataFrame& frame, size_t position, Series series) {
  Column column = column_from_series(std::move(series));
  // Compares the columns directly, which avoids building the schema just before the insertion
  // would empty it. A used name is reported ahead of a wrong length.
  for (const auto& c : frame.columns()) {
    if (c.name() == column.name()) {
      return EngineError::duplicate("column with name {} is already present in the DataFrame", column.name());
    }
  }
  return frame_insert_column(frame, position, std::move(column));
}

Status frame_cast_column_at(DataFrame& frame, size_t position, bool ignore_errors, const DataType& dtype,
                            std::string_view name) {
  (void)name;
  if (position >= frame.width()) {
    return EngineError::compute("invalid column index: {} for a DataFrame with {} columns", position, frame.width());
  }
  const Column& old = frame.columns()[position];
  // An owned copy of the name, so the result can be given it back whatever name the cast produced.
  const NameStr kept(old.name());
  VEXIL_ASSIGN_OR_RETURN(Column cast, column_cast(old, dtype));
  // A value that cannot be converted turns into null, so a changed null count reveals a loss.
  // Casting "1", "x" and null to integers goes from 1 null to 2 and fails unless errors are
  // ignored.
  if (!ignore_errors && cast.null_count() != old.null_count()) {
    return strict_cast_error(old.materialized_series(), cast.materialized_series());
  }
  cast.rename(kept);
  // The frame is first touched here, after the last step that can fail, so an error leaves both
  // the column and the schema cache in place. Going through `columns_mut` empties the cache, which
  // still holds the old type.
  frame.columns_mut()[position] = std::move(cast);
  return {};
}

// Gives rows before columns: 3 rows and 2 columns print as (3, 2).
std::string frame_debug_text(const DataFrame& frame) {
  return fmt::format("shape: ({}, {})\nto see more, compile with the 'fmt' or 'fmt_no_tty' feature", frame.height(),
                     frame.width());
}

}  // namespace vexil
