/// Benchmarks of grouping 1e7 rows by 1e3 and 1e6 distinct keys (Int64 and String keys), on the calling thread
/// and on the whole WorkerPool, and of a per-group mean over such groups.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "vexil-core/frame/group_by/aggregations/aggregations.h"
#include "vexil-core/frame/group_by/into_groups.h"
#include "vexil-core/series/series.h"
#include "vexil-utils/worker_pool.h"

namespace vexil {
namespace {

// Times grouping and per-group means over generated key columns of kRows rows. The key builders
// draw from generators seeded by the distinct count, so each run sees the same keys. The cached
// accessors hold the built columns in function-local statics, and the benchmarks fetch them before
// their timed loops, which keeps generation out of the measurements. The first benchmark argument
// picks the number of distinct keys and, for the two grouping benchmarks, the second picks one
// thread or the pool.
constexpr size_t kRows = 10'000'000;

// Capacity is reserved for exactly kRows values, which is what makes the unchecked pushes valid;
// raising the loop bound alone would write past the buffer.
Int64Column int_keys(size_t distinct) {
  std::mt19937_64 rng(distinct);
  arrow::Vec<int64_t> v = arrow::Vec<int64_t>::with_capacity(kRows);
  for (size_t i = 0; i < kRows; ++i) v.push_back_unchecked(int64_t(rng() % distinct));
  return Int64Column::from_vec(NameStr("k"), std::move(v));
}

// One pool entry in three gets a suffix, so key lengths are mixed: entry 3 is "g3-a longer name",
// entry 4 is "g4". The pool must be complete before the first view is taken, since growing it
// could move the strings and leave views dangling.
BinaryColumn text_keys(size_t distinct) {
  std::mt19937_64 rng(distinct + 1);
  std::vector<std::string> pool;
  for (size_t i = 0; i < distinct; ++i) pool.push_back("g" + std::to_string(i) + (i % 3 == 0 ? "-a longer name" : ""));
  std::vector<std::optional<std::string_view>> rows;
  rows.reserve(kRows);
  for (size_t i = 0; i < kRows; ++i) rows.emplace_back(pool[rng() % distinct]);
  return string_column_to_binary(StringColumn::from_options(NameStr("k"), rows));
}

// The first call builds both columns, whichever is asked for. Any count other than 1000 returns
// the million-key column, so a new benchmark argument needs its own static here.
const Int64Column& cached_ints(size_t distinct) {
  static const Int64Column thousand = int_keys(1000), million = int_keys(1'000'000);
  return distinct == 1000 ? thousand : million;
}

const BinaryColumn& cached_texts(size_t distinct) {
  static const BinaryColumn thousand = text_keys(1000), million = text_keys(1'000'000);
  return distinct == 1000 ? thousand : million;
}

std::string label(bool all) { return all ? "threads: " + std::to_string(thread_count()) : "threads: 1"; }

void BM_GroupInt64(benchmark::State& state) {
  const Int64Column& keys = cached_ints(size_t(state.range(0)));
  const bool all = state.range(1) != 0;
  for (auto _ : state) benchmark::DoNotOptimize(build_numeric_groups(keys, all, false));
  state.SetItemsProcessed(state.iterations() * int64_t(kRows));
  state.SetLabel(label(all));
}
// Runs all four pairs of key count and thread mode. Wall-clock time is used because the calling
// thread's CPU time would leave out work done on pool threads.
BENCHMARK(BM_GroupInt64)->ArgsProduct({{1000, 1'000'000}, {0, 1}})->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GroupString(benchmark::State& state) {
  const BinaryColumn& keys = cached_texts(size_t(state.range(0)));
  const bool all = state.range(1) != 0;
  for (auto _ : state) benchmark::DoNotOptimize(group_binary_keys(keys, all, false));
  state.SetItemsProcessed(state.iterations() * int64_t(kRows));
  state.SetLabel(label(all));
}
BENCHMARK(BM_GroupString)->ArgsProduct({{1000, 1'000'000}, {0, 1}})->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GroupMeanFloat64(benchmark::State& state) {
  // Grouped once ahead of the loop, so the timing covers the mean alone.
  const GroupIndex groups =
      build_numeric_groups(cached_ints(size_t(state.range(0))), true, false).value();
  std::mt19937_64 rng(3);
  arrow::Vec<double> v = arrow::Vec<double>::with_capacity(kRows);
  // Values are multiples of 1/8 from 0 to 12499.875, which a double holds exactly, and even the
  // sum of all rows stays exact, so the order of addition cannot change a group's sum.
  for (size_t i = 0; i < kRows; ++i) v.push_back_unchecked(double(rng() % 100000) / 8);
  const Series values = wrap_column_as_series(Float64Column::from_vec(NameStr("v"), std::move(v)));
  for (auto _ : state) benchmark::DoNotOptimize(group_mean(values, groups));
  state.SetItemsProcessed(state.iterations() * int64_t(kRows));
  state.SetLabel("threads: " + std::to_string(thread_count()));
}
BENCHMARK(BM_GroupMeanFloat64)->Arg(1000)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace vexil

BENCHMARK_MAIN();
