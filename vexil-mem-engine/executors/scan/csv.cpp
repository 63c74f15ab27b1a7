/// The CSV scan: per-input and parallel reads, slices and row indexes across inputs, file-path column.
#include "vexil-mem-engine/executors/scan/csv.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "vexil-core/chunked_array/logical/categorical/string_cache.h"
#include "vexil-core/frame/column/column_ops.h"
#include "vexil-core/frame/column/scalar_column.h"
#include "vexil-core/frame/rows.h"
#include "vexil-core/frame/stack.h"
#include "vexil-error/macros.h"
#include "vexil-error/panic.h"
#include "vexil-io/csv/read/infer.h"
#include "vexil-io/csv/read/input_error.h"
#include "vexil-io/csv/read/row_count.h"
#include "vexil-io/csv/read/source_read.h"
#include "vexil-io/predicates.h"
#include "vexil-io/utils/scan_source.h"
#include "vexil-mem-engine/executors/scan/scan_filter.h"
#include "vexil-utils/diagnostics.h"
#include "vexil-utils/env_switches.h"
#include "vexil-utils/utf8_lossy.h"
#include "vexil-utils/worker_pool.h"

namespace vexil::mem {

namespace {

constexpr size_t kMaxBatch = 128;

uint64_t saturating_add(uint64_t a, uint64_t b) {
  return b > std::numeric_limits<uint64_t>::max() - a ? std::numeric_limits<uint64_t>::max() : a + b;
}

void verbose_line(const std::string& line) {
  // One call per line, so lines of concurrent readers never interleave.
  write_diagnostic(line);
}

/// Returns the engine form of the reader schema; the planner and `read_frame` guarantee one.
SchemaRef engine_reader_schema(const plan::FileInfo& info) {
  if (info.reader_schema) {
    if (const auto* s = std::get_if<SchemaRef>(&*info.reader_schema); s && *s) return *s;
    vexil::panic("assertion failed: the CSV reader schema must be in the engine Schema form");
  }
  VEXIL_ASSERT(info.schema != nullptr, "assertion failed: the CSV scan has no reader schema");
  return info.schema;
}

/// Makes every column one chunk, one task per column.
void rechunk_frame(DataFrame& frame) {
  auto& columns = frame.columns_mut();
  worker_pool().install([&] {
    worker_pool().parallel_for_each(columns.size(), [&](size_t i) { columns[i] = column_rechunk(columns[i]); });
  });
}

}  // namespace

/// Values derived at the start of each read.
struct CsvScanExecNode::ReadPlan {
  io::CsvReadOptions base;
  std::shared_ptr<const io::PushedPredicate> predicate;
  std::optional<plan::RowIndex> row_index;
  /// File rows to skip before the first kept row (a non-negative slice offset).
  uint64_t skip = 0;
  /// Rows to read from the start of the inputs (skip + slice length), when limited.
  std::optional<uint64_t> limit;
  /// A slice counted from the end: applied to all rows read, before the predicate.
  std::optional<std::pair<int64_t, uint64_t>> tail_slice;
  bool run_async = false;
};

Result<DataFrame> CsvScanExecNode::execute(expr::RunState&) { return csv_scan_read(); }

Result<DataFrame> CsvScanExecNode::csv_scan_read() const {
  SchemaRef reader_schema = engine_reader_schema(file_info_);
  if (sources_.empty()) return frame_empty_from_schema(*reader_schema);

  ReadPlan plan;
  plan.base = options_;
  plan.base.schema = reader_schema;
  plan.base.columns = nullptr;
  if (file_options_.with_columns && !file_options_.with_columns->empty()) {
    auto cols = std::make_shared<std::vector<std::string>>();
    cols->reserve(file_options_.with_columns->size());
    for (const NameStr& n : *file_options_.with_columns) cols->emplace_back(n.view());
    plan.base.columns = std::move(cols);
  }
  // The slice alone carries the row limit; each read gets its count from it below.
  plan.base.n_rows.reset();
  plan.base.rechunk = false;
  plan.base.row_index = std::nullopt;
  plan.base.path = std::nullopt;
  plan.predicate = to_scan_predicate(predicate_);
  plan.row_index = file_options_.row_index;
  if (file_options_.slice) {
    auto [offset, len] = *file_options_.slice;
    if (offset >= 0) {
      // The slice counts file rows from the first input's start; rows before the offset are read
      // and dropped, so row numbers and the limit stay file positions.
      plan.skip = static_cast<uint64_t>(offset);
      plan.limit = saturating_add(plan.skip, len);
    } else {
      plan.tail_slice = file_options_.slice;
    }
  }

  const bool forced_async = sources_.is_paths() && is_force_async_enabled();
  plan.run_async = forced_async || sources_.is_cloud_address();
  if (forced_async && is_verbose_enabled()) verbose_line("ASYNC READING FORCED\n");

  // Rows are counted across inputs for a slice and for a row index over several inputs; a
  // predicate must act after the row index numbered the rows.
  // One code space for the categorical columns of every input; each read's own hold nests inside.
  std::optional<StringCacheHolder> hold;
  bool categorical = false;
  for (const auto& [name, dtype] : *reader_schema) {
    const bool projected = !file_options_.with_columns ||
                           std::find(file_options_.with_columns->begin(), file_options_.with_columns->end(),
                                     NameStr(name)) != file_options_.with_columns->end();
    categorical |= projected && contains_categoricals(dtype);
  }
  if (categorical) hold.emplace();

  const bool per_input = file_options_.slice.has_value() ||
                         (plan.predicate && plan.row_index) ||
                         (plan.row_index && sources_.len() > 1);
  DataFrame frame;
  if (per_input) {
    VEXIL_ASSIGN_OR_RETURN(frame, read_per_input(plan));
  } else {
    VEXIL_ASSIGN_OR_RETURN(frame, read_parallel(plan));
  }
  if (file_options_.rechunk) rechunk_frame(frame);
  return frame;
}

Result<DataFrame> CsvScanExecNode::read_per_input(const ReadPlan& plan) const {
  if (is_verbose_enabled()) verbose_line("read per-file to apply n_rows or (predicate + row_index)\n");
  const size_t n = sources_.len();
  std::vector<DataFrame> kept;
  uint64_t rows_read = 0;
  for (size_t i = 0; i < n; ++i) {
    io::CsvReadOptions options = plan.base;
    if (plan.row_index) {
      // Row numbers are UInt32: numbering past its range is refused rather than wrapped.
      const uint64_t offset = saturating_add(plan.row_index->offset, rows_read);
      VEXIL_ENSURE(offset <= std::numeric_limits<uint32_t>::max(), OutOfBounds,
                   "row index offset {} does not fit the UInt32 row-number column", offset);
      options.row_index = io::RowIndex{std::string(plan.row_index->name.view()), static_cast<uint32_t>(offset)};
    }
    if (plan.limit) options.n_rows = *plan.limit - rows_read;
    VEXIL_ASSIGN_OR_RETURN(DataFrame df, csv_read_input(i, options, nullptr, plan.run_async));
    const uint64_t before = rows_read;
    rows_read = saturating_add(rows_read, df.height());
    if (plan.skip > before) {
      const uint64_t cut = std::min<uint64_t>(plan.skip - before, df.height());
      df = frame_slice(df, static_cast<int64_t>(cut), df.height() - cut);
    }
    if (plan.predicate && !plan.tail_slice) {
      VEXIL_TRY(io::apply_predicate(df, plan.predicate.get(), true));
    }
    kept.push_back(std::move(df));
    if (plan.limit && rows_read == *plan.limit) {
      if (is_verbose_enabled()) {
        verbose_line(fmt::format("reached n_rows = {} at source {} / {}\n", *plan.limit, i + 1, n));
      }
      break;
    }
  }
  VEXIL_ASSIGN_OR_RETURN(DataFrame out, accumulate_frames_vertical(std::move(kept)));
  if (plan.tail_slice) {
    out = frame_slice(out, plan.tail_slice->first, plan.tail_slice->second);
    if (plan.predicate) {
      VEXIL_TRY(io::apply_predicate(out, plan.predicate.get(), true));
    }
  }
  return out;
}

Result<DataFrame> CsvScanExecNode::read_parallel(const ReadPlan& plan) const {
  if (is_verbose_enabled()) verbose_line("read files in parallel\n");
  const size_t n = sources_.len();
  io::CsvReadOptions options = plan.base;
  if (plan.row_index) {
    // Only one input reaches this path with a row index: the reader numbers its rows itself.
    options.row_index = io::RowIndex{std::string(plan.row_index->name.view()), plan.row_index->offset};
  }
  const size_t batch = std::max<size_t>(1, std::min(thread_count(), kMaxBatch));
  std::vector<DataFrame> frames;
  frames.reserve(n);
  for (size_t start = 0; start < n; start += batch) {
    const size_t end = std::min(n, start + batch);
    std::vector<std::optional<Result<DataFrame>>> results(end - start);
    worker_pool().install([&] {
      worker_pool().parallel_for_each(end - start, [&](size_t k) {
        results[k].emplace(csv_read_input(start + k, options, plan.predicate, plan.run_async));
      });
    });
    for (auto& r : results) {
      if (!r->has_value()) return std::move(*r).error();
      frames.push_back(std::move(**r));
    }
  }
  return accumulate_frames_vertical(std::move(frames));
}

Result<DataFrame> CsvScanExecNode::csv_read_input(size_t i, const io::CsvReadOptions& options,
                                                  std::shared_ptr<const io::PushedPredicate> predicate,
                                                  bool run_async) const {
  const plan::ScanInputRef entry = sources_.entry_at(i);
  // The bytes planning read of this input (schema inference) are continued, not read again.
  std::optional<io::ScanSource> held;
  if (file_info_.held_sources && !run_async) held = file_info_.held_sources->take(i);
  if (!held) {
    VEXIL_ASSIGN_OR_RETURN(io::ScanSource opened, io::ScanSource::open(entry, run_async));
    held.emplace(std::move(opened));
  }
  Result<DataFrame> read = io::read_csv_source(std::move(*held), options, std::move(predicate));
  if (!read) return io::csv_input_error(entry, std::move(read).error());
  DataFrame frame = std::move(*read);
  if (file_options_.include_file_paths) {
    std::string label;
    if (const auto* p = std::get_if<plan::ScanInputRef::PathEntry>(&entry.v)) {
      label = utf8_lossy(p->path);  // paths are bytes; the column holds text
    } else if (std::holds_alternative<plan::ScanInputRef::FileEntry>(entry.v)) {
      label = "open-file";
    } else {
      label = "in-mem";
    }
    const size_t height = frame.height();
    frame_push_column_unchecked(
        frame, ScalarColumn(*file_options_.include_file_paths,
                            Scalar(DataType::string(), AnyValue::string_owned(label)), height));
  }
  return frame;
}

Result<io::SharedBytes> CsvScanExecNode::first_input_bytes() const {
  VEXIL_ASSERT(!sources_.empty(), "assertion failed: a CSV file reader needs at least one input");
  const bool run_async = sources_.is_paths() && (is_force_async_enabled() || sources_.is_cloud_address());
  VEXIL_ASSIGN_OR_RETURN(io::ScanSource source, io::ScanSource::open(sources_.entry_at(0), run_async));
  VEXIL_TRY(source.bound_lines(options_.parse_options->eol_char));
  VEXIL_ASSIGN_OR_RETURN(io::SharedBytes raw, std::move(source).read_all());
  return io::csv_bytes_to_parse(std::move(raw));
}

Result<DataFrame> CsvScanExecNode::read_frame(std::shared_ptr<const std::vector<NameStr>> with_columns,
                                              std::optional<std::pair<int64_t, uint64_t>> slice,
                                              EvalExprRef predicate, std::optional<plan::RowIndex> row_index) {
  file_options_.with_columns = std::move(with_columns);
  file_options_.slice = slice;
  predicate_ = std::move(predicate);
  file_options_.row_index = std::move(row_index);
  if (!file_info_.reader_schema) VEXIL_TRY(file_schema());
  return csv_scan_read();
}

Result<SchemaRef> CsvScanExecNode::file_schema() {
  if (!file_info_.reader_schema) {
    VEXIL_ASSIGN_OR_RETURN(io::SharedBytes bytes, first_input_bytes());
    VEXIL_ASSIGN_OR_RETURN(io::CsvScanSchema inferred, io::infer_schema_for_scan(bytes.bytes, options_));
    file_info_.reader_schema = inferred.schema;
  }
  return engine_reader_schema(file_info_);
}

Result<uint32_t> CsvScanExecNode::file_row_count() {
  auto& [exact, estimate] = file_info_.row_estimation;
  uint64_t n = 0;
  if (exact && *exact == estimate) {
    n = *exact;
  } else {
    VEXIL_ASSIGN_OR_RETURN(io::SharedBytes bytes, first_input_bytes());
    const io::CsvParseOptions& parse = *options_.parse_options;
    io::CsvCountOptions count;
    count.separator = parse.separator;
    count.quote_char = parse.quote_char;
    count.comment_prefix = parse.comment_prefix ? &*parse.comment_prefix : nullptr;
    count.eol_char = parse.eol_char;
    count.has_header = options_.has_header;
    n = io::count_csv_rows_in_bytes(bytes.bytes, count);
    file_info_.row_estimation = {n, n};
  }
  VEXIL_ENSURE(n <= std::numeric_limits<uint32_t>::max(), OutOfBounds,
               "row count {} does not fit the UInt32 row-number type", n);
  return static_cast<uint32_t>(n);
}

}  // namespace vexil::mem
