// Casting String rows to Categorical (cache off and on), grouping by a Categorical key, comparing it with one
// text and sorting it by text, each against the same column as String.
#include <benchmark/benchmark.h>

#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "vexil-core/chunked_array/logical/categorical/string_cache.h"
#include "vexil-core/frame/group_by/group_index.h"
#include "vexil-core/series/comparison.h"
#include "vexil-core/series/series.h"

namespace {

using namespace vexil;

// Times casting strings to Categorical, then grouping, comparing and sorting by such a key beside
// the same work on plain strings. Input columns come from texts_cached, which keeps one column per
// number of distinct texts for the whole run. Except in the cast benchmark, the conversion to
// Categorical happens before the timed loop, so only the operation itself is measured. Benchmark
// arguments choose the variant, and labels name it in the output where both key types are run.
constexpr size_t kRows = 10'000'000;

Series texts(size_t distinct) {
  std::mt19937_64 rng(42);
  std::vector<std::string> pool;
  pool.reserve(distinct);
  // Multiplying by a constant modulo a prime scatters the numbers without repeating one while i is
  // below the prime, so the pool really has distinct entries in no sorted order: i = 0 gives
  // category-0 and i = 1 gives category-54435579.
  for (size_t i = 0; i < distinct; ++i) pool.push_back("category-" + std::to_string(i * 2654435761u % 100000007));
  std::vector<std::optional<std::string_view>> rows(kRows);
  for (auto& r : rows) r = pool[rng() % distinct];
  static std::vector<std::string> keep;
  // Moving the vector hands over its storage without relocating the strings, so the views in rows
  // still point at live text when the column is built below. Copying the pool and letting it go
  // would leave them dangling.
  keep = std::move(pool);
  return wrap_column_as_series(StringColumn::from_options(NameStr("s"), rows));
}

const Series& texts_cached(size_t distinct) {
  static std::map<size_t, Series> cache;
  auto it = cache.find(distinct);
  // The lookup comes first because the argument texts(distinct) is evaluated before emplace runs,
  // and would build 1e7 rows even for a key already present. Map nodes stay put on later
  // insertions, so references returned earlier remain valid.
  if (it == cache.end()) it = cache.emplace(distinct, texts(distinct)).first;
  return it->second;
}

void BM_StringToCategorical(benchmark::State& state) {
  const Series& s = texts_cached(size_t(state.range(0)));
  const bool cached = state.range(1) != 0;
  for (auto _ : state) {
    // The holder lives for one iteration, so its setup and release are part of the timing. It is
    // declared before c and is therefore destroyed after it.
    std::optional<StringCacheHolder> hold;
    if (cached) hold.emplace();
    auto c = series_cast(s, DataType::categorical(), CastMode::Strict);
    benchmark::DoNotOptimize(c);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kRows));
}
BENCHMARK(BM_StringToCategorical)->Args({1000, 0})->Args({1000, 1})->Args({1000000, 0})->Args({1000000, 1})
    ->Unit(benchmark::kMillisecond);

void BM_GroupBy(benchmark::State& state) {
  const Series& s = texts_cached(1000);
  const Series key = state.range(0) != 0 ? *series_cast(s, DataType::categorical(), CastMode::Strict) : s;
  for (auto _ : state) {
    auto g = key.impl().build_groups(true, false);
    benchmark::DoNotOptimize(g);
  }
  state.SetLabel(state.range(0) != 0 ? "categorical" : "string");
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kRows));
}
BENCHMARK(BM_GroupBy)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Equality and `lt` against one text that is a category.
void BM_CompareWithText(benchmark::State& state) {
  const Series& s = texts_cached(1000);
  const bool categorical = state.range(0) != 0;
  const CompareOp op = state.range(1) != 0 ? CompareOp::Less : CompareOp::Equal;
  const Series key = categorical ? *series_cast(s, DataType::categorical(), CastMode::Strict) : s;
  // Taking row 12345 of the column itself guarantees that the text occurs in it. It stays a String
  // even when key is Categorical, so that case compares across the two types.
  const Series text = s.slice(12345, 1);
  for (auto _ : state) {
    auto m = series_compare(key, text, op);
    benchmark::DoNotOptimize(m);
  }
  state.SetLabel(std::string(categorical ? "categorical " : "string ") + (op == CompareOp::Less ? "lt" : "eq"));
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kRows));
}
BENCHMARK(BM_CompareWithText)->Args({0, 0})->Args({1, 0})->Args({0, 1})->Args({1, 1})->Unit(benchmark::kMillisecond);

// A Lexical Categorical of 1e6 rows sorted by text against the String sort.
void BM_SortByText(benchmark::State& state) {
  const Series s = texts_cached(1000).slice(0, 1'000'000);
  const bool categorical = state.range(0) != 0;
  const Series key =
      categorical ? *series_cast(s, DataType::categorical(nullptr, CategoryOrder::Lexical), CastMode::Strict) : s;
  SingleSortOptions o;
  for (auto _ : state) {
    auto sorted = key.sort(o);
    benchmark::DoNotOptimize(sorted);
  }
  state.SetLabel(categorical ? "categorical lexical" : "string");
  // The count is the length of the slice, not kRows, because only the first 1e6 rows are sorted.
  state.SetItemsProcessed(int64_t(state.iterations()) * 1'000'000);
}
BENCHMARK(BM_SortByText)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
