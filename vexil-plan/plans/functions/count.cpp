/// Fast row counts of scan sources.
#include "vexil-plan/plans/functions/count.h"

#include "vexil-core/frame/edit.h"
#include "vexil-error/macros.h"
#include "vexil-error/panic.h"
#include "vexil-io/csv/read/row_count.h"
#include "vexil-parquet/parquet/error.h"
#include "vexil-parquet/parquet/read/metadata.h"
#include "vexil-utils/worker_pool.h"

namespace vexil::plan {

namespace {

EngineError cloud_refused() { return EngineError::compute("activate 'cloud, ' feature"); }

// Counts ranges of one input on the WorkerPool.
io::TaskRunner pool_runner() {
  io::TaskRunner runner;
  runner.thread_count = thread_count();
  // The inner lambda holds `task` by reference, so this relies on parallel_for_each finishing its
  // calls before it returns.
  runner.run_all = [](size_t n, const std::function<void(size_t)>& task) {
    worker_pool().parallel_for_each(n, [&](size_t i) { task(i); });
  };
  return runner;
}

// Inputs are counted one after another; the parallelism lies inside one input, through the runner.
// The first input that fails ends the count, and the partial total is dropped with it.
Result<uint64_t> count_csv_sources(const ScanInputs& sources, const io::CsvReadOptions& options) {
  const io::CsvParseOptions& parse = *options.parse_options;
  io::CsvCountOptions count{parse.separator, parse.quote_char, parse.comment(), parse.eol_char,
                            options.has_header};
  const io::TaskRunner runner = pool_runner();
  uint64_t total = 0;
  for (size_t i = 0; i < sources.len(); ++i) {
    const ScanInputRef entry = sources.entry_at(i);
    if (const auto* path = std::get_if<io::ScanSourceRef::PathEntry>(&entry.v)) {
      VEXIL_ASSIGN_OR_RETURN(uint64_t n, io::count_csv_rows(path->path, count, runner));
      total += n;
    } else {
      // Open files and in-memory buffers are read whole into `bytes`, which must stay alive until
      // the count below is done. Paths skip this and are handed to the counter by name.
      VEXIL_ASSIGN_OR_RETURN(io::ScanSource source, io::ScanSource::open(entry, false));
      VEXIL_ASSIGN_OR_RETURN(io::SharedBytes bytes, std::move(source).read_all());
      total += io::count_csv_rows_in_bytes(bytes.bytes, count, runner);
    }
  }
  return total;
}

}  // namespace

// Progress lives in `sum`, so a caller can go on after an error. With sources of 10 rows, an
// unreadable one and 5 rows, the first call returns the error with total 10 and cursor 2; a second
// call starts at the third source and ends with total 15.
Status sum_parquet_rows(const ScanInputs& sources, ParquetRowSum& sum) {
  while (sum.cursor < sources.len()) {
    const ScanInputRef entry = sources.entry_at(sum.cursor++);
    uint64_t rows = 0;
    if (const auto* path = std::get_if<io::ScanSourceRef::PathEntry>(&entry.v)) {
      VEXIL_ASSIGN_OR_RETURN(parquet::FileMetadata md, parquet::read_file_metadata_at(path->path));
      rows = md.num_rows;
    } else if (const auto* file = std::get_if<io::ScanSourceRef::FileEntry>(&entry.v)) {
      VEXIL_ASSIGN_OR_RETURN(parquet::FileMetadata md,
                             parquet::to_engine_result(parquet::read_file_metadata(*file->file)));
      rows = md.num_rows;
    } else {
      // std::get throws for any other alternative, so a new kind of entry needs its own branch
      // above.
      const auto& buffer = std::get<io::ScanSourceRef::BufferEntry>(entry.v);
      VEXIL_ASSIGN_OR_RETURN(
          parquet::FileMetadata md,
          parquet::to_engine_result(parquet::read_file_metadata(buffer.buffer->bytes)));
      rows = md.num_rows;
    }
    // Saturates: any total past the row index is refused by the caller anyway.
    sum.total = rows > UINT64_MAX - sum.total ? UINT64_MAX : sum.total + rows;
  }
  return {};
}

Result<DataFrame> row_count_frame(uint64_t total, const std::optional<NameStr>& name) {
  // The check must come before the cast below: 4294967296 cast to uint32_t would give a count of
  // 0.
  if (total > UINT32_MAX)
    return EngineError::compute("count of {} exceeded maximum row size", total);
  arrow::Vec<uint32_t> values = arrow::Vec<uint32_t>::with_capacity(1);
  // The unchecked push relies on the capacity of 1 reserved just above.
  values.push_back_unchecked(static_cast<uint32_t>(total));
  Series s = wrap_column_as_series(
      row_idx_column_from_vec(name ? *name : NameStr("len"), std::move(values)));
  return DataFrame(1, {Column(std::move(s))});
}

Result<DataFrame> count_scan_rows(const ScanInputs& sources, const ScanKind& scan_type,
                                  const std::optional<NameStr>& name) {
  uint64_t total = 0;
  if (const auto* csv = std::get_if<ScanKind::Csv>(&scan_type.v)) {
    VEXIL_ASSIGN_OR_RETURN(total, count_csv_sources(sources, csv->options));
  } else if (std::holds_alternative<ScanKind::Parquet>(scan_type.v)) {
    // No sources means a count of 0, answered before the cloud check and without reading a footer.
    if (sources.empty()) return row_count_frame(0, name);
    if (sources.is_cloud_address()) return cloud_refused();
    ParquetRowSum sum;
    VEXIL_TRY(sum_parquet_rows(sources, sum));
    total = sum.total;
  } else {
    // Scan kinds other than Csv and Parquet end here in a panic, not in an error result, so a new
    // countable kind needs its branch above.
    panic("a fast count is never made over a caller's scan function");
  }
  // A saturated Parquet total arrives as UINT64_MAX and is refused by the range check, where a
  // wrapped sum could have passed as a small count.
  return row_count_frame(total, name);
}

}  // namespace vexil::plan
