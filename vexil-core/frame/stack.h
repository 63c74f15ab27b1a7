/// Frame stacking: vertical appends and accumulation of frames, horizontal concatenation.
#pragma once

#include <absl/container/flat_hash_set.h>

#include <optional>
#include <span>
#include <vector>

#include "vexil-core/frame/frame.h"
#include "vexil-utils/hash_seeds.h"

namespace vexil {

/// Appends the rows of `other` to `target` (same width, names position by position; a target without columns
/// takes other's columns). On failure `target` is left exactly as it was. Errors: ShapeMismatch "unable to
/// append to a DataFrame of width {} with a DataFrame of width {}", ShapeMismatch "unable to vstack, column
/// names don't match: {} and {}" (quoted), Context "failed to vstack column '{}'" around an append failure.
Status frame_vstack(DataFrame& target, const DataFrame& other);

/// Returns SchemaMismatch "unable to vstack, dataframes have different widths ({} != {}).\nOne dataframe has
/// additional columns: [{}].\nOther dataframe has additional columns: [{}]."
EngineError vstack_width_mismatch_error(const DataFrame& left, const DataFrame& right);

/// Stacks the frames into one, in order, reserving chunk room first (linear in the number of frames). An empty
/// list fails with NoData. Width differences give the error of `vstack_width_mismatch_error`.
Result<DataFrame> accumulate_frames_vertical(std::vector<DataFrame> frames);
/// The readers' name for `accumulate_frames_vertical`.
inline Result<DataFrame> accumulate_frames_vertically(std::vector<DataFrame> frames) {
  return accumulate_frames_vertical(std::move(frames));
}
/// Stacks frames that the caller guarantees share the first frame's columns; a width difference panics with
/// the width-mismatch text; an empty list panics.
DataFrame accumulate_frames_vertical_unchecked(std::vector<DataFrame> frames);
/// As the unchecked form; absent for an empty list.
std::optional<DataFrame> accumulate_frames_vertical_optional(std::vector<DataFrame> frames);
/// Stacks clones of the frames (inputs untouched); an empty list fails with NoData.
Result<DataFrame> concat_frames_vertical(std::span<const DataFrame> frames);

/// Checks one column joined onto a frame: unless `target_is_empty`, its length must be `height` (ShapeMismatch
/// "unable to hstack Series of length {} and DataFrame of height {}"); its name is added to `names`, and a name
/// already there fails with Duplicate "unable to hstack, column with name {} already exists" (quoted).
Status check_hstack_column(const Column& column, absl::flat_hash_set<NameStr, SeededHash>& names, size_t height,
                           bool target_is_empty);

/// Joins the frames' columns side by side; shorter frames are padded with nulls. ComputeError "cannot concat
/// empty dataframes" for no frames; with `check_duplicates`, Duplicate "unable to hstack, column with name {}
/// already exists" and ShapeMismatch "unable to hstack Series of length {} and DataFrame of height {}".
Result<DataFrame> frame_concat_horizontal(std::span<const DataFrame> frames, bool check_duplicates);

}  // namespace vexil
