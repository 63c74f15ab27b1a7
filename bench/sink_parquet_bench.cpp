/// The benchmark CSV streamed into a Parquet file as `rust_sink_parquet` does it (null markers "NA"
/// and "", Zstd, minimum, maximum and null-count statistics). The input comes from
/// RDOVANI_CSV_BENCH_FILE (bench data of shared/bench/gen.R); run under VEXIL_MAX_THREADS=1 and
/// unset for all cores. bench/sink_parquet.R compares the R routine with DuckDB's COPY.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "vexil-lazy/collect.h"
#include "vexil-lazy/frame.h"
#include "vexil-utils/worker_pool.h"

namespace {

void BM_StreamCsvToParquet(benchmark::State& state) {
  const char* in = std::getenv("RDOVANI_CSV_BENCH_FILE");
  struct stat st {};
  if (in == nullptr || ::stat(in, &st) != 0) {
    state.SkipWithError("set RDOVANI_CSV_BENCH_FILE to the benchmark CSV file");
    return;
  }
  const std::string out =
      "/tmp/vexil_sink_parquet_bench_" + std::to_string(::getpid()) + ".parquet";
  for (auto _ : state) {
    auto lf = vexil::lazy::CsvScanBuilder(in)
                  .with_null_values(
                      vexil::io::CsvNullValues{vexil::io::CsvNullValues::AllColumns{{"NA", ""}}})
                  .finish();
    if (!lf) {
      state.SkipWithError(lf.error().display().c_str());
      return;
    }
    vexil::io::ParquetWriteOptions options;
    options.compression.kind = vexil::io::WriteCompression::Kind::Zstd;
    options.statistics = {
        .min_value = true, .max_value = true, .distinct_count = false, .null_count = true};
    auto done = vexil::lazy::sink_parquet(std::move(*lf), out, std::move(options));
    if (!done) {
      state.SkipWithError(done.error().display().c_str());
      return;
    }
  }
  state.counters["threads"] = double(vexil::thread_count());
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(st.st_size));
  std::remove(out.c_str());
}
BENCHMARK(BM_StreamCsvToParquet)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
