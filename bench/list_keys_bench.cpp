// List columns as keys over 1e6 lists of 10 Int64 values: the ordered and unordered row encodings, the sort
// permutation (one thread and the whole WorkerPool, values of two ranges) and the distinct count.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "vexil-core/chunked_array/ops/row_encode.h"
#include "vexil-core/frame/group_by/group_index.h"
#include "vexil-core/series/series.h"
#include "vexil-utils/worker_pool.h"

namespace {

using namespace vexil;

constexpr size_t kLists = 1'000'000;
constexpr size_t kWidth = 10;

Column make_lists(uint64_t domain) {
  std::mt19937_64 rng(7);
  arrow::Vec<int64_t> v(kLists * kWidth);
  for (auto& x : v) x = int64_t(rng() % domain);
  const Series values = wrap_column_as_series(Int64Column::from_vec("v", std::move(v)));
  GroupSlices g;
  g.slices.reserve(kLists);
  for (size_t i = 0; i < kLists; ++i) g.slices.push_back({uint32_t(i * kWidth), uint32_t(kWidth)});
  return Column(values.impl().group_list(GroupIndex{std::move(g)}));
}

// Values of 0 to 3 (rows often share long prefixes, so comparisons reach deep into the lists) or of 0 to 1e6
// (the first value mostly decides).
const Column& lists(bool narrow = true) {
  static const Column n = make_lists(4);
  static const Column w = make_lists(1000000);
  return narrow ? n : w;
}

void BM_EncodeListOrdered(benchmark::State& state) {
  const Column& c = lists();
  for (auto _ : state) benchmark::DoNotOptimize(encode_key_rows(std::span<const Column>(&c, 1), {false}, {false}));
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kLists));
}
BENCHMARK(BM_EncodeListOrdered)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EncodeListUnordered(benchmark::State& state) {
  const Column& c = lists();
  for (auto _ : state) benchmark::DoNotOptimize(encode_key_rows_unordered(std::span<const Column>(&c, 1)));
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kLists));
}
BENCHMARK(BM_EncodeListUnordered)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SortListIndices(benchmark::State& state) {
  const Series& s = lists(state.range(1) == 0).materialized_series();
  SingleSortOptions o;
  o.multithreaded = state.range(0) != 0;
  for (auto _ : state) benchmark::DoNotOptimize(s.impl().sort_indices(o));
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kLists));
  state.SetLabel(std::string(state.range(1) == 0 ? "values 0-3, " : "values 0-1e6, ") +
                 (o.multithreaded ? "threads: " + std::to_string(thread_count()) : "threads: 1"));
}
BENCHMARK(BM_SortListIndices)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_NUniqueList(benchmark::State& state) {
  const Series& s = lists().materialized_series();
  for (auto _ : state) benchmark::DoNotOptimize(s.impl().n_unique());
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kLists));
}
BENCHMARK(BM_NUniqueList)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
BENCHMARK_MAIN();
