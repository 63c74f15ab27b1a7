/// Benchmarks of distinct values at one thread (VEXIL_MAX_THREADS=1): n_unique and unique of 1e7 Int64 values
/// with 1e3 and 1e7 distinct, of 1e7 String values with 1e5 distinct, and the distinct rows of a 1e7 x 2
/// frame. bench/unique.R times data.table's uniqueN and unique(by =) on the same shapes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "vexil-core/frame/frame.h"
#include "vexil-core/frame/unique.h"
#include "vexil-core/series/series.h"

namespace vexil {
namespace {

constexpr size_t kRows = 10'000'000;

Series ints(uint64_t distinct, uint64_t seed) {
  std::mt19937_64 rng(seed);
  arrow::Vec<int64_t> v = arrow::Vec<int64_t>::with_capacity(kRows);
  for (size_t i = 0; i < kRows; ++i) v.push_back_unchecked(int64_t(rng() % distinct));
  return wrap_column_as_series(Int64Column::from_vec(NameStr("v"), std::move(v)));
}

const Series& cached_ints(uint64_t distinct) {
  static const Series thousand = ints(1000, 1), ten_million = ints(10'000'000, 2);
  return distinct == 1000 ? thousand : ten_million;
}

const Series& cached_strings() {
  static const Series s = [] {
    std::mt19937_64 rng(3);
    std::vector<std::string> pool;
    for (size_t i = 0; i < 100'000; ++i) pool.push_back("id-" + std::to_string(i * 7919));
    std::vector<std::optional<std::string_view>> rows;
    rows.reserve(kRows);
    for (size_t i = 0; i < kRows; ++i) rows.emplace_back(pool[rng() % pool.size()]);
    return wrap_column_as_series(StringColumn::from_options(NameStr("s"), rows));
  }();
  return s;
}

void BM_NUniqueInt64(benchmark::State& state) {
  const Series& s = cached_ints(uint64_t(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(s.n_unique());
  state.SetItemsProcessed(state.iterations() * int64_t(kRows));
}
BENCHMARK(BM_NUniqueInt64)->Arg(1000)->Arg(10'000'000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_UniqueInt64(benchmark::State& state) {
  const Series& s = cached_ints(uint64_t(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(s.impl().unique());
  state.SetItemsProcessed(state.iterations() * int64_t(kRows));
}
BENCHMARK(BM_UniqueInt64)->Arg(1000)->Arg(10'000'000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_NUniqueString(benchmark::State& state) {
  const Series& s = cached_strings();
  for (auto _ : state) benchmark::DoNotOptimize(s.n_unique());
  state.SetItemsProcessed(state.iterations() * int64_t(kRows));
}
BENCHMARK(BM_NUniqueString)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_UniqueString(benchmark::State& state) {
  const Series& s = cached_strings();
  for (auto _ : state) benchmark::DoNotOptimize(s.impl().unique());
  state.SetItemsProcessed(state.iterations() * int64_t(kRows));
}
BENCHMARK(BM_UniqueString)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DistinctRows(benchmark::State& state) {
  // Two Int64 columns of 1e3 distinct values each: up to 1e6 distinct rows.
  static const DataFrame frame =
      frame_new({Column(cached_ints(1000)), Column(ints(1000, 9).with_name(NameStr("w")))}).value();
  for (auto _ : state) {
    benchmark::DoNotOptimize(frame_unique_rows(frame, false, std::nullopt, UniqueKeepStrategy::Any, std::nullopt));
  }
  state.SetItemsProcessed(state.iterations() * int64_t(kRows));
}
BENCHMARK(BM_DistinctRows)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace vexil

BENCHMARK_MAIN();
