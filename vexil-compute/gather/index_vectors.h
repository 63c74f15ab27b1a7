/// One-pass vector builders that column operations run before their real work: forward-fill positions, (bytes,
/// row) pairs of encoded rows, the byte slices of view rows, per-chunk gathers and per-row sums of two bit runs.
/// Each reserves its output once, runs on the calling thread and never fails on valid input.
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "vexil-arrow/array/array.h"
#include "vexil-arrow/array/binview/binview.h"
#include "vexil-arrow/array/primitive/primitive.h"
#include "vexil-arrow/bitmap/bitmap.h"
#include "vexil-arrow/vec/vec.h"

namespace vexil::compute {

/// Bytes of one row, borrowed from the buffer they were read from.
using RowBytes = std::span<const uint8_t>;

/// Positions a forward fill gathers from, one per bit of `validity`: a valid row gives its own position and
/// becomes `last_valid`; a null row gives `last_valid`. The state carries over between calls (chunks of one
/// column); starting at 0, the nulls before the first valid row point at row 0.
arrow::Vec<uint32_t> fill_forward_indices(const arrow::Bitmap& validity, uint32_t& last_valid);

/// As `fill_forward_indices`, filling at most `limit` nulls after each valid row (`filled` counts them and is
/// reset by the next valid row); a null beyond the limit gives its own position, so it stays null.
arrow::Vec<uint32_t> fill_forward_indices_limited(const arrow::Bitmap& validity, uint32_t& last_valid,
                                                  uint32_t& filled, uint32_t limit);

/// Pairs (bytes of row k, base + k) for the rows k of [start, end) of encoded rows: row k is
/// values[offsets[k] .. offsets[k + 1]]. The caller guarantees end < offsets.size() and offsets within values.
std::vector<std::pair<RowBytes, uint32_t>> encoded_row_pairs(std::span<const uint8_t> values,
                                                             std::span<const uint64_t> offsets, size_t start,
                                                             size_t end, uint32_t base);

/// Pairs (base + k, values[o_k .. o_(k+1)]) for a run of end offsets o_1, o_2, ... whose row 0 starts at
/// `first_offset` (the offset just before the run): one pair per offset of the run.
template <class O>
std::vector<std::pair<uint32_t, RowBytes>> indexed_rows_from_offsets(std::span<const O> offsets, O first_offset,
                                                                     std::span<const uint8_t> values, uint32_t base);

/// The bytes of rows [start, end) of a view array (validity not consulted: a null row gives whatever its View
/// describes). The caller guarantees start <= end <= len.
template <class K>
std::vector<RowBytes> view_value_slices(const arrow::BinaryViewArrayGeneric<K>& array, size_t start, size_t end);

/// `gather_by_index` of every chunk, in order, with the same indices.
std::vector<arrow::ArrayRef> gather_each_chunk(std::span<const arrow::ArrayRef> chunks,
                                               const arrow::PrimitiveArray<uint32_t>& indices);

/// Per-row sums (0, 1 or 2) of two bit runs read in step, as long as the shorter one.
arrow::Vec<uint32_t> bit_pair_sums(const arrow::Bitmap& a, const arrow::Bitmap& b);

extern template std::vector<std::pair<uint32_t, RowBytes>> indexed_rows_from_offsets<int32_t>(
    std::span<const int32_t>, int32_t, std::span<const uint8_t>, uint32_t);
extern template std::vector<std::pair<uint32_t, RowBytes>> indexed_rows_from_offsets<int64_t>(
    std::span<const int64_t>, int64_t, std::span<const uint8_t>, uint32_t);
extern template std::vector<std::pair<uint32_t, RowBytes>> indexed_rows_from_offsets<uint64_t>(
    std::span<const uint64_t>, uint64_t, std::span<const uint8_t>, uint32_t);
extern template std::vector<RowBytes> view_value_slices(const arrow::BinaryViewArrayGeneric<arrow::BytesKind>&,
                                                        size_t, size_t);
extern template std::vector<RowBytes> view_value_slices(const arrow::BinaryViewArrayGeneric<arrow::TextKind>&,
                                                        size_t, size_t);

}  // namespace vexil::compute
