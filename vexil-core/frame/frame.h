/// DataFrame: an ordered list of equally long, uniquely named Columns, its construction, lookup and selection.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "vexil-core/datatypes/arrow_convert.h"
#include "vexil-core/datatypes/schema.h"
#include "vexil-core/frame/column/column.h"
#include "vexil-error/result.h"
#include "vexil-utils/once_cell.h"
#include "vexil-utils/vx_str/name_str.h"

namespace vexil {

/// The engine's table. Invariants: every column is `height()` rows long (a frame without columns keeps the
/// height it was given); names are unique (exact bytes); a filled schema cache describes the current columns.
/// Every column edit empties the cache. A value: moved or copied between threads, never shared for writing;
/// many threads may read one frame at once (the schema cache fills once, safely).
class DataFrame {
 public:
  /// Builds an empty frame (no columns, height 0).
  DataFrame() = default;
  /// Builds without checks: the caller guarantees the invariants.
  DataFrame(size_t height, std::vector<Column> columns) : columns_(std::move(columns)), height_(height) {}

  const std::vector<Column>& columns() const { return columns_; }
  /// Returns the columns for in-place edits; empties the schema cache.
  std::vector<Column>& columns_mut() {
    cached_schema_.reset();
    return columns_;
  }
  /// Returns the columns for edits that change no name, type, order or value (chunk layout, capacity); the
  /// schema cache stays filled.
  std::vector<Column>& columns_layout_mut() { return columns_; }
  size_t height() const { return height_; }
  size_t width() const { return columns_.size(); }
  bool is_empty() const { return height_ == 0 || columns_.empty(); }
  /// Sets the height (the caller keeps the invariants).
  void set_height(size_t h) { height_ = h; }

  /// Returns the schema, building and caching it on first use.
  const SchemaRef& schema() const;
  /// Returns the cached schema when built.
  const SchemaRef* cached_schema() const { return cached_schema_.get(); }
  /// Empties the schema cache.
  void clear_schema() { cached_schema_.reset(); }
  /// Consumes the frame, returning its columns.
  std::vector<Column> take_columns() && { return std::move(columns_); }

 private:
  std::vector<Column> columns_;
  size_t height_ = 0;
  OnceCell<SchemaRef> cached_schema_;
};

// ---- Construction and shape ------------------------------------------------------------------------------

/// Builds a frame: Duplicate "column with name '{}' has more than one occurrence" for a repeated name (checked
/// first), ShapeMismatch "could not create a new DataFrame: series {} has length {} while series {} has length
/// {}" (names quoted) for unequal lengths.
Result<DataFrame> frame_new(std::vector<Column> columns);
/// Builds a frame of `columns` as `frame_new` does; a failure is a broken invariant of the caller and panics with
/// "could not create DataFrame from iterator: " and the error's debug text.
DataFrame frame_collect_columns(std::vector<Column> columns);
/// Builds without checks.
inline DataFrame frame_new_unchecked(size_t height, std::vector<Column> columns) {
  return DataFrame(height, std::move(columns));
}
/// Returns the length of the first column, 0 for none.
size_t columns_height(std::span<const Column> columns);
/// Builds without checks, the height taken from the first column.
DataFrame frame_new_height_from_first(std::vector<Column> columns);
/// Returns one column of no rows per schema entry (name and DataType kept).
std::vector<Column> empty_columns_from_schema(const Schema& schema);
DataFrame frame_empty_from_schema(const Schema& schema);
/// Returns a frame of one column without rows per Arrow field (the field's name; its type read with the
/// field's metadata, binary as Binary). A field type without an engine counterpart is the conversion's error.
Result<DataFrame> frame_empty_from_arrow_fields(std::span<const arrow::Field> fields);
/// Returns every column cleared to no rows, height 0.
DataFrame frame_clear(const DataFrame& frame);
/// Returns a DataFrame holding `column` alone.
DataFrame column_into_frame(Column column);
/// Returns the estimated bytes of the frame's data: the sum of each column's full Series' estimate (a
/// Partitioned or Scalar column fills its cached Series for it).
uint64_t frame_estimated_size(const DataFrame& frame);

/// Fails with Duplicate "column with name '{}' has more than one occurrence" for the first repeated name
/// (pairwise for up to 4 names: the first name with an equal later name; else the first name already seen).
Status ensure_names_unique(std::span<const std::string_view> names);

// ---- Names and lookup ------------------------------------------------------------------------------------

/// Returns the column names in order (borrowed).
std::vector<std::string_view> frame_column_names(const DataFrame& frame);
std::vector<NameStr> frame_column_names_owned(const DataFrame& frame);
/// Returns the names of `columns` (borrowed), in order.
std::vector<std::string_view> collect_column_names(std::span<const Column> columns);
/// Returns the position of the column named `name`, confirmed against the columns.
std::optional<size_t> frame_column_index(const DataFrame& frame, std::string_view name);
/// Returns the position, or ColumnNotFound "{} not found" (name quoted).
Result<size_t> frame_try_column_index(const DataFrame& frame, std::string_view name);
/// Returns the column, or ColumnNotFound "{} not found".
Result<const Column*> frame_column(const DataFrame& frame, std::string_view name);

// ---- Selection -------------------------------------------------------------------------------------------

/// Returns copies of the named columns in the order of the names (a name twice gives two copies), or
/// ColumnNotFound "{} not found".
Result<std::vector<Column>> frame_select_columns(const DataFrame& frame, std::span<const NameStr> names);
/// Checks the names for duplicates, then selects; the result keeps the frame's height.
Result<DataFrame> frame_select(const DataFrame& frame, std::span<const NameStr> names);
Result<DataFrame> frame_select_unchecked(const DataFrame& frame, std::span<const NameStr> names);
/// Selects with positions from `schema` (which describes this frame); a missing name gives SchemaFieldNotFound.
Result<DataFrame> frame_select_with_schema(const DataFrame& frame, std::span<const NameStr> names,
                                           const Schema& schema, bool check_duplicates);
/// Same as `frame_select`: the readers' selection by names.
inline Result<DataFrame> frame_select_by_names(const DataFrame& frame, std::vector<NameStr> names) {
  return frame_select(frame, names);
}

// ---- In-place edits without checks -----------------------------------------------------------------------

/// Appends a column; a frame without columns takes its length as height.
void frame_push_column_unchecked(DataFrame& frame, Column column);
/// Appends clones of `columns` (no length or name checks); a frame without columns takes the first length.
void frame_hstack_unchecked(DataFrame& frame, std::span<const Column> columns);
/// Appends the rows of `other` column by column; the caller guarantees matching names and types (a failing
/// append panics with "should not fail").
void frame_vstack_owned_unchecked(DataFrame& frame, DataFrame other);

// ---- Edits used by the readers ---------------------------------------------------------------------------

/// Inserts `column` at `position`: when the frame has columns its length must be the height (ShapeMismatch
/// "unable to add a column of length {} to a DataFrame of height {}"), else it sets the height.
Status frame_insert_column(DataFrame& frame, size_t position, Column column);
/// Inserts a Series at `position`; Duplicate "column with name {} is already present in the DataFrame" first.
Status frame_insert_series(DataFrame& frame, size_t position, Series series);
/// Casts the column at `position` to `dtype` (non-strict) and keeps its name; unless `ignore_errors`, values
/// lost by the cast fail the step (the frame is left as it was).
Status frame_cast_column_at(DataFrame& frame, size_t position, bool ignore_errors, const DataType& dtype,
                            std::string_view name);

// ---- Text form -------------------------------------------------------------------------------------------

/// Returns "shape: (height, width)" and the hint line that the columns' contents are not printed.
std::string frame_debug_text(const DataFrame& frame);

}  // namespace vexil
