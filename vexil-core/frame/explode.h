/// Explode of frames: the named List columns become their elements, the other columns repeat their rows.
#pragma once

#include <span>
#include <utility>
#include <vector>

#include "vexil-arrow/offset/offsets.h"
#include "vexil-core/frame/frame.h"

namespace vexil {

/// Explodes the named columns of `frame` together (see `frame_explode_columns`); a missing name is the
/// selection's ColumnNotFound.
Result<DataFrame> frame_explode(const DataFrame& frame, std::span<const NameStr> names);
/// Explodes `columns` (columns of `frame`): each becomes its element values in its place, every other column
/// repeats each row once per element (once for an empty or null list). InvalidOperation "no columns provided
/// in explode"; on a frame with rows a column that is no List gives "`explode` operation not supported for
/// dtype `{}`", a name twice ColumnNotFound, and columns whose rows hold different numbers of elements
/// ShapeMismatch "exploded columns must have matching element counts". The input frame is not changed.
Result<DataFrame> frame_explode_columns(const DataFrame& frame, std::vector<Column> columns);
/// Returns the exploded values of a List Series and its list offsets; another type is InvalidOperation
/// "`explode` operation not supported for dtype `{}`".
Result<std::pair<Series, arrow::OffsetsBuffer<int64_t>>> series_explode_with_offsets(const Series& s);

}  // namespace vexil
