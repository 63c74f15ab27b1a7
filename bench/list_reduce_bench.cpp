/// Per-list reductions of a List(Int64) column: 1e6 lists of 10 values each, over offsets.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>

#include "vexil-arrow/array/list/list.h"
#include "vexil-arrow/array/primitive/primitive.h"
#include "vexil-core/chunked_array/chunked_array.h"
#include "vexil-ops/chunked_array/list/min_max.h"
#include "vexil-ops/chunked_array/list/sum_mean.h"

namespace {

using vexil::ChunkedColumn;
using vexil::ListType;

// Builds one List(Int64) column held in a single chunk and times its sum, mean and max reductions.
// The column is made on the first call of column() and kept in a function-local static, so the
// three benchmarks read the same data and its construction stays outside their timed loops.
ChunkedColumn<ListType> lists_of_ten(size_t n_lists) {
  std::mt19937_64 rng(7);
  vexil::arrow::Vec<int64_t> values = vexil::arrow::Vec<int64_t>::with_capacity(n_lists * 10);
  // The shift leaves 44 bits, so values are non-negative and below 2^44. Ten of them add up to
  // less than 2^48, and no list sum can overflow int64.
  for (size_t i = 0; i < n_lists * 10; ++i) values.push_back(static_cast<int64_t>(rng() >> 20));
  vexil::arrow::Vec<int64_t> offsets = vexil::arrow::Vec<int64_t>::with_capacity(n_lists + 1);
  // A list column needs one more offset than it has lists, hence `<=`. Two lists give 0, 10, 20,
  // and list i covers values [i * 10, i * 10 + 10).
  for (size_t i = 0; i <= n_lists; ++i) offsets.push_back(static_cast<int64_t>(i * 10));
  auto child = std::make_unique<vexil::arrow::PrimitiveArray<int64_t>>(
      vexil::arrow::PrimitiveArray<int64_t>::with_default_dtype(std::move(values)));
  // The dtype is taken out before the call below, which also moves `child`; argument evaluation
  // order is not fixed.
  vexil::arrow::ArrowDataType child_dtype = child->dtype();
  auto list = std::make_unique<vexil::arrow::LargeListArray>(vexil::arrow::LargeListArray::new_checked(
      vexil::arrow::large_list_dtype_of(std::move(child_dtype)),
      vexil::arrow::OffsetsBuffer<int64_t>::new_unchecked(std::move(offsets)), std::move(child), std::nullopt));
  vexil::ChunkVec chunks;
  chunks.push_back(std::move(list));
  return ChunkedColumn<ListType>::from_name_chunks_dtype("l", std::move(chunks),
                                                         vexil::DataType::list(vexil::DataType::int64()));
}

const ChunkedColumn<ListType>& column() {
  static const ChunkedColumn<ListType> c = lists_of_ten(1'000'000);
  return c;
}

void BM_ListSumInt64(benchmark::State& state) {
  const auto& c = column();
  for (auto _ : state) benchmark::DoNotOptimize(vexil::ops::list_column_sum(c));
  // Items are inner values, 1e6 lists times 10, not lists.
  state.SetItemsProcessed(state.iterations() * 10'000'000);
}
BENCHMARK(BM_ListSumInt64)->Unit(benchmark::kMillisecond);

void BM_ListMeanInt64(benchmark::State& state) {
  const auto& c = column();
  for (auto _ : state) benchmark::DoNotOptimize(vexil::ops::list_column_mean(c));
  state.SetItemsProcessed(state.iterations() * 10'000'000);
}
BENCHMARK(BM_ListMeanInt64)->Unit(benchmark::kMillisecond);

void BM_ListMaxInt64(benchmark::State& state) {
  const auto& c = column();
  for (auto _ : state) benchmark::DoNotOptimize(vexil::ops::list_column_max(c));
  state.SetItemsProcessed(state.iterations() * 10'000'000);
}
BENCHMARK(BM_ListMaxInt64)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
