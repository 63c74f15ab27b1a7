/// Benchmarks of the sort permutation of 1e7 Float64 and 1e6 String values, on the calling thread and on the
/// whole WorkerPool (the pool takes every core unless VEXIL_MAX_THREADS says otherwise).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>

#include "vexil-core/chunked_array/ops/sort/arg_sort.h"
#include "vexil-utils/worker_pool.h"

namespace vexil {
namespace {

Float64Column random_doubles(size_t n) {
  std::mt19937_64 rng(42);
  std::normal_distribution<double> dist;
  arrow::Vec<double> v = arrow::Vec<double>::with_capacity(n);
  for (size_t i = 0; i < n; ++i) v.push_back_unchecked(dist(rng));
  return Float64Column::from_vec(NameStr("x"), std::move(v));
}

StringColumn random_strings(size_t n) {
  // Short and long values (inline and buffered views), with shared prefixes.
  std::mt19937_64 rng(7);
  std::vector<std::string> owned;
  owned.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    std::string s = (rng() % 2 ? "name-" : "group ") + std::to_string(rng() % 1000000);
    if (rng() % 3 == 0) s += ", with a longer tail";
    owned.push_back(std::move(s));
  }
  std::vector<std::optional<std::string_view>> views(owned.begin(), owned.end());
  return StringColumn::from_options(NameStr("s"), views);
}

SingleSortOptions options(bool multithreaded) {
  SingleSortOptions o;
  o.multithreaded = multithreaded;
  return o;
}

void BM_ArgSortFloat64(benchmark::State& state) {
  static const Float64Column column = random_doubles(10'000'000);
  const bool all = state.range(0) != 0;
  for (auto _ : state) benchmark::DoNotOptimize(chunked_arg_sort(column, options(all)));
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(column.len()));
  state.SetLabel(all ? "threads: " + std::to_string(thread_count()) : "threads: 1");
}
BENCHMARK(BM_ArgSortFloat64)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ArgSortString(benchmark::State& state) {
  static const StringColumn column = random_strings(1'000'000);
  const bool all = state.range(0) != 0;
  for (auto _ : state) benchmark::DoNotOptimize(chunked_arg_sort(column, options(all)));
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(column.len()));
  state.SetLabel(all ? "threads: " + std::to_string(thread_count()) : "threads: 1");
}
BENCHMARK(BM_ArgSortString)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace vexil

BENCHMARK_MAIN();
