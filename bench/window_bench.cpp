/// Benchmark of window functions through LazyFrame over an in-memory frame of 10,000,000 rows: `sum(x).over(g)`
/// (numeric values scattered onto the rows) and `first(s).over(g)` (text values joined back by key), with 1,000
/// and 1,000,000 groups. The pool size comes from VEXIL_MAX_THREADS: run once with 1 and once unset.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "vexil-lazy/collect.h"
#include "vexil-plan/dsl/builders.h"
#include "vexil-plan/dsl/plan.h"

namespace vexil::lazy {
namespace {

constexpr size_t kRows = 10'000'000;

// Frames are cached by group count because the library may call a benchmark function several times
// while it settles on an iteration count. Callers share ownership of the immutable frame, and a
// repeated count returns the same object.
std::shared_ptr<const DataFrame> frame_with_groups(int64_t groups) {
  static std::map<int64_t, std::shared_ptr<const DataFrame>> cache;
  if (auto it = cache.find(groups); it != cache.end()) return it->second;
  arrow::Vec<int64_t> g = arrow::Vec<int64_t>::with_capacity(kRows);
  arrow::Vec<double> x = arrow::Vec<double>::with_capacity(kRows);
  // Sized up front, since the views taken below point into these strings: growing the vector would
  // move them and leave the views dangling.
  std::vector<std::string> texts(kRows);
  uint64_t state = 42;
  for (size_t i = 0; i < kRows; ++i) {
    // A linear congruential step that relies on unsigned wraparound. Its low bits are the weakest,
    // hence the right shifts below; 33 still leaves 31 bits, well above 1,000,000 groups.
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    g.push_back(int64_t((state >> 33) % uint64_t(groups)));
    // Gives values from 0.0 to 99.9 in steps of 0.1.
    x.push_back(double((state >> 20) % 1000) / 10.0);
  }
  std::vector<std::string_view> views;
  views.reserve(kRows);
  for (size_t i = 0; i < kRows; ++i) {
    texts[i] = "s" + std::to_string(i % 997);
    views.push_back(texts[i]);
  }
  // The string column is created while texts is still in scope, as the views need.
  auto df = std::make_shared<const DataFrame>(*frame_new({
      Column(wrap_column_as_series(Int64Column::from_vec("g", std::move(g)))),
      Column(wrap_column_as_series(Float64Column::from_vec("x", std::move(x)))),
      Column(wrap_column_as_series(StringColumn::from_slice("s", views))),
  }));
  cache.emplace(groups, df);
  return df;
}

void run(benchmark::State& state, plan::Expr function) {
  const std::shared_ptr<const DataFrame> df = frame_with_groups(state.range(0));
  for (auto _ : state) {
    // The plan is consumed by each collect, so it is rebuilt inside the timed loop; the frame
    // itself is only shared.
    LazyFrame lf = LazyFrame::from_plan(plan::QueryPlan(plan::qp::DataFrameScan{df, df->schema()}));
    Result<DataFrame> out =
        collect_lazy(std::move(lf).select({plan::alias(plan::over(function, {plan::col("g")}), NameStr("w"))}));
    if (!out) state.SkipWithError(out.error().display().c_str());
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kRows));
}

void BM_WindowSum(benchmark::State& state) { run(state, plan::sum(plan::col("x"))); }
void BM_WindowFirstText(benchmark::State& state) { run(state, plan::first(plan::col("s"))); }

// Wall-clock time is used because the work can run on pool threads, which the calling thread's CPU
// time would miss.
BENCHMARK(BM_WindowSum)->ArgName("groups")->Arg(1000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WindowFirstText)->ArgName("groups")->Arg(1000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace vexil::lazy

BENCHMARK_MAIN();
