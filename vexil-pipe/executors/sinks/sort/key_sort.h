/// The one sort the streaming sort uses (a whole frame by one of its columns), the settings read by
/// every out-of-core sort, and the small steps the sort sinks share.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "vexil-arrow/datatypes/datatype.h"
#include "vexil-core/chunked_array/ops/sort/sort_options.h"
#include "vexil-core/datatypes/schema.h"
#include "vexil-core/frame/frame.h"
#include "vexil-core/series/series.h"
#include "vexil-error/result.h"
#include "vexil-row/row.h"

namespace vexil::pipe {

/// An optional window (offset, length) of a sort's output.
using SortSlice = std::optional<std::pair<int64_t, uint64_t>>;

/// Bytes held before a sink hands its frames to the spill writer (32 MiB; exactly this does not spill).
inline constexpr uint64_t kSortSpillBatchBytes = 33'554'432;
/// Default of VEXIL_OOC_SORT_SPILL_SIZE (64 MiB).
inline constexpr uint64_t kDefaultSortSpillSize = 67'108'864;

/// The options of the first key: its `descending` and `nulls_last` (false when a list is empty), the
/// other fields copied.
SingleSortOptions single_sort_options_from(const SortMultipleOptions& options);

/// Sorts `frame` by its column at `key_index` (every column in one chunk first), then keeps `slice`
/// of the sorted rows. Errors of the sort are returned unchanged.
Result<DataFrame> sort_by_key_column(DataFrame frame, size_t key_index, SortSlice slice,
                                     const SingleSortOptions& options);

/// VEXIL_OOC_SORT_SPILL_SIZE, read anew at every call: the default when unset or not UTF-8;
/// one optional "+" then ASCII digits within 64 bits, else ComputeError "could not parse
/// 'VEXIL_OOC_SORT_SPILL_SIZE' env var".
Result<uint64_t> ooc_sort_spill_size_setting();

/// Whether VEXIL_OOC_SORT_PAR_PARTITION is set (to valid UTF-8, the empty text included).
bool ooc_sort_par_partition();

/// The row-encoding context of each sort key's type (the schema entry at each index), in key order.
std::vector<std::optional<row::RowEncodeContext>> sort_key_row_contexts(std::span<const size_t> indices,
                                                                       const Schema& schema);

/// The Arrow types of the physical forms of `dtypes`, in order (Date to Int32, Categorical to UInt32,
/// ...): what decoded key rows come back as.
std::vector<arrow::ArrowDataType> sort_key_arrow_types(std::span<const DataType> dtypes);

/// Whether the indices are pairwise distinct.
bool sort_indices_unique(std::span<const size_t> indices);

/// A duration as the streaming verbose lines show it: "1.5s", "12ms", "3.25µs", "830ns".
std::string duration_text(std::chrono::nanoseconds d);

/// Copies the long values of every text and bytes column (of `s`) into buffers of their own where
/// the buffers their views point into mostly hold other rows. Slices, gathers and splits of views
/// share their source's buffers, which the compaction of gathered columns leaves alone while the
/// source lives: a pivot or a spill part would keep every buffer of its source alive (and a spill
/// file would carry them all) for a few rows each.
void own_view_buffers(Series& s);
void own_view_buffers(DataFrame& frame);

/// The 16-byte views of every row of the frame's text and bytes view chunks, which the estimated
/// size (value bytes only) leaves out.
uint64_t frame_view_bytes(const DataFrame& frame);

/// The bytes the sort counts a frame as holding where memory is budgeted: its estimated size plus
/// its views. Short values live inside their views and so count twice; the sort errs on the side
/// of the budget.
uint64_t sort_frame_bytes(const DataFrame& frame);

}  // namespace vexil::pipe
