/// The read core's strategies: row groups in order (columns in parallel or not), row groups in
/// parallel, and the index-only read; the mask-timing setting and the row-group range of a slice.
#include "vexil-io/parquet/read/read_core.h"

#include <cstdio>
#include <limits>

#include "vexil-error/env.h"
#include "vexil-error/macros.h"
#include "vexil-io/parquet/read/row_group.h"
#include "vexil-utils/diagnostics.h"
#include "vexil-utils/env_switches.h"
#include "vexil-utils/interrupt.h"
#include "vexil-utils/worker_pool.h"

namespace vexil::io {

namespace {

using parquet::RowGroupMetadata;
using parquet::RowRange;

// A row group's share of the slice: (offset within the group, length).
std::pair<uint64_t, uint64_t> slice_for_row_group(uint64_t pos, uint64_t n, RowSlice slice) {
  const uint64_t slice_end = slice.second > std::numeric_limits<uint64_t>::max() - slice.first
                                 ? std::numeric_limits<uint64_t>::max()
                                 : slice.first + slice.second;
  if (pos >= slice_end || pos + n <= slice.first) return {0, 0};
  const uint64_t offset = slice.first > pos ? slice.first - pos : 0;
  const uint64_t tail = pos + n > slice_end ? pos + n - slice_end : 0;
  return {offset, n - offset - tail};
}

uint64_t rows_before(const std::vector<RowGroupMetadata>& groups, size_t start) {
  uint64_t pos = 0;
  // Saturating: a footer's counts are outside input, and a wrapped sum would misplace slices.
  for (size_t i = 0; i < start && i < groups.size(); ++i) {
    pos = groups[i].num_rows() > std::numeric_limits<uint64_t>::max() - pos ? std::numeric_limits<uint64_t>::max()
                                                                               : pos + groups[i].num_rows();
  }
  return pos;
}

// Checked 32-bit addition of a row count; the read counts rows in RowIdx.
bool add_rows(uint32_t& counter, uint64_t rows) {
  const uint64_t sum = uint64_t{counter} + rows;
  if (sum > std::numeric_limits<uint32_t>::max()) return false;
  counter = static_cast<uint32_t>(sum);
  return true;
}

// Runs `task(i)` for i in [0, n) on the WorkerPool; the first error in index order wins.
template <class T, class F>
Result<std::vector<T>> run_tasks(size_t n, F&& task) {
  std::vector<std::optional<Result<T>>> slots(n);
  worker_pool().install([&] { worker_pool().parallel_for_each(n, [&](size_t i) { slots[i].emplace(task(i)); }); });
  std::vector<T> out;
  out.reserve(n);
  for (auto& s : slots) {
    if (!*s) return std::move(*s).error();
    out.push_back(std::move(**s));
  }
  return out;
}

// The columns of one row group under a range filter, one after another or in parallel.
Result<std::vector<Column>> read_columns(const ParquetReadInputs& in, const RowGroupMetadata& md,
                                         const SortingMap& sorting, uint64_t offset, uint64_t length, bool parallel) {
  const std::optional<parquet::RowFilter> filter = parquet::RowFilter(RowRange{offset, offset + length});
  auto read_one = [&](size_t k) -> Result<Column> {
    // One column chunk of one row group is the unit a stop waits for.
    VEXIL_TRY(check_interrupt());
    return read_projected_column(in.projection[k], md, filter, *in.schema, *in.store, sorting, length);
  };
  if (parallel && in.projection.size() > 1) return run_tasks<Column>(in.projection.size(), read_one);
  std::vector<Column> cols;
  cols.reserve(in.projection.size());
  for (size_t k = 0; k < in.projection.size(); ++k) {
    VEXIL_ASSIGN_OR_RETURN(Column c, read_one(k));
    cols.push_back(std::move(c));
  }
  return cols;
}

// Builds the frame of one row group's slice: columns, row index, hive columns. The predicate is
// never present here (see read_parquet_core).
Result<DataFrame> row_group_frame(const ParquetReadInputs& in, const RowGroupMetadata& md, uint64_t offset,
                                  uint64_t length, uint64_t row_index_first, bool parallel_columns) {
  const SortingMap sorting = sorting_map_for_row_group(md);
  VEXIL_ASSIGN_OR_RETURN(std::vector<Column> cols, read_columns(in, md, sorting, offset, length, parallel_columns));
  DataFrame frame(static_cast<size_t>(length), std::move(cols));
  if (in.row_index) VEXIL_TRY(frame_add_row_index(frame, in.row_index->name, row_index_first));
  VEXIL_TRY(materialize_hive_columns(frame, *in.schema, in.hive_columns, static_cast<size_t>(length)));
  return frame;
}

// The row index of the slice's rows alone. The slice is cut to the rows of the row groups in
// range, so "every row" never stands for 2^64 of them.
Result<std::vector<DataFrame>> read_index_only(const ParquetReadInputs& in, size_t start, size_t end,
                                               RowSlice slice) {
  if (slice.first > std::numeric_limits<uint32_t>::max()) return row_count_overflow_error();
  const auto& groups = in.metadata->row_groups;
  const uint64_t first = rows_before(groups, start);
  uint64_t rows = 0;
  for (size_t i = start; i < end; ++i) {
    if (groups[i].num_rows() > std::numeric_limits<uint64_t>::max() - first - rows) return row_count_overflow_error();
    rows += groups[i].num_rows();
  }
  const auto [offset, length] = slice_for_row_group(first, rows, slice);
  DataFrame frame(static_cast<size_t>(length), {});
  VEXIL_TRY(frame_add_row_index(frame, in.row_index->name, uint64_t{in.row_index->offset} + first + offset));
  std::vector<DataFrame> out;
  out.push_back(std::move(frame));
  return out;
}

Result<std::vector<DataFrame>> read_groups_in_order(const ParquetReadInputs& in, uint32_t& row_counter,
                                                    size_t start, size_t end, RowSlice slice) {
  const auto& groups = in.metadata->row_groups;
  const uint64_t slice_end = slice.second > std::numeric_limits<uint64_t>::max() - slice.first
                                 ? std::numeric_limits<uint64_t>::max()
                                 : slice.first + slice.second;
  std::vector<DataFrame> out;
  out.reserve(end - start);
  uint64_t pos = rows_before(groups, start);
  for (size_t i = start; i < end; ++i) {
    const RowGroupMetadata& md = groups[i];
    const auto [offset, length] = slice_for_row_group(pos, md.num_rows(), slice);
    pos += md.num_rows();
    if (in.use_statistics) {
      VEXIL_ASSIGN_OR_RETURN(bool read, row_group_should_read(in.predicate.get(), md, *in.schema));
      if (!read) {
        row_counter = static_cast<uint32_t>(row_counter + length);
        continue;
      }
    }
    const uint64_t first = uint64_t{in.row_index ? in.row_index->offset : 0} + row_counter + offset;
    VEXIL_ASSIGN_OR_RETURN(DataFrame frame, row_group_frame(in, md, offset, length, first,
                                                            in.mode == ParquetParallelMode::Columns));
    if (!add_rows(row_counter, md.num_rows())) return row_count_overflow_error();
    out.push_back(std::move(frame));
    if (row_counter >= slice_end) break;
  }
  return out;
}

Result<std::vector<DataFrame>> read_groups_in_parallel(const ParquetReadInputs& in, uint32_t& row_counter,
                                                       size_t start, size_t end, RowSlice slice) {
  struct Planned {
    size_t group;
    uint64_t offset;
    uint64_t length;
    uint32_t first_row;
  };
  const auto& groups = in.metadata->row_groups;
  // Planning on the calling thread: the running row number must fit RowIdx before anything is read.
  const uint64_t before = rows_before(groups, start);
  if (before > std::numeric_limits<uint32_t>::max()) return row_count_overflow_error();
  uint32_t r = static_cast<uint32_t>(before);
  uint64_t pos = before;
  std::vector<Planned> planned;
  for (size_t i = start; i < end; ++i) {
    const uint64_t n = groups[i].num_rows();
    const auto [offset, length] = slice_for_row_group(pos, n, slice);
    pos += n;
    const uint32_t first = r;
    if (!add_rows(r, n)) return row_count_overflow_error();
    row_counter = static_cast<uint32_t>(row_counter + length);
    if (length > 0) planned.push_back({i, offset, length, first});
  }
  VEXIL_ASSIGN_OR_RETURN(std::vector<std::optional<DataFrame>> frames,
                         run_tasks<std::optional<DataFrame>>(planned.size(), [&](size_t k) -> Result<std::optional<DataFrame>> {
                           const Planned& p = planned[k];
                           const RowGroupMetadata& md = groups[p.group];
                           if (in.use_statistics) {
                             VEXIL_ASSIGN_OR_RETURN(bool read, row_group_should_read(in.predicate.get(), md, *in.schema));
                             if (!read) return std::optional<DataFrame>();
                           }
                           const uint64_t first = uint64_t{p.first_row} + (in.row_index ? in.row_index->offset : 0) + p.offset;
                           VEXIL_ASSIGN_OR_RETURN(DataFrame f, row_group_frame(in, md, p.offset, p.length, first, false));
                           return std::optional<DataFrame>(std::move(f));
                         }));
  std::vector<DataFrame> out;
  out.reserve(frames.size());
  for (auto& f : frames) {
    if (f) out.push_back(std::move(*f));
  }
  return out;
}

}  // namespace

std::string_view parallel_mode_name(ParquetParallelMode mode) {
  static constexpr std::string_view kNames[] = {"None", "Columns", "RowGroups", "Prefiltered", "Auto"};
  return kNames[static_cast<size_t>(mode)];
}

Result<MaskTiming> read_mask_timing() {
  const std::optional<std::string> v = env_text("VEXIL_PQ_PREFILTERED_MASK");
  if (!v || *v == "auto") return MaskTiming::Auto;
  if (*v == "pre") return MaskTiming::Pre;
  if (*v == "post") return MaskTiming::Post;
  return EngineError::compute("Invalid `VEXIL_PQ_PREFILTERED_MASK` value '{}'.", *v);
}

EngineError row_count_overflow_error() {
  return EngineError::compute(
      "Parquet file produces more than pow(2, 32) rows; consider compiling with vexil-bigidx feature (vexil-u64-idx "
      "package on python), or set 'streaming'");
}

std::pair<size_t, size_t> row_group_range_for_slice(size_t start, size_t end, RowSlice slice,
                                                    const std::vector<parquet::RowGroupMetadata>& row_groups) {
  const size_t stop = std::min(end, row_groups.size());
  uint64_t cum = rows_before(row_groups, start);
  size_t first = start;
  while (first < stop) {
    cum += row_groups[first].num_rows();
    if (cum >= slice.first) break;
    ++first;
  }
  size_t last = std::min(first + 1, stop);
  const uint64_t slice_end = slice.second > std::numeric_limits<uint64_t>::max() - slice.first
                                 ? std::numeric_limits<uint64_t>::max()
                                 : slice.first + slice.second;
  while (last < stop && cum < slice_end) {
    cum += row_groups[last].num_rows();
    ++last;
  }
  return {first, last};
}

Result<std::vector<DataFrame>> read_parquet_core(const ParquetReadInputs& in, uint32_t& row_counter,
                                                 size_t row_group_start, size_t row_group_end, RowSlice slice) {
  if (is_verbose_enabled()) {
    const std::string line = fmt::format("parquet scan with parallel = {}\n", parallel_mode_name(in.mode));
    write_diagnostic(line);
  }
  row_group_end = std::min(row_group_end, in.metadata->row_groups.size());
  row_group_start = std::min(row_group_start, row_group_end);
  if (in.projection.empty() && in.row_index) return read_index_only(in, row_group_start, row_group_end, slice);
  // Filtering inside the read (after decoding, or as a row mask under the prefiltered strategy)
  // comes with the scan predicates of a later stage.
  if (in.predicate) return EngineError::invalid_operation("predicates in Parquet scans are not built yet");
  switch (in.mode) {
    case ParquetParallelMode::RowGroups:
    case ParquetParallelMode::Prefiltered:
    case ParquetParallelMode::Auto:
      return read_groups_in_parallel(in, row_counter, row_group_start, row_group_end, slice);
    case ParquetParallelMode::None:
    case ParquetParallelMode::Columns:
      return read_groups_in_order(in, row_counter, row_group_start, row_group_end, slice);
  }
  VEXIL_UNREACHABLE();
}

}  // namespace vexil::io
