/// Benchmarks of keys of several columns over 1e7 rows: row encoding of (Int64, Float64) and (String, Int64), the
/// two-key sort permutation on the comparator and row-encoded roads, top-k selection against the full sort, and
/// grouping by two keys into 1e3 and 1e6 groups.
/// Arg 1 runs on the whole WorkerPool (every core unless VEXIL_MAX_THREADS says otherwise), arg 0 on one thread.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "vexil-core/chunked_array/ops/row_encode.h"
#include "vexil-core/chunked_array/ops/sort/arg_bottom_k.h"
#include "vexil-core/frame/group_by/frame_group_by.h"
#include "vexil-core/series/series.h"
#include "vexil-utils/worker_pool.h"

namespace vexil {
namespace {

constexpr size_t kRows = 10'000'000;

Column int64_key(size_t n, uint64_t seed, uint64_t domain) {
  std::mt19937_64 rng(seed);
  auto v = arrow::Vec<int64_t>::with_capacity(n);
  // Centres the values on zero: a domain of 1000 gives -500 to 499. The domain must be at least 1,
  // as it is the divisor of the remainder.
  for (size_t i = 0; i < n; ++i) v.push_back_unchecked(static_cast<int64_t>(rng() % domain) - int64_t(domain / 2));
  return Column(wrap_column_as_series(Int64Column::from_vec(NameStr("i"), std::move(v))));
}

Column float64_key(size_t n, uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::normal_distribution<double> dist;
  auto v = arrow::Vec<double>::with_capacity(n);
  for (size_t i = 0; i < n; ++i) v.push_back_unchecked(dist(rng));
  return Column(wrap_column_as_series(Float64Column::from_vec(NameStr("f"), std::move(v))));
}

Column string_key(size_t n, uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::vector<std::string> owned;
  owned.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    // The two prefixes differ in their first byte, so many comparisons end there, while equal
    // prefixes push the decision into the digits. Without the tail a string has 6 to 11 bytes,
    // with it 26 to 31.
    std::string s = (rng() % 2 ? "name-" : "group ") + std::to_string(rng() % 100000);
    if (rng() % 3 == 0) s += ", with a longer tail";
    owned.push_back(std::move(s));
  }
  // The views point into the strings of owned, so they are taken only after the last push_back,
  // and owned has to live until the column is built.
  std::vector<std::optional<std::string_view>> views(owned.begin(), owned.end());
  return Column(wrap_column_as_series(StringColumn::from_options(NameStr("s"), views)));
}

const std::vector<Column>& int_float_keys() {
  // Few distinct first keys, so that the second key decides often.
  static const std::vector<Column> keys{int64_key(kRows, 1, 1000), float64_key(kRows, 2)};
  return keys;
}

const std::vector<Column>& string_int_keys() {
  // The second key spans -2^39 to 2^39 - 1, so repeated values are rare in it, unlike in the Int64
  // key of int_float_keys.
  static const std::vector<Column> keys{string_key(kRows, 3), int64_key(kRows, 4, 1ULL << 40)};
  return keys;
}

std::string threads_label(bool all) { return all ? "threads: " + std::to_string(thread_count()) : "threads: 1"; }

void BM_EncodeInt64Float64(benchmark::State& state) {
  const auto& keys = int_float_keys();
  for (auto _ : state) benchmark::DoNotOptimize(encode_key_rows(keys, {false}, {false}));
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kRows));
}
BENCHMARK(BM_EncodeInt64Float64)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EncodeStringInt64(benchmark::State& state) {
  const auto& keys = string_int_keys();
  for (auto _ : state) benchmark::DoNotOptimize(encode_key_rows(keys, {false}, {false}));
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kRows));
}
BENCHMARK(BM_EncodeStringInt64)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EncodeUnorderedParallel(benchmark::State& state) {
  const auto& keys = string_int_keys();
  // Unlike the two encodings above, this call is given no flags for direction or null placement.
  for (auto _ : state) benchmark::DoNotOptimize(encode_key_rows_parallel(keys));
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kRows));
  state.SetLabel(threads_label(true));
}
BENCHMARK(BM_EncodeUnorderedParallel)->Unit(benchmark::kMillisecond)->UseRealTime();

SortMultipleOptions sort_options(bool multithreaded) {
  SortMultipleOptions o;
  // One entry per key, in key order, so these options fit lists of exactly two keys: the first
  // ascends and the second descends. Among rows with i = -500, the largest f comes first.
  o.descending = {false, true};
  o.nulls_last = {false, false};
  o.multithreaded = multithreaded;
  return o;
}

void BM_TwoKeySortComparator(benchmark::State& state) {
  const auto& keys = int_float_keys();
  const bool all = state.range(0) != 0;
  const SortMultipleOptions o = sort_options(all);
  for (auto _ : state) {
    // The first key's series runs the sort and receives only the remaining keys, hence the subspan
    // from 1. The options still hold the entries of both keys, the first one's included.
    benchmark::DoNotOptimize(keys[0].materialized_series().impl().arg_sort_multiple(std::span(keys).subspan(1), o));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kRows));
  state.SetLabel(threads_label(all));
}
BENCHMARK(BM_TwoKeySortComparator)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TwoKeySortRowEncoded(benchmark::State& state) {
  const auto& keys = int_float_keys();
  const bool all = state.range(0) != 0;
  const SortMultipleOptions o = sort_options(all);
  // Takes all the keys at once with the same directions and null placement as the comparator
  // benchmark, so the two timings answer the same question.
  for (auto _ : state) benchmark::DoNotOptimize(arg_sort_by_encoded_rows(keys, o.descending, o.nulls_last, all));
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kRows));
  state.SetLabel(threads_label(all));
}
BENCHMARK(BM_TwoKeySortRowEncoded)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TopK100(benchmark::State& state) {
  const auto& keys = int_float_keys();
  const bool all = state.range(0) != 0;
  for (auto _ : state) {
    // Made anew for each pass, so nothing the call may do to the options carries over to the next.
    // With some 10,000 rows at i = -500, the 100 chosen rows are in practice decided by the second
    // key.
    SortMultipleOptions o = sort_options(all);
    benchmark::DoNotOptimize(arg_bottom_k(100, keys, o));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kRows));
  state.SetLabel(threads_label(all));
}
BENCHMARK(BM_TopK100)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Two Int64 keys whose tuples take `groups` values (a × b with a, b ≈ sqrt(groups)).
const DataFrame& grouping_frame(uint64_t groups) {
  // Keeps one frame per group count, so the runs with one thread and with all threads group the
  // same data. References into a std::map stay valid when later entries are added, which makes
  // returning one sound.
  static std::map<uint64_t, DataFrame> frames;
  auto it = frames.find(groups);
  if (it != frames.end()) return it->second;
  // Finds the smallest a with a * a >= groups. For 1000 that is 32, the second key then takes 1000
  // / 32 = 31 values, and at most 992 groups arise; for 1,000,000 both keys take 1000 values. The
  // count must be at least 1, or the second domain becomes 0.
  uint64_t a = 1;
  while (a * a < groups) ++a;
  Column b = int64_key(kRows, 6, groups / a);
  // int64_key names every column i, so one of the two needs another name within the frame. The
  // seeds differ too, which keeps the keys from moving together.
  b.rename(NameStr("j"));
  std::vector<Column> cols{int64_key(kRows, 5, a), std::move(b)};
  auto f = frame_new(std::move(cols));
  if (!f) std::abort();
  return frames.emplace(groups, std::move(*f)).first->second;
}

void BM_GroupByTwoKeys(benchmark::State& state) {
  const DataFrame& frame = grouping_frame(static_cast<uint64_t>(state.range(0)));
  const bool all = state.range(1) != 0;
  size_t groups = 0;
  for (auto _ : state) {
    auto g = frame_group_by_keys(frame, frame.columns(), all, false);
    if (!g) std::abort();
    // The number of groups really found goes into the label, as it can be lower than the number
    // asked for.
    groups = g->groups.len();
    benchmark::DoNotOptimize(g);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kRows));
  state.SetLabel(threads_label(all) + ", groups: " + std::to_string(groups));
}
// Each pair is the requested group count, then 0 for one thread or 1 for the whole pool.
BENCHMARK(BM_GroupByTwoKeys)->Args({1000, 0})->Args({1000, 1})->Args({1000000, 0})->Args({1000000, 1})
    ->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace vexil

BENCHMARK_MAIN();
