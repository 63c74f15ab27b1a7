/// Chunk layout of a DataFrame: the mismatch test, rechunking, chunk counts, capacity upkeep, the chunk walk
/// and the split into one frame per chunk position.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "vexil-core/datatypes/arrow_convert.h"
#include "vexil-core/frame/frame.h"
#include "vexil-error/result.h"

namespace vexil {

/// Returns true when the columns' chunk boundaries differ: Series columns with different chunk counts, a
/// first column with more chunks than rows, or a later column whose chunk lengths leave the first column's.
/// Compact columns are looked at as their full Series (their caches fill). None of the layout operations
/// changes a value, name, type or the height, so none empties the schema cache.
bool frame_should_rechunk(const DataFrame& frame);

/// Rechunks every column on the WorkerPool (one task per column) when some column has 2 or more chunks. A
/// Partitioned column counts as one chunk, a Scalar column too unless its cache holds a multi-chunk Series.
void frame_rechunk_parallel(DataFrame& frame);
/// `frame_rechunk_parallel` that looks at the stop flag before every column and, in a column of
/// numbers, dates and times, Booleans, texts or bytes, between blocks of rows; fails with the
/// interrupted error once the call is asked to stop, leaving `frame` as it was.
Status frame_rechunk_until_stopped(DataFrame& frame);
/// Brings every column with two or more chunks to one, in place, on the calling thread (a Scalar
/// column counts by the Series in its cache, when it has one).
void frame_as_single_chunk(DataFrame& frame);
/// Runs `frame_rechunk_parallel` when `frame_should_rechunk` holds.
void frame_align_chunks_parallel(DataFrame& frame);
/// Rechunks every Series column in column order when `frame_should_rechunk` holds (compact columns stay).
void frame_align_chunks(DataFrame& frame);
/// Rechunks every Series column, without a test.
void frame_rechunk_series_columns(DataFrame& frame);

/// Returns the chunk count of the first Series column; without one, 1 for a frame with columns, else 0.
size_t frame_n_chunks(const DataFrame& frame);

/// Makes every Series column exclusive and releases its spare capacity.
void frame_shrink_to_fit(DataFrame& frame);
/// Compacts the String and Binary Series columns whose buffers waste enough bytes (`series_compact_views`). The
/// executors that gather rows call it on their output once their inputs are released.
void frame_compact_views(DataFrame& frame);
/// Makes every Series column exclusive and reserves room for `additional` more chunks in its chunk list.
void frame_reserve_chunks(DataFrame& frame, size_t additional);

/// A walk over a frame's chunks, one set of arrays (chunk i of every column) per step, under one shared Arrow
/// schema of the columns. It borrows the frame (and the caches of its compact columns): the frame must
/// outlive the walk and stay unchanged.
class FrameChunkWalk {
 public:
  /// Returns the shared Arrow schema, one field per column in column order.
  const std::shared_ptr<const ArrowSchema>& schema() const { return schema_; }
  /// Returns chunk i of every column for the next i, or nothing once a column's chunks are exhausted (a
  /// frame without columns yields nothing).
  std::optional<std::vector<const arrow::Array*>> next();

 private:
  friend FrameChunkWalk frame_physical_chunks(const DataFrame& frame);
  std::shared_ptr<const ArrowSchema> schema_;
  std::vector<const ChunkVec*> chunks_;
  size_t position_ = 0;
};

/// Sets up the chunk walk of `frame` (compact columns are materialised for it).
FrameChunkWalk frame_physical_chunks(const DataFrame& frame);

/// Aligns the frame's layout in place, then returns one frame per chunk position in order. Each piece shares
/// its chunk's buffers; a one-row piece becomes a Scalar column. A frame without columns gives no frames.
std::vector<DataFrame> frame_split_chunks(DataFrame& frame);

}  // namespace vexil
