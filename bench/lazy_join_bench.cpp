/// Benchmarks of joins through LazyFrame. A query joining two generated CSV files: 2,000,000 probe rows against
/// 200,000 build rows on one Int64 key (every build key once; half the probe rows match), with and without
/// `allow_parallel`. Inner and left joins of in-memory frames of 1e7 probe rows against 1e6 build rows on an Int64
/// or a String key (bench/join_bench.cpp's rows), collected in memory and streamed. The pool size comes from
/// VEXIL_MAX_THREADS: run once with 1 and once unset.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "vexil-core/chunked_array/chunked_array.h"
#include "vexil-core/frame/frame.h"
#include "vexil-lazy/collect.h"
#include "vexil-lazy/frame.h"
#include "vexil-plan/dsl/builders.h"
#include "vexil-utils/worker_pool.h"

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

constexpr size_t kFrameProbe = 10'000'000;
constexpr size_t kFrameBuild = 1'000'000;

int64_t frame_build_key(size_t j) { return int64_t((j * 7919) % kFrameBuild); }
int64_t frame_probe_key(size_t i) { return int64_t((i * 48271) % (2 * kFrameBuild)); }

Column key_column(size_t n, int64_t (*key)(size_t), bool text) {
  if (!text) {
    arrow::Vec<int64_t> v = arrow::Vec<int64_t>::with_capacity(n);
    for (size_t i = 0; i < n; ++i) v.push_back_unchecked(key(i));
    return wrap_column_as_series(Int64Column::from_vec(NameStr("k"), std::move(v)));
  }
  std::vector<std::string> s(n);
  for (size_t i = 0; i < n; ++i) s[i] = "key_" + std::to_string(key(i));
  std::vector<std::optional<std::string_view>> rows(s.begin(), s.end());
  return wrap_column_as_series(StringColumn::from_options(NameStr("k"), rows));
}

Column row_column(const char* name, size_t n) {
  arrow::Vec<int64_t> v = arrow::Vec<int64_t>::with_capacity(n);
  for (size_t i = 0; i < n; ++i) v.push_back_unchecked(int64_t(i));
  return wrap_column_as_series(Int64Column::from_vec(NameStr(name), std::move(v)));
}

struct FrameSides {
  DataFrame probe, build;
};

// kind 0: an Int64 key; 1: a String key.
const FrameSides& frame_sides(int kind) {
  static FrameSides cache[2];
  static bool built[2] = {false, false};
  if (!built[kind]) {
    cache[kind].probe = DataFrame(kFrameProbe, {key_column(kFrameProbe, frame_probe_key, kind == 1), row_column("v", kFrameProbe)});
    cache[kind].build = DataFrame(kFrameBuild, {key_column(kFrameBuild, frame_build_key, kind == 1), row_column("w", kFrameBuild)});
    built[kind] = true;
  }
  return cache[kind];
}

// Args: key kind (0 Int64, 1 String), join (0 inner, 1 left), road (0 in memory, 1 streamed).
void BM_FrameJoin(benchmark::State& state) {
  const FrameSides& s = frame_sides(int(state.range(0)));
  plan::JoinOptions options;
  options.args.how = state.range(1) == 0 ? ops::JoinKind::Inner : ops::JoinKind::Left;
  const bool streamed = state.range(2) == 1;
  size_t rows = 0;
  for (auto _ : state) {
    LazyFrame lf = LazyFrame::from_frame(s.probe).join(LazyFrame::from_frame(s.build), {plan::col("k")}, {plan::col("k")},
                                                       options);
    if (streamed) lf = std::move(lf).with_flags(lf.flags().with(OptFlags::kStreaming));
    Result<DataFrame> df = collect_lazy(std::move(lf));
    if (!df) {
      state.SkipWithError(df.error().display().c_str());
      return;
    }
    rows = df->height();
    benchmark::DoNotOptimize(df);
  }
  state.SetLabel(std::string(state.range(0) == 0 ? "int64" : "string") + (state.range(1) == 0 ? " inner" : " left") +
                 (streamed ? " streamed" : " in memory") + ", threads: " + std::to_string(thread_count()) +
                 ", rows out: " + std::to_string(rows));
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kFrameProbe + kFrameBuild));
}
BENCHMARK(BM_FrameJoin)->ArgsProduct({{0, 1}, {0, 1}, {0, 1}})->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

}  // namespace
}  // namespace vexil::lazy

BENCHMARK_MAIN();
