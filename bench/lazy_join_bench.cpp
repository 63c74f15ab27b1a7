/// Benchmark of a query joining two generated CSV files through LazyFrame: 2,000,000 probe rows against 200,000
/// build rows on one Int64 key (every build key once; half the probe rows match), with and without
/// `allow_parallel`. The pool size comes from VEXIL_MAX_THREADS: run once with 1 and once unset.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "vexil-lazy/collect.h"
#include "vexil-plan/dsl/builders.h"

namespace vexil::lazy {
namespace {

constexpr size_t kProbe = 2'000'000;
constexpr size_t kBuild = 200'000;

struct Files {
  std::string probe, build;
  Files() {
    const std::string dir = std::filesystem::temp_directory_path().string() + "/";
    probe = dir + "lazy_join_probe_" + std::to_string(::getpid()) + ".csv";
    build = dir + "lazy_join_build_" + std::to_string(::getpid()) + ".csv";
    std::ofstream p(probe), b(build);
    p << "k,v\n";
    for (size_t i = 0; i < kProbe; ++i) p << (i * 48271) % (2 * kBuild) << ',' << i << '\n';
    b << "k,w\n";
    for (size_t j = 0; j < kBuild; ++j) b << (j * 7919) % kBuild << ',' << j << '\n';
  }
  ~Files() {
    std::remove(probe.c_str());
    std::remove(build.c_str());
  }
};

const Files& files() {
  static Files f;
  return f;
}

LazyFrame scan(const std::string& path) { return *CsvScanBuilder(path).with_options(io::csv_read_options_default()).finish(); }

void BM_LazyInnerJoin(benchmark::State& state) {
  const Files& f = files();
  plan::JoinOptions options;
  options.allow_parallel = state.range(0) != 0;
  for (auto _ : state) {
    Result<DataFrame> df = collect_lazy(scan(f.probe).join(scan(f.build), {plan::col("k")}, {plan::col("k")}, options));
    if (!df) state.SkipWithError(df.error().display().c_str());
    benchmark::DoNotOptimize(df);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kProbe));
}
BENCHMARK(BM_LazyInnerJoin)->ArgName("allow_parallel")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace vexil::lazy

BENCHMARK_MAIN();
