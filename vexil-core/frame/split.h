/// Splitting frames into parts of about equal row counts for work on the WorkerPool, and even row ranges.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "vexil-core/frame/frame.h"

namespace vexil {

// Parts share the source's buffers. A chunk is "about the right size" when its length differs from the target
// size (rows / n, at least 1) by less than 100 rows.

/// Splits into `n` parts: n = 0, no rows or no columns give one copy of the frame; mismatched chunk layouts are
/// rechunked first (in place); then `frame_split_aligned`.
std::vector<DataFrame> frame_split_into_parts(DataFrame& frame, size_t n, bool strict);
/// Splits a frame of aligned chunks: its chunks when it has `n` of about the right size; else with `strict` (or
/// one chunk) exactly n parts cut at rows; else parts that follow the chunks (a chunk of at least 1.3 target
/// sizes is cut into target-sized parts). n = 0 is a broken precondition (panic).
std::vector<DataFrame> frame_split_aligned(const DataFrame& frame, size_t n, bool strict);
/// Returns exactly `n` parts: n - 1 of `chunk_size` rows (fewer when the rows run out) and the rest.
std::vector<DataFrame> frame_split_by_rows(const DataFrame& frame, size_t n, size_t chunk_size);
/// Returns `n` (offset, length) ranges over `len` rows, the last taking the remainder (n = 0 panics).
std::vector<std::pair<size_t, size_t>> even_split_offsets(size_t len, size_t n);
/// Cuts the frame into the `n` slices of `even_split_offsets`, made on the WorkerPool with `parallel`
/// (collected in offset order), else in order on this thread. The slices share the frame's buffers.
std::vector<DataFrame> frame_split_even(DataFrame frame, size_t n, bool parallel);

}  // namespace vexil
