/// Type-independent operations on a column's chunk list: counting, row lookup, slicing, merging, validity.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "vexil-arrow/bitmap/bitmap.h"
#include "vexil-core/chunked_array/chunked_array.h"
#include "vexil-error/result.h"

namespace vexil {

/// The row and null totals of a chunk list.
struct ChunkCounts {
  size_t length = 0;
  size_t null_count = 0;
};

/// Sums lengths and null counts; ComputeError with kMaxLengthText past kMaxColumnLength.
Result<ChunkCounts> count_chunks(const ChunkVec& chunks);
/// As `count_chunks`, panicking with kMaxLengthText past the limit.
ChunkCounts count_chunks_or_panic(const ChunkVec& chunks);

/// Resolves row `index` of a column of `length` rows: from the back when index > length / 2, skipping
/// empty chunks. Past the end, the chunk number is out of range (a wrapped "one before the first" from the
/// back is reported as `chunks.size()`).
ChunkedIndex locate_row(const ChunkVec& chunks, size_t length, size_t index);

/// Returns true when the row at `at` is null (the caller guarantees `at` lies inside a chunk).
bool chunks_is_null_at(const ChunkVec& chunks, ChunkedIndex at);

/// One chunk's bits for the set-bit searches: `bits` null means every bit of the `len` rows is set.
struct ChunkBits {
  const arrow::Bitmap* bits = nullptr;
  size_t len = 0;
};
/// Returns the first row whose bit is set across the chunks, in order.
std::optional<size_t> first_bit_position(std::span<const ChunkBits> chunks);
/// Returns the last row whose bit is set; `total` is the sum of the chunk lengths.
std::optional<size_t> last_bit_position(std::span<const ChunkBits> chunks, size_t total);
/// The set-bit searches over the chunks' validities: the first and last valid rows.
std::optional<size_t> first_valid_position(const ChunkVec& chunks);
std::optional<size_t> last_valid_position(const ChunkVec& chunks, size_t total);

/// Concatenates every chunk into one new array (an error for an empty list).
Result<arrow::ArrayRef> concat_chunks(const ChunkVec& chunks);

/// Returns clones narrowed to rows [offset, offset + length) clipped to `total`, with the row count kept. A
/// result without pieces holds one empty piece of the first chunk's type.
std::pair<ChunkVec, size_t> slice_chunks(const ChunkVec& chunks, size_t offset, size_t length, size_t total);
/// Splits at `offset` (negative counts from the end; both saturate at the ends). An offset on a chunk
/// boundary leaves an empty head of the next chunk on the left; an empty side holds one empty piece.
std::pair<ChunkVec, ChunkVec> split_chunks_at(const ChunkVec& chunks, int64_t offset, size_t total);

/// Returns one validity over all rows: the single chunk's (shared), or a merged one; none without nulls.
std::optional<arrow::Bitmap> chunks_merged_validity(const ChunkVec& chunks, size_t length, size_t null_count);

/// Returns one BooleanArray per chunk: true where the row is null (`nulls`) or valid (`!nulls`).
ChunkVec chunks_null_mask(const ChunkVec& chunks, bool nulls);

/// Replaces each chunk's validity by its AND with the validity of `other[i]` (same lengths, same count).
void chunks_merge_validities(ChunkVec& chunks, const ChunkVec& other);

/// Returns the (signed offset, length) window clipped to [0, total): (start, length).
std::pair<size_t, size_t> clip_slice(int64_t offset, size_t length, size_t total);

}  // namespace vexil
