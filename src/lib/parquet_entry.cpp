/// The Parquet entry points: read a Parquet file, and stream a CSV file into one.
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "src/lib/arguments.h"
#include "src/lib/call_boundary.h"
#include "src/lib/engine_entry.h"
#include "src/lib/entry_points.h"
#include "src/lib/failure_messages.h"
#include "src/lib/frame_to_r.h"
#include "src/lib/number_text.h"
#include "src/lib/thread_limit.h"
#include "vexil-error/panic.h"
#include "vexil-io/path_utils.h"
#include "vexil-lazy/collect.h"
#include "vexil-lazy/frame.h"
#include "vexil-plan/dsl/builders.h"
#include "vexil-utils/file.h"

namespace rdovani {

namespace {

// Refuses an output that is one of the files the input names (itself, a file of its directory or
// a match of its pattern, links followed), before any byte of either is touched: the sink would
// otherwise replace a file it is still reading. An input that cannot be expanded is left for the
// scan to report.
void refuse_input_as_output(const SinkParquetArgs& args) {
  const vexil::Result<std::optional<vexil::FileStat>> out = vexil::stat_path(args.out);
  if (!out || !*out) return;
  const std::vector<std::string> inputs{args.path};
  const vexil::Result<std::shared_ptr<const std::vector<std::string>>> files =
      vexil::io::expand_scan_path_list(inputs, true);
  if (!files) return;
  for (const std::string& file : **files) {
    const vexil::Result<std::optional<vexil::FileStat>> in = vexil::stat_path(file);
    if (in && *in && (*in)->same_file(**out)) {
      vexil::panic(failure::sink_parquet(
          args.path, args.out,
          vexil::EngineError::compute("output is the same file as the input")));
    }
  }
}

RValue run_sink_parquet(const SinkParquetArgs& args, const Stopwatch& timer) {
  refuse_input_as_output(args);
  // 1. The CSV scan, as the CSV routines build it.
  const uint8_t separator =
      args.separator.empty() ? uint8_t{','} : static_cast<uint8_t>(args.separator[0]);
  vexil::Result<vexil::lazy::LazyFrame> lazy = vexil::lazy::CsvScanBuilder(args.path)
                                                   .with_separator(separator)
                                                   .with_null_values(null_markers())
                                                   .finish();
  if (!lazy) vexil::panic(failure::scan_csv(args.path, lazy.error()));
  vexil::lazy::LazyFrame query = std::move(*lazy);
  // 2. The selection, exactly as rust_read_csv adds it.
  if (args.columns && !args.columns->empty()) {
    std::vector<vexil::plan::Expr> exprs;
    exprs.reserve(args.columns->size());
    for (const std::string& name : *args.columns) exprs.push_back(vexil::plan::col(name));
    query = std::move(query).select(std::move(exprs), vexil::plan::ProjectionOptions{
                                                          .run_parallel = true,
                                                          .duplicate_check = true,
                                                          .should_broadcast = true,
                                                      });
  }
  // 3. Streamed into the file: Zstd at the codec's default level, page statistics of minimum,
  // maximum and null count.
  const vexil::lazy::OptFlags flags = query.flags().with(vexil::lazy::OptFlags::kStreaming);
  query = std::move(query).with_flags(flags);
  vexil::io::ParquetWriteOptions options;
  options.compression.kind = vexil::io::WriteCompression::Kind::Zstd;
  options.statistics = {.min_value = true, .max_value = true, .distinct_count = false, .null_count = true};
  if (vexil::Status st = vexil::lazy::sink_parquet(std::move(query), args.out, std::move(options)); !st) {
    vexil::panic(failure::sink_parquet(
        args.path, args.out,
        name_missing_column(std::move(st).error(), args.path, separator,
                            args.columns.value_or(std::vector<std::string>{}))));
  }
  return RValue::string(seconds_text(timer.elapsed_seconds()));
}

SEXP run_read_parquet(const std::string& path, const Stopwatch& timer) {
  vexil::plan::ParquetScanArgs args;
  args.n_rows = std::nullopt;
  args.parallel = vexil::plan::ParallelStrategy::Auto;
  args.row_index = std::nullopt;
  args.cloud_options = std::nullopt;
  args.hive_options = vexil::plan::HiveOptions{true, 0, nullptr, true};
  args.use_statistics = true;
  args.schema = nullptr;
  args.low_memory = false;
  args.rechunk = false;
  args.cache = true;
  args.glob = true;
  args.include_file_paths = std::nullopt;
  args.allow_missing_columns = false;
  // Building the scan itself cannot fail; the file is first read when the plan is lowered.
  vexil::lazy::LazyFrame query =
      vexil::lazy::scan_parquet(vexil::plan::ScanInputs::paths({path}), std::move(args));
  vexil::Result<vexil::DataFrame> frame = std::move(query).collect();
  if (!frame) vexil::panic(failure::collect_parquet(path, frame.error()));
  const double elapsed = timer.elapsed_seconds();
  return frame_to_r_list(std::move(*frame), elapsed);
}

}  // namespace

}  // namespace rdovani

using namespace rdovani;

extern "C" SEXP wrap__rust_sink_parquet(SEXP path, SEXP out, SEXP separator, SEXP columns) {
  return call_routine("rust_sink_parquet", [=] {
    SinkParquetArgs args{path_argument(path), path_argument(out),
                         character_scalar(separator), nullable_character_vector(columns)};
    set_default_thread_limit();
    const Stopwatch timer;
    return run_sink_parquet(args, timer);
  });
}

extern "C" SEXP wrap__rust_read_parquet(SEXP path) {
  return call_routine("rust_read_parquet", [=] {
    const std::string path_text = path_argument(path);
    set_default_thread_limit();
    const Stopwatch timer;
    return run_read_parquet(path_text, timer);
  });
}
