/// Benchmarks of comparing 1e7 Float64 values with a value and of filtering them by the resulting mask.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "vexil-arrow/array/primitive/builder.h"
#include "vexil-arrow/bitmap/ops.h"
#include "vexil-compute/comparisons/primitive.h"
#include "vexil-compute/filter/filter.h"

namespace vexil::compute {
namespace {

constexpr int64_t kRows = 10'000'000;

// Values 0 to 3 in a scrambled order, so "x > 1" keeps about half of the rows in no regular pattern.
arrow::PrimitiveArray<double> doubles(bool with_nulls) {
  arrow::PrimitiveArrayBuilder<double> b = arrow::PrimitiveArrayBuilder<double>::with_capacity(kRows);
  uint64_t state = 88172645463325252ull;
  for (int64_t i = 0; i < kRows; ++i) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    if (with_nulls && state % 10 == 0) {
      b.push_null();
    } else {
      b.push_value(static_cast<double>(state % 4000) / 1000.0);
    }
  }
  return std::move(b).freeze();
}

void BM_CompareGtFloat64(benchmark::State& state) {
  const auto a = doubles(state.range(0) != 0);
  for (auto _ : state) benchmark::DoNotOptimize(total_gt_scalar(a, 1.0));
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_CompareGtFloat64)->Arg(0)->Arg(1)->ArgName("nulls")->Unit(benchmark::kMillisecond);

// The null-aware form: a null row never passes.
void BM_CompareGtFloat64Masked(benchmark::State& state) {
  const auto a = doubles(state.range(0) != 0);
  for (auto _ : state) {
    arrow::Bitmap q = total_gt_scalar(a, 1.0);
    if (a.optional_validity()) q = arrow::bitmap_and(q, *a.optional_validity());
    benchmark::DoNotOptimize(q);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_CompareGtFloat64Masked)->Arg(0)->Arg(1)->ArgName("nulls")->Unit(benchmark::kMillisecond);

void BM_FilterFloat64(benchmark::State& state) {
  const auto a = doubles(state.range(0) != 0);
  const arrow::Bitmap mask = total_gt_scalar(a, 1.0);
  (void)mask.unset_bits();
  for (auto _ : state) benchmark::DoNotOptimize(filter_by_bitmap(a, mask));
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_FilterFloat64)->Arg(0)->Arg(1)->ArgName("nulls")->Unit(benchmark::kMillisecond);

// A sparse selection (about one row in a thousand).
void BM_FilterFloat64Sparse(benchmark::State& state) {
  const auto a = doubles(state.range(0) != 0);
  const arrow::Bitmap mask = total_gt_scalar(a, 3.996);
  (void)mask.unset_bits();
  for (auto _ : state) benchmark::DoNotOptimize(filter_by_bitmap(a, mask));
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_FilterFloat64Sparse)->Arg(0)->Arg(1)->ArgName("nulls")->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vexil::compute

BENCHMARK_MAIN();
