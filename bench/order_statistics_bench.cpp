/// Benchmarks of order statistics at one thread (VEXIL_MAX_THREADS=1): per-group median and quantile of 1e7
/// Float64 rows in 1e4 hash groups, and rolling sum, mean and median over windows of 100 rows (overlapping
/// slice groups) of 1e7 Float64 values. bench/order_statistics.R times the same work with data.table.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "vexil-core/frame/group_by/aggregations/aggregations.h"
#include "vexil-core/frame/group_by/into_groups.h"
#include "vexil-core/series/series.h"
#include "vexil-utils/worker_pool.h"

namespace vexil {
namespace {

// Compares grouped reductions over one Float64 column under two groupings: hash groups with
// scattered rows and overlapping slices. The column and both groupings are function-local statics,
// built on first use and shared, and each benchmark fetches them before its loop, so neither data
// generation nor grouping is timed. The column and both groupings must span the same kRows rows,
// because groups refer to rows by position.
constexpr size_t kRows = 10'000'000;
constexpr uint32_t kWindow = 100;

const Series& values() {
  static const Series s = [] {
    std::mt19937_64 rng(5);
    arrow::Vec<double> v = arrow::Vec<double>::with_capacity(kRows);
    // The reservation above covers exactly kRows pushes, which the unchecked push relies on.
    // Values are multiples of 1/16 from 0 to 62499.9375, so doubles hold them, and sums of 100 of
    // them, exactly.
    for (size_t i = 0; i < kRows; ++i) v.push_back_unchecked(double(rng() % 1'000'000) / 16);
    return wrap_column_as_series(Float64Column::from_vec(NameStr("v"), std::move(v)));
  }();
  return s;
}

const GroupIndex& hash_groups() {
  static const GroupIndex g = [] {
    std::mt19937_64 rng(7);
    arrow::Vec<int64_t> k = arrow::Vec<int64_t>::with_capacity(kRows);
    // Keys run from 0 to 9,999, which gives about 1,000 rows per group.
    for (size_t i = 0; i < kRows; ++i) k.push_back_unchecked(int64_t(rng() % 10'000));
    return build_numeric_groups(Int64Column::from_vec(NameStr("k"), std::move(k)), true, false)
        .value();
  }();
  return g;
}

const GroupIndex& windows() {
  static const GroupIndex g = [] {
    GroupSlices s;
    // Neighbouring windows share rows, so the slices are not a partition of the column and must be
    // flagged as such.
    s.overlapping = true;
    s.slices.reserve(kRows);
    // One window per row ending at it, as a right-aligned rolling window (the first ones shorter).
    for (uint32_t i = 0; i < kRows; ++i) {
      // Row 0 gives {0, 1}, row 99 gives {0, 100} and row 100 gives {1, 100}. The comparison comes
      // first because the unsigned subtraction would wrap for the first 99 rows.
      const uint32_t start = i + 1 >= kWindow ? i + 1 - kWindow : 0;
      s.slices.push_back({start, i + 1 - start});
    }
    return GroupIndex{std::move(s)};
  }();
  return g;
}

std::string threads() { return "threads: " + std::to_string(thread_count()); }

void BM_GroupMedian(benchmark::State& state) {
  const Series& v = values();
  const GroupIndex& g = hash_groups();
  for (auto _ : state) benchmark::DoNotOptimize(group_median(v, g));
  state.SetItemsProcessed(state.iterations() * int64_t(kRows));
  state.SetLabel(threads());
}
// Wall-clock time is reported because CPU time covers the main thread alone and would miss work
// done on pool threads.
BENCHMARK(BM_GroupMedian)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GroupQuantile(benchmark::State& state) {
  const Series& v = values();
  const GroupIndex& g = hash_groups();
  for (auto _ : state) benchmark::DoNotOptimize(group_quantile(v, g, 0.25, QuantileRule::Linear));
  state.SetItemsProcessed(state.iterations() * int64_t(kRows));
  state.SetLabel(threads());
}
BENCHMARK(BM_GroupQuantile)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RollingSum(benchmark::State& state) {
  const Series& v = values();
  const GroupIndex& g = windows();
  for (auto _ : state) benchmark::DoNotOptimize(v.impl().group_sum(g));
  // Items are rows, one window each. Visiting each window in full would touch 999,995,050 values,
  // close to 100 per item.
  state.SetItemsProcessed(state.iterations() * int64_t(kRows));
}
BENCHMARK(BM_RollingSum)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RollingMean(benchmark::State& state) {
  const Series& v = values();
  const GroupIndex& g = windows();
  for (auto _ : state) benchmark::DoNotOptimize(group_mean(v, g));
  state.SetItemsProcessed(state.iterations() * int64_t(kRows));
}
BENCHMARK(BM_RollingMean)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RollingMedian(benchmark::State& state) {
  const Series& v = values();
  const GroupIndex& g = windows();
  for (auto _ : state) benchmark::DoNotOptimize(group_median(v, g));
  state.SetItemsProcessed(state.iterations() * int64_t(kRows));
}
BENCHMARK(BM_RollingMedian)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace vexil

BENCHMARK_MAIN();
