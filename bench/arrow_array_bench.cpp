/// Benchmarks of building and concatenating 1e7-value primitive arrays.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "vexil-arrow/array/concat.h"
#include "vexil-arrow/array/primitive/builder.h"

namespace vexil::arrow {
namespace {

// Times filling a primitive array value by value, with and without nulls, and joining ten arrays
// into one. The two build benchmarks create the builder inside the timed loop, so its allocation
// and the freeze count, while the concatenation prepares its input once beforehand. Each reports
// its rate over kRows values, so the three can be compared.
constexpr int64_t kRows = 10'000'000;

void BM_BuildPrimitiveNoNulls(benchmark::State& state) {
  for (auto _ : state) {
    PrimitiveArrayBuilder<int64_t> b = PrimitiveArrayBuilder<int64_t>::with_capacity(kRows);
    for (int64_t i = 0; i < kRows; ++i) b.push_value(i);
    benchmark::DoNotOptimize(std::move(b).freeze());
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_BuildPrimitiveNoNulls)->Unit(benchmark::kMillisecond);

void BM_BuildPrimitiveWithNulls(benchmark::State& state) {
  for (auto _ : state) {
    PrimitiveArrayBuilder<double> b = PrimitiveArrayBuilder<double>::with_capacity(kRows);
    // Rows 0, 10, 20 and so on are null, which makes 1,000,000 nulls among the 1e7 pushes.
    for (int64_t i = 0; i < kRows; ++i) b.push(i % 10 == 0 ? std::nullopt : std::optional<double>(double(i)));
    benchmark::DoNotOptimize(std::move(b).freeze());
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_BuildPrimitiveWithNulls)->Unit(benchmark::kMillisecond);

void BM_ConcatPrimitiveChunks(benchmark::State& state) {
  PrimitiveArrayBuilder<int64_t> b;
  for (int64_t i = 0; i < kRows / 10; ++i) b.push(i % 7 == 0 ? std::nullopt : std::optional<int64_t>(i));
  const PrimitiveArray<int64_t> chunk = std::move(b).freeze();
  const Array* chunks[10];
  // Ten pointers to the same array of kRows / 10 rows act as ten chunks, so one pass joins kRows
  // rows; chunk has to outlive the pointers.
  for (auto& c : chunks) c = &chunk;
  for (auto _ : state) benchmark::DoNotOptimize(concatenate_arrays(chunks));
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_ConcatPrimitiveChunks)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vexil::arrow

BENCHMARK_MAIN();
