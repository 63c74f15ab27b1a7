/// Benchmarks of large-list arrays: concatenation, equality and gathers of 1e6-row lists.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>

#include "vexil-arrow/array/concat.h"
#include "vexil-arrow/array/equal/equal.h"
#include "vexil-arrow/array/list/list.h"
#include "vexil-arrow/array/primitive/primitive.h"
#include "vexil-arrow/bitmap/builder.h"
#include "vexil-compute/gather/gather.h"

namespace vexil::arrow {
namespace {

// Times joining, comparing and gathering large-list arrays whose rows vary in length. make_lists
// builds each input from a seed before the timed loop, first the offsets and validity, then a
// child array as long as the last offset. The same seed yields the same lists, which the equality
// benchmark relies on to get two equal arrays in separate buffers.
constexpr size_t kRows = 1'000'000;

// 1e6 lists of 0 to 4 Int64 values (2 on average), every tenth list null.
LargeListArray make_lists(uint64_t seed) {
  std::mt19937_64 rng(seed);
  Vec<int64_t> offsets = Vec<int64_t>::with_capacity(kRows + 1);
  // Offsets need one entry more than there are rows: list i spans offsets[i] to offsets[i + 1].
  // Lengths 3, 0, 4 would give 0, 3, 3, 7.
  offsets.push_back(0);
  BitmapBuilder valid = BitmapBuilder::with_capacity(kRows);
  int64_t total = 0;
  for (size_t i = 0; i < kRows; ++i) {
    total += static_cast<int64_t>(rng() % 5);
    offsets.push_back(total);
    // A null list still keeps the length drawn for it, so child values can lie beneath null rows.
    valid.push(i % 10 != 0);
  }
  // The child can be sized only now, because total is the sum of the random lengths; it must match
  // the last offset.
  Vec<int64_t> values = Vec<int64_t>::with_capacity(static_cast<size_t>(total));
  for (int64_t i = 0; i < total; ++i) values.push_back(static_cast<int64_t>(rng() % 1000));
  ArrayRef child = std::make_unique<PrimitiveArray<int64_t>>(PrimitiveArray<int64_t>::from_vec(std::move(values)));
  return LargeListArray::new_checked(large_list_dtype_of(ArrowDataType::int64()),
                                     OffsetsBuffer<int64_t>::new_unchecked(Buffer<int64_t>(std::move(offsets))),
                                     std::move(child), std::move(valid).freeze());
}

void BM_ConcatLargeListChunks(benchmark::State& state) {
  const LargeListArray chunk = make_lists(1);
  const Array* chunks[10];
  for (auto& c : chunks) c = &chunk;
  for (auto _ : state) benchmark::DoNotOptimize(concat_arrays(chunks));
  // One pass joins ten references to the same 1e6-row array, hence 1e7 rows per iteration.
  state.SetItemsProcessed(state.iterations() * 10 * kRows);
}
BENCHMARK(BM_ConcatLargeListChunks)->Unit(benchmark::kMillisecond);

void BM_EqualLargeLists(benchmark::State& state) {
  const LargeListArray a = make_lists(2);
  const LargeListArray b = make_lists(2);  // equal, in separate buffers: the whole array is walked
  for (auto _ : state) benchmark::DoNotOptimize(arrays_equal(a, b));
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_EqualLargeLists)->Unit(benchmark::kMillisecond);

void BM_GatherLargeListRows(benchmark::State& state) {
  const LargeListArray source = make_lists(3);
  std::mt19937_64 rng(4);
  Vec<uint32_t> idx = Vec<uint32_t>::with_capacity(kRows);
  // Rows are drawn at random with repetition, so the gather jumps around the source instead of
  // reading it in order. Each index is below kRows and therefore fits in uint32_t.
  for (size_t i = 0; i < kRows; ++i) idx.push_back(static_cast<uint32_t>(rng() % kRows));
  const auto indices = PrimitiveArray<uint32_t>::from_vec(std::move(idx));
  for (auto _ : state) benchmark::DoNotOptimize(compute::gather_by_index(source, indices));
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_GatherLargeListRows)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vexil::arrow

BENCHMARK_MAIN();
