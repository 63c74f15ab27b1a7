/// Frame stacking: vertical appends with rollback, accumulation of many frames, horizontal concatenation.
#include "vexil-core/frame/stack.h"

#include <absl/container/flat_hash_set.h>
#include <fmt/format.h>

#include <optional>
#include <string>

#include "vexil-core/frame/column/column_ops.h"
#include "vexil-error/debug_text.h"
#include "vexil-error/macros.h"
#include "vexil-error/panic.h"
#include "vexil-utils/hash_seeds.h"

namespace vexil {

namespace {

// Gives every Series column of `frame` room for `additional` more chunks, so that appending one chunk per
// stacked frame never regrows the chunk lists: stacking stays linear in the number of frames.
void reserve_chunk_room(DataFrame& frame, size_t additional) {
  for (auto& c : frame.columns_layout_mut()) {
    // Only columns already held as a Series are touched; the others are left in their present
    // form.
    if (c.is_series()) series_reserve_chunks(c.into_materialized_series(), additional);
  }
}

std::string join_names(const std::vector<SchemaEntry<DataType>>& entries) {
  std::string out;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (i) out += ", ";
    out += entries[i].name.view();
  }
  return out;
}

}  // namespace

namespace {

// What a failed stack needs to put one target column back exactly. A non-empty Series column is restored by
// dropping the chunks the append added (keeping a second handle would make the append copy the whole chunk
// list, and stacking many frames quadratic); any other column is kept as a cheap copy.
struct ColumnUndo {
  // When set, it is the whole restore and the two fields below are unused.
  std::optional<Column> copy;
  size_t n_chunks = 0;
  uint32_t flags = 0;
};

ColumnUndo undo_point(const Column& c) {
  const Series* s = c.as_series_column();
  // Dropping added chunks works only if the append leaves the old ones in place, so an empty
  // Series is restored from a copy instead.
  if (s == nullptr || s->len() == 0) return ColumnUndo{c, 0, 0};
  return ColumnUndo{std::nullopt, s->n_chunks(), s->flags()};
}

void roll_back(Column& c, ColumnUndo& undo) {
  if (undo.copy) {
    c = std::move(*undo.copy);
    return;
  }
  Series& s = c.into_materialized_series();
  ChunkVec& chunks = series_chunks_mut(s);
  // The length is recomputed after the resize because it follows from the chunks that remain, and
  // the saved flags go in last so that they are the final word.
  chunks.resize(undo.n_chunks);
  series_recompute_length(s);
  s.set_flags(undo.flags);
}

}  // namespace

Status frame_vstack(DataFrame& target, const DataFrame& other) {
  if (target.width() != other.width()) {
    // A target without columns takes over the other frame's columns and height, whatever its own
    // height was. Names and types change here, hence `columns_mut` and not the layout-only access
    // used below.
    if (target.width() != 0) {
      return EngineError::shape_mismatch("unable to append to a DataFrame of width {} with a DataFrame of width {}",
                                         target.width(), other.width());
    }
    target.columns_mut() = other.columns();
    target.set_height(other.height());
    return {};
  }
  const auto& theirs = other.columns();
  // All names are checked before any column changes.
  for (size_t i = 0; i < theirs.size(); ++i) {
    const auto a = target.columns()[i].name();
    const auto b = theirs[i].name();
    if (a != b) {
      return EngineError::shape_mismatch("unable to vstack, column names don't match: {} and {}", debug_str(a),
                                         debug_str(b));
    }
  }
  // Appending changes no name or type, so the schema cache stays valid.
  auto& mine = target.columns_layout_mut();
  std::vector<ColumnUndo> undo;
  undo.reserve(mine.size());
  for (size_t i = 0; i < mine.size(); ++i) {
    // Taken before the next line asks for a Series, so a compact column can be put back in the
    // form it had.
    undo.push_back(undo_point(mine[i]));
    Series& s = mine[i].into_materialized_series();
    auto st = series_append(s, theirs[i].materialized_series());
    if (!st) {
      // A failed stack leaves the target as it was, so callers may keep using it.
      const std::string name(mine[i].name());
      // Column i is included because its append may have stopped partway; the columns after it
      // were not reached. The name is copied beforehand since the rollback can replace the column
      // it is read from.
      for (size_t j = 0; j <= i; ++j) roll_back(mine[j], undo[j]);
      return std::move(st).error().add_context(fmt::format("failed to vstack column '{}'", name));
    }
  }
  // Raised only after every column has grown, so a failure above leaves the old height standing.
  target.set_height(target.height() + other.height());
  return {};
}

EngineError vstack_width_mismatch_error(const DataFrame& left, const DataFrame& right) {
  auto [left_only, right_only] = schema_field_differences(*left.schema(), *right.schema());
  return EngineError::schema_mismatch(
      "unable to vstack, dataframes have different widths ({} != {}).\nOne dataframe has additional columns: "
      "[{}].\nOther dataframe has additional columns: [{}].",
      left.width(), right.width(), join_names(left_only), join_names(right_only));
}

Result<DataFrame> accumulate_frames_vertical(std::vector<DataFrame> frames) {
  VEXIL_ENSURE(!frames.empty(), NoData, "no frames to stack vertically");
  const size_t additional = frames.size();
  DataFrame acc = std::move(frames[0]);
  reserve_chunk_room(acc, additional);
  for (size_t i = 1; i < frames.size(); ++i) {
    // Checked before `frame_vstack`, which would let a first frame without columns adopt the next
    // one's columns; here that is a width mismatch error.
    if (frames[i].width() != acc.width()) return vstack_width_mismatch_error(acc, frames[i]);
    VEXIL_TRY(frame_vstack(acc, frames[i]));
    // Drops this frame's handles at once, so that the inputs are not all held until the last
    // append.
    frames[i] = DataFrame();
  }
  return acc;
}

namespace {

DataFrame accumulate_unchecked(std::vector<DataFrame>& frames) {
  const size_t additional = frames.size();
  DataFrame acc = std::move(frames[0]);
  reserve_chunk_room(acc, additional);
  for (size_t i = 1; i < frames.size(); ++i) {
    // The unchecked append pairs only as many columns as both sides have, so differing widths must
    // be stopped here.
    if (frames[i].width() != acc.width()) panic(vstack_width_mismatch_error(acc, frames[i]).display());
    frame_vstack_owned_unchecked(acc, std::move(frames[i]));
  }
  return acc;
}

}  // namespace

DataFrame accumulate_frames_vertical_unchecked(std::vector<DataFrame> frames) {
  VEXIL_ASSERT(!frames.empty(), "called `Option::unwrap()` on a `None` value");
  return accumulate_unchecked(frames);
}

std::optional<DataFrame> accumulate_frames_vertical_optional(std::vector<DataFrame> frames) {
  if (frames.empty()) return std::nullopt;
  return accumulate_unchecked(frames);
}

Result<DataFrame> concat_frames_vertical(std::span<const DataFrame> frames) {
  VEXIL_ENSURE(!frames.empty(), NoData, "no frames to concatenate vertically");
  // The inputs are borrowed, so stacking works on a copy of the first frame. There is no separate
  // width check: a first frame without columns takes on the second one's columns.
  DataFrame acc = frames[0];
  reserve_chunk_room(acc, frames.size());
  for (size_t i = 1; i < frames.size(); ++i) VEXIL_TRY(frame_vstack(acc, frames[i]));
  return acc;
}

void frame_vstack_owned_unchecked(DataFrame& frame, DataFrame other) {
  // Read before the columns are moved out of `other`.
  const size_t grow = other.height();
  auto theirs = std::move(other).take_columns();
  auto& mine = frame.columns_mut();
  // Columns pair up by position and names are not compared, so callers must pass frames of equal
  // width and column order. A failed append panics with no rollback.
  const size_t n = std::min(mine.size(), theirs.size());
  for (size_t i = 0; i < n; ++i) {
    Series& s = mine[i].into_materialized_series();
    auto st = series_append_owned(s, std::move(theirs[i]).take_materialized_series());
    if (!st) panic(fmt::format("should not fail: {}", st.error().display()));
  }
  frame.set_height(frame.height() + grow);
}

Status check_hstack_column(const Column& column, absl::flat_hash_set<NameStr, SeededHash>& names, size_t height,
                           bool target_is_empty) {
  if (!target_is_empty && column.len() != height) {
    return EngineError::shape_mismatch("unable to hstack Series of length {} and DataFrame of height {}",
                                       column.len(), height);
  }
  // The insert is also the record: calling this for one column after another with the same set
  // catches duplicates among the new columns as well as against the target. A column of the wrong
  // length is refused before its name is recorded.
  if (!names.insert(NameStr(column.name())).second) {
    return EngineError::duplicate("unable to hstack, column with name {} already exists", debug_str(column.name()));
  }
  return {};
}

Result<DataFrame> frame_concat_horizontal(std::span<const DataFrame> frames, bool check_duplicates) {
  VEXIL_ENSURE(!frames.empty(), ComputeError, "cannot concat empty dataframes");
  size_t out_height = 0;
  for (const auto& f : frames) out_height = std::max(out_height, f.height());
  std::vector<DataFrame> padded;
  bool differ = false;
  for (const auto& f : frames) differ |= f.height() != out_height;
  // Shorter frames are padded with nulls to the tallest height; when all heights agree, this
  // copying is skipped.
  if (differ) {
    padded.reserve(frames.size());
    for (const auto& f : frames) {
      DataFrame c = f;
      if (c.height() < out_height) {
        for (auto& col : c.columns_mut()) {
          // The padding is measured from the frame's old height, so `set_height` must wait until
          // the loop ends. Frames of 3 and 5 rows add 2 nulls to each column of the first.
          auto ext = column_extend_constant(col, AnyValue::null(), out_height - c.height());
          if (!ext) panic(fmt::format("internal error: padding a column failed: {}", ext.error().display()));
          col = std::move(*ext);
        }
        c.set_height(out_height);
      }
      padded.push_back(std::move(c));
    }
    // The span now points into `padded`, which is declared outside this block so that it outlives
    // the loops below.
    frames = padded;
  }
  DataFrame result = frames[0];
  const size_t height = result.height();
  // Heights are equal by now, so a height of zero here means that no frame has rows.
  const bool target_is_empty = result.height() == 0 || result.width() == 0;
  absl::flat_hash_set<NameStr, SeededHash> names(check_duplicates ? result.width() : 0, SeededHash());
  if (check_duplicates) {
    for (const auto& c : result.columns()) names.insert(NameStr(c.name()));
  }
  for (size_t i = 1; i < frames.size(); ++i) {
    if (check_duplicates) {
      // All columns of a frame are checked before any is attached. An error drops only `result`, a
      // copy, and leaves the caller's frames as they were.
      for (const auto& c : frames[i].columns()) VEXIL_TRY(check_hstack_column(c, names, height, target_is_empty));
    }
    frame_hstack_unchecked(result, frames[i].columns());
  }
  return result;
}

}  // namespace vexil
