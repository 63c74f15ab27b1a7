/// Benchmarks of inner and left hash joins of 1e7 probe rows against 1e6 build rows on Int64 keys, String keys
/// and two Int64 keys. The pool size comes from VEXIL_MAX_THREADS: run once with 1 and once unset. The data is
/// a fixed formula (bench/join_duckdb.mjs builds the same rows): build key j = (j * 7919) mod 1e6 (every key
/// once), probe key i = (i * 48271) mod 2e6 (half the probe rows match).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "vexil-ops/frame/join/join.h"
#include "vexil-utils/worker_pool.h"

namespace vexil {
namespace {

constexpr size_t kProbe = 10'000'000;
constexpr size_t kBuild = 1'000'000;

int64_t build_key(size_t j) { return int64_t((j * 7919) % kBuild); }
int64_t probe_key(size_t i) { return int64_t((i * 48271) % (2 * kBuild)); }

Series ints(std::string_view name, size_t n, int64_t (*f)(size_t), int64_t div = 1, int64_t mod = 0) {
  arrow::Vec<int64_t> v = arrow::Vec<int64_t>::with_capacity(n);
  for (size_t i = 0; i < n; ++i) {
    int64_t x = f(i);
    v.push_back_unchecked(mod ? x % mod : x / div);
  }
  return wrap_column_as_series(Int64Column::from_vec(NameStr(name), std::move(v)));
}

Series texts(std::string_view name, size_t n, int64_t (*f)(size_t)) {
  std::vector<std::string> s(n);
  for (size_t i = 0; i < n; ++i) s[i] = "key_" + std::to_string(f(i));
  std::vector<std::optional<std::string_view>> rows(s.begin(), s.end());
  return wrap_column_as_series(StringColumn::from_options(NameStr(name), rows));
}

int64_t row(size_t i) { return int64_t(i); }

struct Sides {
  DataFrame left, right;
  std::vector<Series> lk, rk;
};

/// kind 0: one Int64 key; 1: one String key; 2: two Int64 keys (key / 1000, key mod 1000).
const Sides& sides(int kind) {
  static Sides cache[3];
  static bool built[3] = {false, false, false};
  Sides& s = cache[kind];
  if (built[kind]) return s;
  if (kind == 0) {
    s.lk = {ints("k", kProbe, probe_key)};
    s.rk = {ints("k", kBuild, build_key)};
  } else if (kind == 1) {
    s.lk = {texts("k", kProbe, probe_key)};
    s.rk = {texts("k", kBuild, build_key)};
  } else {
    s.lk = {ints("k1", kProbe, probe_key, 1000), ints("k2", kProbe, probe_key, 1, 1000)};
    s.rk = {ints("k1", kBuild, build_key, 1000), ints("k2", kBuild, build_key, 1, 1000)};
  }
  std::vector<Column> l(s.lk.begin(), s.lk.end()), r(s.rk.begin(), s.rk.end());
  l.push_back(ints("v", kProbe, row));
  r.push_back(ints("w", kBuild, row));
  s.left = DataFrame(kProbe, std::move(l));
  s.right = DataFrame(kBuild, std::move(r));
  built[kind] = true;
  return s;
}

void BM_Join(benchmark::State& state) {
  const Sides& s = sides(int(state.range(0)));
  const ops::JoinKind how = state.range(1) == 0 ? ops::JoinKind::Inner : ops::JoinKind::Left;
  size_t rows = 0;
  for (auto _ : state) {
    auto out = ops::join_data_frames(s.left, s.right, s.lk, s.rk, ops::JoinArgs::of(how), nullptr, true, false);
    if (!out) {
      state.SkipWithError(out.error().display().c_str());
      return;
    }
    rows = out->height();
    benchmark::DoNotOptimize(out);
  }
  static const char* keys[] = {"int64", "string", "two int64"};
  state.SetLabel(std::string(keys[state.range(0)]) + (how == ops::JoinKind::Inner ? " inner" : " left") +
                 ", threads: " + std::to_string(thread_count()) + ", rows out: " + std::to_string(rows));
  state.SetItemsProcessed(state.iterations() * int64_t(kProbe + kBuild));
}
BENCHMARK(BM_Join)->ArgsProduct({{0, 1, 2}, {0, 1}})->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

}  // namespace
}  // namespace vexil

BENCHMARK_MAIN();
