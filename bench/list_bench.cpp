// Explode and implode of 1e6 lists of 10 Int64 values: the explode with and without the fast-explode flag
// and with null lists, and the per-group list (implode) over slice groups and over row-list groups.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "vexil-core/frame/group_by/group_index.h"
#include "vexil-core/series/ops/reshape.h"
#include "vexil-core/series/series.h"

namespace {

using namespace vexil;

constexpr size_t kLists = 1'000'000;
constexpr size_t kWidth = 10;

const Series& values() {
  static const Series s = [] {
    std::mt19937_64 rng(7);
    arrow::Vec<int64_t> v(kLists * kWidth);
    for (auto& x : v) x = int64_t(rng() % 1000000);
    return wrap_column_as_series(Int64Column::from_vec("v", std::move(v)));
  }();
  return s;
}

GroupIndex slices() {
  GroupSlices g;
  g.slices.reserve(kLists);
  for (size_t i = 0; i < kLists; ++i) g.slices.push_back({uint32_t(i * kWidth), uint32_t(kWidth)});
  return GroupIndex{std::move(g)};
}

GroupIndex row_lists() {
  GroupRowLists g;
  g.first_rows.reserve(kLists);
  g.row_lists.reserve(kLists);
  // Row r belongs to group r % kLists, so every group gathers scattered rows.
  std::vector<std::vector<uint32_t>> rows(kLists);
  for (size_t r = 0; r < kLists * kWidth; ++r) rows[r % kLists].push_back(uint32_t(r));
  for (auto& v : rows) {
    g.first_rows.push_back(v[0]);
    g.row_lists.push_back(UnitVec<uint32_t>::from_vec(v));
  }
  return GroupIndex{std::move(g)};
}

const Series& lists() {
  static const Series s = values().impl().group_list(slices());
  return s;
}

void BM_ExplodeFastFlag(benchmark::State& state) {
  const Series& l = lists();
  for (auto _ : state) benchmark::DoNotOptimize(series_explode(l));
  state.SetItemsProcessed(int64_t(state.iterations() * kLists * kWidth));
}
BENCHMARK(BM_ExplodeFastFlag)->Unit(benchmark::kMillisecond);

void BM_ExplodeWithoutFlag(benchmark::State& state) {
  Series l = lists();
  l.set_flags(0);
  for (auto _ : state) benchmark::DoNotOptimize(series_explode(l));
  state.SetItemsProcessed(int64_t(state.iterations() * kLists * kWidth));
}
BENCHMARK(BM_ExplodeWithoutFlag)->Unit(benchmark::kMillisecond);

void BM_ExplodeWithNullLists(benchmark::State& state) {
  // One null list in front makes every row go through the gather.
  Series l = series_full_null("v", 1, lists().dtype());
  if (!l.make_mut().append(lists())) return;
  for (auto _ : state) benchmark::DoNotOptimize(series_explode(l));
  state.SetItemsProcessed(int64_t(state.iterations() * kLists * kWidth));
}
BENCHMARK(BM_ExplodeWithNullLists)->Unit(benchmark::kMillisecond);

void BM_ImplodeSliceGroups(benchmark::State& state) {
  const GroupIndex g = slices();
  const Series& v = values();
  for (auto _ : state) benchmark::DoNotOptimize(v.impl().group_list(g));
  state.SetItemsProcessed(int64_t(state.iterations() * kLists * kWidth));
}
BENCHMARK(BM_ImplodeSliceGroups)->Unit(benchmark::kMillisecond);

void BM_ImplodeRowListGroups(benchmark::State& state) {
  const GroupIndex g = row_lists();
  const Series& v = values();
  for (auto _ : state) benchmark::DoNotOptimize(v.impl().group_list(g));
  state.SetItemsProcessed(int64_t(state.iterations() * kLists * kWidth));
}
BENCHMARK(BM_ImplodeRowListGroups)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
