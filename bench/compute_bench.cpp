/// Benchmarks of the fixed-order float sum and the Int64 to Float64 cast over 1e7 values.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>

#include "vexil-arrow/array/primitive/builder.h"
#include "vexil-compute/cast/cast.h"
#include "vexil-compute/cast/primitive_to.h"
#include "vexil-compute/float_sum.h"

namespace vexil::compute {
namespace {

constexpr int64_t kRows = 10'000'000;

arrow::PrimitiveArray<double> doubles(bool with_nulls) {
  arrow::PrimitiveArrayBuilder<double> b = arrow::PrimitiveArrayBuilder<double>::with_capacity(kRows);
  for (int64_t i = 0; i < kRows; ++i) {
    if (with_nulls && i % 10 == 0) {
      b.push_null();
    } else {
      b.push_value(static_cast<double>(i) * 0.25);
    }
  }
  return std::move(b).freeze();
}

void BM_FloatSumF64(benchmark::State& state) {
  const auto a = doubles(false);
  for (auto _ : state) benchmark::DoNotOptimize(float_sum_masked<double>(a));
  state.SetBytesProcessed(state.iterations() * kRows * 8);
}
BENCHMARK(BM_FloatSumF64)->Unit(benchmark::kMillisecond);

void BM_FloatSumF64WithNulls(benchmark::State& state) {
  const auto a = doubles(true);
  for (auto _ : state) benchmark::DoNotOptimize(float_sum_masked<double>(a));
  state.SetBytesProcessed(state.iterations() * kRows * 8);
}
BENCHMARK(BM_FloatSumF64WithNulls)->Unit(benchmark::kMillisecond);

void BM_CastInt64ToFloat64(benchmark::State& state) {
  arrow::PrimitiveArrayBuilder<int64_t> b = arrow::PrimitiveArrayBuilder<int64_t>::with_capacity(kRows);
  for (int64_t i = 0; i < kRows; ++i) b.push_value(i * 7919);
  const auto a = std::move(b).freeze();
  const arrow::ArrowDataType to = arrow::ArrowDataType::float64();
  for (auto _ : state) benchmark::DoNotOptimize(cast_array(a, to, false, false));
  // One read of 8 bytes and one write of 8 bytes per value.
  state.SetBytesProcessed(state.iterations() * kRows * 16);
}
BENCHMARK(BM_CastInt64ToFloat64)->Unit(benchmark::kMillisecond);

// The conversion loop alone, into a buffer whose pages are already mapped: what the cast costs beyond the
// first touch of its fresh result pages.
void BM_ConvertInt64ToFloat64Warm(benchmark::State& state) {
  arrow::Vec<int64_t> in(kRows);
  for (int64_t i = 0; i < kRows; ++i) in[i] = i * 7919;
  arrow::Vec<double> out(kRows);
  for (auto _ : state) {
    for (int64_t i = 0; i < kRows; ++i) out[i] = plain_convert<int64_t, double>(in[i]);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * kRows * 16);
}
BENCHMARK(BM_ConvertInt64ToFloat64Warm)->Unit(benchmark::kMillisecond);

// The memory bandwidth the two kernels are measured against: a plain read of 80 MB, and a copy of 80 MB into a
// fresh block (as every cast result is).
void BM_ReadBandwidth(benchmark::State& state) {
  const auto a = doubles(false);
  const uint64_t* p = reinterpret_cast<const uint64_t*>(a.values_span().data());
  for (auto _ : state) {
    uint64_t x = 0;
    for (int64_t i = 0; i < kRows; ++i) x ^= p[i];
    benchmark::DoNotOptimize(x);
  }
  state.SetBytesProcessed(state.iterations() * kRows * 8);
}
BENCHMARK(BM_ReadBandwidth)->Unit(benchmark::kMillisecond);

void BM_CopyBandwidth(benchmark::State& state) {
  const auto a = doubles(false);
  for (auto _ : state) {
    arrow::Vec<double> out = arrow::Vec<double>::with_capacity(kRows);
    std::memcpy(out.data(), a.values_span().data(), kRows * sizeof(double));
    out.set_len(kRows);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * kRows * 16);
}
BENCHMARK(BM_CopyBandwidth)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vexil::compute

BENCHMARK_MAIN();
