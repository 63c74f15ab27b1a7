/// Row-index utilities: the bounds check of checked gathers and the parallel scatter to positions.
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "vexil-error/result.h"

namespace vexil {

/// A row position within a column.
using RowIdx = uint32_t;

/// Returns the message "indices are out of bounds", built fresh under the error mode.
ErrString msg_indices_out_of_bounds();

/// Succeeds when every index is below `length`, else fails with OutOfBounds "indices are out of
/// bounds". One branch-free pass computing the maximum.
Status check_indices_in_bounds(std::span<const RowIdx> indices, RowIdx length);

/// Makes `out` hold n = pairs.size() values where out[pair.second] = pair.first for every pair,
/// scattering in parallel on the WorkerPool. The positions must be distinct and below n; a position
/// of n or more panics instead of writing outside `out`.
void place_at_positions(std::span<const std::pair<RowIdx, RowIdx>> pairs, std::vector<RowIdx>& out);

}  // namespace vexil
