/// The read core's strategies: row groups in order (columns in parallel or not), row groups in
/// parallel, and the index-only read; the mask-timing setting and the row-group range of a slice.
#include "vexil-io/parquet/read/read_core.h"

#include <cstdio>
#include <limits>

#include "vexil-error/env.h"
#include "vexil-error/macros.h"
#include "vexil-arrow/array/boolean/boolean.h"
#include "vexil-arrow/bitmap/builder.h"
#include "vexil-arrow/bitmap/ops.h"
#include "vexil-core/frame/column/column_ops.h"
#include "vexil-core/frame/rows.h"
#include "vexil-core/series/downcast.h"
#include "vexil-io/parquet/read/row_group.h"
#include "vexil-io/predicates.h"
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

// The index of `md` among the file's row groups (every row group read is one of them) and their count.
std::pair<size_t, size_t> row_group_position(const ParquetReadInputs& in, const RowGroupMetadata& md) {
  const auto& groups = in.metadata->row_groups;
  VEXIL_ASSERT(&md >= groups.data() && &md < groups.data() + groups.size());
  return {static_cast<size_t>(&md - groups.data()), groups.size()};
}

// The columns of one row group under a range filter, one after another or in parallel.
Result<std::vector<Column>> read_columns(const ParquetReadInputs& in, const RowGroupMetadata& md,
                                         const SortingMap& sorting, uint64_t offset, uint64_t length, bool parallel) {
  const std::optional<parquet::RowFilter> filter = parquet::RowFilter(RowRange{offset, offset + length});
  auto read_one = [&](size_t k) -> Result<Column> {
    // One column chunk of one row group is the unit a stop waits for.
    VEXIL_TRY(check_interrupt());
    return read_projected_column(in.projection[k], md, row_group_position(in, md), filter, *in.schema, *in.store,
                                 sorting, length);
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

// Builds the frame of one row group's slice: columns, row index, hive columns, then the predicate.
Result<DataFrame> row_group_frame(const ParquetReadInputs& in, const RowGroupMetadata& md, uint64_t offset,
                                  uint64_t length, uint64_t row_index_first, bool parallel_columns,
                                  bool parallel_filter) {
  const SortingMap sorting = sorting_map_for_row_group(md);
  VEXIL_ASSIGN_OR_RETURN(std::vector<Column> cols, read_columns(in, md, sorting, offset, length, parallel_columns));
  DataFrame frame(static_cast<size_t>(length), std::move(cols));
  if (in.row_index) VEXIL_TRY(frame_add_row_index(frame, in.row_index->name, row_index_first));
  VEXIL_TRY(materialize_hive_columns(frame, *in.schema, in.hive_columns, static_cast<size_t>(length)));
  VEXIL_TRY(apply_predicate(frame, in.predicate.get(), parallel_filter));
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
      VEXIL_ASSIGN_OR_RETURN(bool read, row_group_should_read(in.predicate.get(), md, *in.schema, in.hive_columns));
      if (!read) {
        // By the rows visited, as a read group does: later row numbers stay file positions.
        if (!add_rows(row_counter, md.num_rows())) return row_count_overflow_error();
        if (row_counter >= slice_end) break;
        continue;
      }
    }
    const uint64_t first = uint64_t{in.row_index ? in.row_index->offset : 0} + row_counter + offset;
    VEXIL_ASSIGN_OR_RETURN(DataFrame frame, row_group_frame(in, md, offset, length, first,
                                                            in.mode == ParquetParallelMode::Columns, true));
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
                             VEXIL_ASSIGN_OR_RETURN(bool read, row_group_should_read(in.predicate.get(), md, *in.schema, in.hive_columns));
                             if (!read) return std::optional<DataFrame>();
                           }
                           const uint64_t first = uint64_t{p.first_row} + (in.row_index ? in.row_index->offset : 0) + p.offset;
                           VEXIL_ASSIGN_OR_RETURN(DataFrame f, row_group_frame(in, md, p.offset, p.length, first, false, false));
                           return std::optional<DataFrame>(std::move(f));
                         }));
  std::vector<DataFrame> out;
  out.reserve(frames.size());
  for (auto& f : frames) {
    if (f) out.push_back(std::move(*f));
  }
  return out;
}


// True for the nested Arrow types, whose decoders gain most from a pushed mask.
bool is_nested_arrow(const arrow::ArrowDataType& t) {
  using arrow::ArrowTypeTag;
  switch (t.tag()) {
    case ArrowTypeTag::List: case ArrowTypeTag::FixedSizeList: case ArrowTypeTag::LargeList:
    case ArrowTypeTag::Struct: case ArrowTypeTag::Map: case ArrowTypeTag::Dictionary:
    case ArrowTypeTag::Extension: case ArrowTypeTag::Union:
      return true;
    default:
      return false;
  }
}

// Switches between kept and dropped rows per row, capped at 1.
double prefilter_cost(const arrow::Bitmap& mask) {
  const uint64_t n = mask.len();
  if (n < 2) return 0.0;
  uint64_t edges = 0;
  bool prev = mask.get_bit_unchecked(0);
  for (uint64_t i = 1; i < n; ++i) {
    const bool b = mask.get_bit_unchecked(i);
    edges += b != prev;
    prev = b;
  }
  return std::min(1.0, double(edges) / double(n));
}

// The predicate's values as one mask: a null value drops its row.
Result<arrow::Bitmap> predicate_mask(const Series& values) {
  VEXIL_ASSIGN_OR_RETURN(const BooleanColumn* bits, series_as_boolean(values));
  arrow::BitmapBuilder out = arrow::BitmapBuilder::with_capacity(bits->len());
  for (const auto& chunk : bits->chunks()) {
    const auto& a = static_cast<const arrow::BooleanArray&>(*chunk);
    if (a.optional_validity() && a.optional_validity()->unset_bits() > 0) {
      out.extend_from_bitmap(arrow::bitmap_and(a.values(), *a.optional_validity()));
    } else {
      out.extend_from_bitmap(a.values());
    }
  }
  return std::move(out).freeze();
}

struct PrefilterShared {
  std::vector<size_t> live;
  std::vector<size_t> dead;
  std::vector<uint32_t> first_rows;
  MaskTiming timing = MaskTiming::Auto;
  parquet::ArrowFieldSchema projected;
};

Result<std::vector<Column>> read_columns_at(const ParquetReadInputs& in, const RowGroupMetadata& md,
                                            const SortingMap& sorting, const std::vector<size_t>& indices,
                                            const std::vector<std::optional<parquet::RowFilter>>& filters,
                                            uint64_t null_length) {
  auto read_one = [&](size_t k) {
    return read_projected_column(indices[k], md, row_group_position(in, md), filters[k], *in.schema, *in.store,
                                 sorting, null_length);
  };
  if (indices.size() > 1) return run_tasks<Column>(indices.size(), read_one);
  std::vector<Column> cols;
  for (size_t k = 0; k < indices.size(); ++k) {
    VEXIL_ASSIGN_OR_RETURN(Column c, read_one(k));
    cols.push_back(std::move(c));
  }
  return cols;
}

Result<std::optional<DataFrame>> read_prefiltered_row_group(const ParquetReadInputs& in, const PrefilterShared& sh,
                                                            size_t g, size_t start) {
  const RowGroupMetadata& md = in.metadata->row_groups[g];
  const uint64_t n = md.num_rows();
  if (in.use_statistics) {
    VEXIL_ASSIGN_OR_RETURN(bool read, row_group_should_read(in.predicate.get(), md, *in.schema, in.hive_columns));
    if (!read) return std::optional<DataFrame>();
  }
  const SortingMap sorting = sorting_map_for_row_group(md);
  VEXIL_ASSIGN_OR_RETURN(std::vector<Column> live,
                         read_columns_at(in, md, sorting, sh.live,
                                         std::vector<std::optional<parquet::RowFilter>>(sh.live.size()), n));
  DataFrame eval(static_cast<size_t>(n), live);
  // The predicate may read the row index, as it can on every other road.
  const uint64_t first_index = in.row_index ? uint64_t{in.row_index->offset} + sh.first_rows[g - start] : 0;
  if (in.row_index) VEXIL_TRY(frame_add_row_index(eval, in.row_index->name, first_index));
  VEXIL_TRY(materialize_hive_columns(eval, *in.schema, in.hive_columns, static_cast<size_t>(n)));
  VEXIL_ASSIGN_OR_RETURN(Series values, in.predicate->evaluate(eval));
  if (!values.dtype().is(DTag::Boolean)) {
    return EngineError::schema_mismatch(
        "filter predicates was not of type boolean: invalid series dtype: expected `Boolean`, got `{}` for series "
        "with name `{}`",
        values.dtype().display(), values.name().view());
  }
  VEXIL_ASSIGN_OR_RETURN(arrow::Bitmap mask, predicate_mask(values));
  if (mask.len() != n) {
    return EngineError::shape_mismatch("filter's length: {} differs from that of the series: {}", mask.len(), n);
  }
  const uint64_t kept = mask.set_bits();
  if (kept == 0) {
    if (is_verbose_enabled()) write_diagnostic("parquet filter mask found that row group can be skipped\n");
    return std::optional<DataFrame>();
  }
  const BooleanColumn keep = BooleanColumn::from_chunks(
      NameStr(""), [&] {
        ChunkVec c;
        c.push_back(std::make_unique<arrow::BooleanArray>(
            arrow::BooleanArray::new_unchecked(arrow::ArrowDataType::boolean(), mask, std::nullopt)));
        return c;
      }());
  DataFrame data(static_cast<size_t>(n), std::move(live));
  if (in.row_index) VEXIL_TRY(frame_add_row_index(data, in.row_index->name, first_index));
  VEXIL_ASSIGN_OR_RETURN(DataFrame filtered, frame_filter(data, keep));
  if (sh.dead.empty()) {
    VEXIL_TRY(materialize_hive_columns(filtered, *in.schema, in.hive_columns, static_cast<size_t>(kept)));
    return std::optional<DataFrame>(std::move(filtered));
  }
  const double cost = sh.timing == MaskTiming::Auto ? prefilter_cost(mask) : 0.0;
  std::vector<std::optional<parquet::RowFilter>> filters(sh.dead.size());
  std::vector<bool> post(sh.dead.size(), false);
  for (size_t k = 0; k < sh.dead.size(); ++k) {
    const auto& [name, field] = *(in.schema->begin() + static_cast<ptrdiff_t>(sh.dead[k]));
    bool pre = sh.timing == MaskTiming::Pre;
    if (sh.timing == MaskTiming::Auto) pre = is_nested_arrow(field.dtype) && cost <= 0.01;
    if (pre) {
      filters[k] = parquet::RowFilter(parquet::RowMask{mask});
    } else {
      post[k] = true;
    }
  }
  VEXIL_ASSIGN_OR_RETURN(std::vector<Column> dead, read_columns_at(in, md, sorting, sh.dead, filters, kept));
  for (size_t k = 0; k < dead.size(); ++k) {
    if (post[k]) {
      VEXIL_ASSIGN_OR_RETURN(dead[k], column_filter(dead[k], keep));
    }
  }
  std::vector<Column> out;
  out.reserve(filtered.width() + dead.size());
  std::vector<Column> rest = std::move(filtered).take_columns();
  auto it = rest.begin();
  if (in.row_index) out.push_back(std::move(*it++));
  std::vector<Column> live_rest(std::make_move_iterator(it), std::make_move_iterator(rest.end()));
  merge_by_schema_position(std::move(dead), std::move(live_rest), out, sh.projected);
  DataFrame frame(static_cast<size_t>(kept), std::move(out));
  VEXIL_TRY(materialize_hive_columns(frame, *in.schema, in.hive_columns, static_cast<size_t>(kept)));
  return std::optional<DataFrame>(std::move(frame));
}

Result<std::vector<DataFrame>> read_groups_prefiltered(const ParquetReadInputs& in, uint32_t& row_counter,
                                                       size_t start, size_t end, std::vector<NameStr> live_names) {
  constexpr uint64_t kMaxGroups = std::numeric_limits<uint32_t>::max();
  if (end > kMaxGroups) return EngineError::compute("Parquet file contains too many row groups (> {})", kMaxGroups);
  const auto& groups = in.metadata->row_groups;
  PrefilterShared sh;
  // Numbered by the rows visited from the counter, so a row index holds file positions.
  uint64_t visited = 0;
  for (size_t g = start; g < end; ++g) {
    const uint64_t first = uint64_t{row_counter} + visited;
    if (first > std::numeric_limits<uint32_t>::max()) return row_count_overflow_error();
    sh.first_rows.push_back(static_cast<uint32_t>(first));
    visited += groups[g].num_rows();
  }
  const size_t hive = in.hive_columns ? in.hive_columns->size() : 0;
  if (is_verbose_enabled()) {
    const size_t dead = in.projection.size() + hive > live_names.size() ? in.projection.size() + hive - live_names.size() : 0;
    write_diagnostic(fmt::format("parquet live columns = {}, dead columns = {}\n", live_names.size(), dead));
  }
  for (size_t i : in.projection) {
    VEXIL_ASSERT(i < in.schema->len());
    const auto& [name, field] = *(in.schema->begin() + static_cast<ptrdiff_t>(i));
    const bool is_live = std::find(live_names.begin(), live_names.end(), name) != live_names.end();
    (is_live ? sh.live : sh.dead).push_back(i);
    sh.projected.insert(name, field);
  }
  VEXIL_ASSIGN_OR_RETURN(sh.timing, read_mask_timing());
  VEXIL_ASSIGN_OR_RETURN(std::vector<std::optional<DataFrame>> frames,
                         run_tasks<std::optional<DataFrame>>(end - start, [&](size_t k) {
                           return read_prefiltered_row_group(in, sh, start + k, start);
                         }));
  if (!add_rows(row_counter, visited)) return row_count_overflow_error();
  std::vector<DataFrame> out;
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
  if (in.mode == ParquetParallelMode::Prefiltered && in.predicate) {
    std::vector<NameStr> live;
    in.predicate->add_live_columns(live);
    // The prefiltered path reads whole row groups: a slice that cuts one is read by the others.
    const auto& groups = in.metadata->row_groups;
    const uint64_t slice_end = slice.second > std::numeric_limits<uint64_t>::max() - slice.first
                                   ? std::numeric_limits<uint64_t>::max()
                                   : slice.first + slice.second;
    const bool whole = slice.first <= rows_before(groups, row_group_start) &&
                       slice_end >= rows_before(groups, row_group_end);
    if (!live.empty() && whole) {
      return read_groups_prefiltered(in, row_counter, row_group_start, row_group_end, std::move(live));
    }
  }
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
