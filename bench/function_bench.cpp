/// Function expressions through collect against their kernels alone, on 10,000,000 rows: pow(x, 2),
/// is_null and list.sum; and one function called per group over 100,000 groups of 10 rows. The pool size
/// comes from VEXIL_MAX_THREADS.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "vexil-core/chunked_array/ops/power.h"
#include "vexil-core/frame/frame.h"
#include "vexil-core/series/arithmetic.h"
#include "vexil-core/series/downcast.h"
#include "vexil-lazy/collect.h"
#include "vexil-lazy/frame.h"
#include "vexil-ops/chunked_array/list/sum_mean.h"
#include "vexil-plan/dsl/builders.h"

namespace vexil::lazy {
namespace {

// Compares function expressions run through a lazy plan with direct calls of the matching kernels.
// All benchmarks draw on one frame, built on first use: the kernel versions take its columns by
// index, while the collect versions wrap the frame in a new plan and run it. The gap between the
// two is the cost of the plan around the kernel. Two grouped queries over the same key show what a
// function call per group adds to gathering.
constexpr size_t kRows = 10'000'000;
// The list column is stacked four times to reach the frame's height, so kRows must stay divisible
// by 4.
constexpr size_t kListRows = kRows / 4;

// Column order matters: x is 0, k is 1 and l is 2, and the kernel benchmarks fetch their inputs by
// these numbers.
struct Data {
  std::shared_ptr<const DataFrame> frame;
  Data() {
    std::vector<std::optional<double>> x(kRows);
    std::vector<std::optional<int64_t>> k(kRows);
    for (size_t i = 0; i < kRows; ++i) {
      x[i] = i % 17 == 0 ? std::nullopt : std::optional<double>(double(i % 1000) / 7);
      // Keys come in runs of ten rows and start over after 1,000,000 rows: rows 20 to 29 have key
      // 2, and so do rows 1,000,020 to 1,000,029. Each of the 100,000 keys thus owns ten separate
      // runs, 100 rows in total.
      k[i] = int64_t(i / 10 % 100'000);
    }
    // Four values per list.
    std::vector<std::optional<arrow::ArrayRef>> lists;
    lists.reserve(kListRows);
    std::vector<int64_t> four = {1, 2, 3, 4};
    for (size_t i = 0; i < kListRows; ++i) {
      // Rechunking first means that chunk 0 holds all four values of the list.
      lists.emplace_back(Int64Column::from_slice(NameStr(""), four).rechunk().chunks()[0]->boxed_clone());
    }
    ListColumn l = ListColumn::from_options(NameStr("l"), lists).rechunk();
    // The list column repeats to the frame's height by stacking four copies.
    ListColumn all = l;
    // Three appends to a column that starts as one copy give 4 x 2,500,000 = 10,000,000 rows, the
    // length of x and k.
    for (int c = 0; c < 3; ++c) (void)all.append(l);
    frame = std::make_shared<const DataFrame>(*frame_new({
        Column(wrap_column_as_series(Float64Column::from_options(NameStr("x"), x))),
        Column(wrap_column_as_series(Int64Column::from_options(NameStr("k"), k))),
        Column(wrap_column_as_series(std::move(all).rechunk())),
    }));
  }
};
const Data& data() {
  static Data d;
  return d;
}

LazyFrame scan() {
  const Data& d = data();
  // The plan is handed the shared pointer to the frame, so making a scan does not rebuild the
  // data.
  return LazyFrame::from_plan(plan::QueryPlan{plan::qp::DataFrameScan{d.frame, d.frame->schema()}});
}

plan::Expr call(plan::FunctionKind kind, std::vector<plan::Expr> in, plan::ApplyKind mode = plan::ApplyKind::ElementWise,
                uint32_t flags = 0) {
  plan::FunctionOptions o;
  o.collect_groups = mode;
  // Group evaluation is always allowed; the caller's flags are added to it and cannot take it
  // away.
  o.flags = plan::FunctionOptions::kAllowGroupEval | flags;
  return plan::ex::Function{std::move(in), std::move(kind), o};
}
plan::Expr two() { return plan::lit(plan::LitValue{plan::litv::DynInt{2}}); }

const Series& series(size_t i) { return data().frame->columns()[i].materialized_series(); }

void BM_PowKernel(benchmark::State& state) {
  const Series& x = series(0);
  for (auto _ : state) {
    // Multiplying x by itself is the direct counterpart of pow(x, 2) in the collect version.
    Result<Series> sq = series_mul(x, x);
    benchmark::DoNotOptimize(sq);
  }
}
void BM_PowCollect(benchmark::State& state) {
  for (auto _ : state) {
    // The exponent is passed as a second input expression. The plan is built inside the loop, so
    // its construction and execution are both timed.
    Result<DataFrame> df = scan().select({call(plan::FunctionKind::pow(plan::FunctionKind::Pow::Pow), {plan::col("x"), two()})}).collect();
    benchmark::DoNotOptimize(df);
  }
}
void BM_IsNullKernel(benchmark::State& state) {
  const Series& x = series(0);
  for (auto _ : state) benchmark::DoNotOptimize(x.is_null());
}
void BM_IsNullCollect(benchmark::State& state) {
  for (auto _ : state) {
    Result<DataFrame> df =
        scan().select({call(plan::FunctionKind::boolean(plan::FunctionKind::Boolean::IsNull), {plan::col("x")})}).collect();
    benchmark::DoNotOptimize(df);
  }
}
void BM_ListSumKernel(benchmark::State& state) {
  // The downcast happens once, outside the loop, so only the summing is timed.
  const ListColumn& l = *series_as_list(series(2)).value();
  for (auto _ : state) benchmark::DoNotOptimize(ops::list_column_sum(l));
}
void BM_ListSumCollect(benchmark::State& state) {
  for (auto _ : state) {
    Result<DataFrame> df =
        scan().select({call(plan::FunctionKind::list(plan::FunctionKind::List::Sum), {plan::col("l")})}).collect();
    benchmark::DoNotOptimize(df);
  }
}
// shift of each group's 10 rows: one call per group.
void BM_PerGroupShift(benchmark::State& state) {
  // Shift is marked GroupWise instead of the default ElementWise because a row's result comes from
  // another row of its group, here one place away.
  for (auto _ : state) {
    Result<DataFrame> df =
        scan()
            .group_by_agg({plan::col("k")},
                          call(plan::FunctionKind::of(plan::FunctionVariant::Shift),
                               {plan::col("x"), plan::lit(plan::LitValue{plan::litv::DynInt{1}})}, plan::ApplyKind::GroupWise),
                          false)
            .collect();
    if (!df) state.SkipWithError(df.error().display().c_str());
    benchmark::DoNotOptimize(df);
  }
}

// The same grouping with the values only gathered per group: what the calls add to it.
void BM_PerGroupGatherOnly(benchmark::State& state) {
  for (auto _ : state) {
    // Same key and same column as the shift query but without the function, which makes it the
    // baseline to subtract.
    Result<DataFrame> df = scan().group_by_agg({plan::col("k")}, plan::col("x"), false).collect();
    if (!df) state.SkipWithError(df.error().display().c_str());
    benchmark::DoNotOptimize(df);
  }
}

// Wall time is used because work done on pool threads would not show up in the CPU time of the
// benchmark's own thread.
BENCHMARK(BM_PowKernel)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PowCollect)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_IsNullKernel)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_IsNullCollect)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ListSumKernel)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ListSumCollect)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PerGroupShift)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PerGroupGatherOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace vexil::lazy

BENCHMARK_MAIN();
