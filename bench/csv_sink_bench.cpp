/// The benchmark CSV streamed into a CSV file by a lazy CSV scan and the streaming CSV sink. The
/// input comes from RDOVANI_CSV_BENCH_FILE (bench data of shared/bench/gen.R); run under
/// VEXIL_MAX_THREADS=1 and unset for all cores. bench/csv_sink_duckdb.cjs times DuckDB's COPY of
/// the same file.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "vexil-lazy/collect.h"
#include "vexil-lazy/frame.h"
#include "vexil-utils/worker_pool.h"

namespace {

void BM_StreamCsvToCsv(benchmark::State& state) {
  const char* in = std::getenv("RDOVANI_CSV_BENCH_FILE");
  struct stat st {};
  if (in == nullptr || ::stat(in, &st) != 0) {
    state.SkipWithError("set RDOVANI_CSV_BENCH_FILE to the benchmark CSV file");
    return;
  }
  const std::string out = "/tmp/vexil_csv_sink_bench_" + std::to_string(::getpid()) + ".csv";
  for (auto _ : state) {
    auto lf = vexil::lazy::CsvScanBuilder(in).finish();
    if (!lf) {
      state.SkipWithError(lf.error().display().c_str());
      return;
    }
    vexil::plan::SinkTarget payload{vexil::plan::SinkTarget::File{
        std::make_shared<const std::string>(out), std::make_shared<const vexil::io::CsvWriterOptions>(), std::nullopt}};
    auto done = vexil::lazy::sink(std::move(*lf), std::move(payload), "collect().write_csv()");
    if (!done) {
      state.SkipWithError(done.error().display().c_str());
      return;
    }
  }
  state.counters["threads"] = double(vexil::thread_count());
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(st.st_size));
  std::remove(out.c_str());
}
BENCHMARK(BM_StreamCsvToCsv)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
