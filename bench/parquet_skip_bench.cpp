/// A lazy Parquet scan filtered to the `id` values of the file's first row group: with row-group
/// statistics only that group is decoded. The file comes from RDOVANI_PARQUET_BENCH_FILE (the
/// benchmark CSV written as Parquet); run under VEXIL_MAX_THREADS=1 and unset for all cores.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "vexil-lazy/collect.h"
#include "vexil-lazy/frame.h"
#include "vexil-parquet/parquet/read/metadata.h"
#include "vexil-plan/dsl/builders.h"

namespace {

std::string bench_file() {
  const char* p = std::getenv("RDOVANI_PARQUET_BENCH_FILE");
  return p != nullptr ? p : "";
}

void BM_ScanFirstRowGroupById(benchmark::State& state) {
  const std::string path = bench_file();
  auto md = vexil::parquet::read_file_metadata_at(path);
  if (path.empty() || !md || md->row_groups.empty()) {
    state.SkipWithError("set RDOVANI_PARQUET_BENCH_FILE to a Parquet file with an `id` column");
    return;
  }
  const int64_t last_id = int64_t(md->row_groups[0].num_rows());
  size_t rows = 0;
  for (auto _ : state) {
    vexil::lazy::LazyFrame lf =
        vexil::lazy::scan_parquet(vexil::plan::ScanInputs::paths({path}), {});
    auto pred = vexil::plan::lt_eq(
        vexil::plan::col("id"),
        vexil::plan::lit(vexil::plan::LitValue{vexil::plan::litv::Int64{last_id}}));
    auto got = vexil::lazy::collect_lazy(std::move(lf).filter(pred));
    if (!got) {
      state.SkipWithError(got.error().display().c_str());
      return;
    }
    rows = got->height();
    benchmark::DoNotOptimize(rows);
  }
  state.counters["rows"] = double(rows);
  state.counters["row_groups"] = double(md->row_groups.size());
}
BENCHMARK(BM_ScanFirstRowGroupById)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
