/// The Parquet entry points: read a Parquet file, and stream a CSV file into one.
#include "src/lib/arguments.h"
#include "src/lib/call_boundary.h"
#include "src/lib/engine_entry.h"
#include "src/lib/entry_points.h"
#include "src/lib/failure_messages.h"
#include "src/lib/frame_to_r.h"
#include "src/lib/thread_limit.h"
#include "vexil-error/panic.h"
#include "vexil-lazy/frame.h"

namespace rdovani {

namespace {

RValue run_sink_parquet(const SinkParquetArgs& /*args*/, const Stopwatch& /*timer*/) {
  engine_not_built("rust_sink_parquet");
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
    SinkParquetArgs args{character_scalar(path), character_scalar(out),
                         character_scalar(separator), nullable_character_vector(columns)};
    set_default_thread_limit();
    const Stopwatch timer;
    return run_sink_parquet(args, timer);
  });
}

extern "C" SEXP wrap__rust_read_parquet(SEXP path) {
  return call_routine("rust_read_parquet", [=] {
    const std::string path_text = character_scalar(path);
    set_default_thread_limit();
    const Stopwatch timer;
    return run_read_parquet(path_text, timer);
  });
}
