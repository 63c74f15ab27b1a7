/// Benchmarks of column arithmetic and Kleene logic per chunk over 1e7 rows (Kleene and over 1e8), beside a
/// copy of the same bytes into a fresh block and a per-row loop of the same arithmetic.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>

#include "vexil-arrow/array/primitive/builder.h"
#include "vexil-arrow/bitmap/mutable.h"
#include "vexil-arrow/compute/boolean_kleene.h"
#include "vexil-compute/arity/arithmetic.h"
#include "vexil-core/chunked_array/chunked_array.h"
#include "vexil-core/chunked_array/ops/arity.h"

namespace vexil {
namespace {

constexpr int64_t kRows = 10'000'000;
constexpr int64_t kBoolRows = 100'000'000;
constexpr size_t kChunks = 8;

template <class N>
arrow::PrimitiveArray<N> values(int64_t n, int64_t seed, bool nulls) {
  auto b = arrow::PrimitiveArrayBuilder<N>::with_capacity(size_t(n));
  for (int64_t i = 0; i < n; ++i) {
    if (nulls && (i * 7 + seed) % 10 == 0) {
      b.push_null();
    } else {
      b.push_value(N((i * 7919 + seed) % 1000003 - 500000));
    }
  }
  return std::move(b).freeze();
}

// A column of kRows in kChunks equal chunks, 10% nulls.
template <NumericTag T>
ChunkedColumn<T> column(int64_t seed) {
  using N = typename T::Native;
  ChunkVec chunks;
  for (size_t c = 0; c < kChunks; ++c) {
    chunks.push_back(std::make_unique<arrow::PrimitiveArray<N>>(values<N>(kRows / kChunks, seed + int64_t(c), true)));
  }
  return ChunkedColumn<T>::from_chunks(NameStr("x"), std::move(chunks));
}

template <NumericTag T>
ChunkedColumn<T> one(typename T::Native v) {
  return ChunkedColumn<T>::from_slice(NameStr("s"), std::vector<typename T::Native>{v});
}

// The copy of 8 bytes per row into a fresh block that the kernels are measured against (16 bytes moved).
void BM_CopyBandwidth(benchmark::State& state) {
  const auto a = values<int64_t>(kRows, 1, false);
  for (auto _ : state) {
    arrow::Vec<int64_t> out = arrow::Vec<int64_t>::with_capacity(kRows);
    std::memcpy(out.data(), a.values_span().data(), kRows * sizeof(int64_t));
    out.set_len(kRows);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * kRows * 16);
}
BENCHMARK(BM_CopyBandwidth)->Unit(benchmark::kMillisecond);

// Int64 + Int64, fresh output through the column driver: 24 bytes moved per row.
void BM_AddInt64Fresh(benchmark::State& state) {
  const Int64Column l = column<Int64Type>(1), r = column<Int64Type>(2);
  for (auto _ : state) benchmark::DoNotOptimize(binary_elementwise<ElementwiseOp::Add>(l, r));
  state.SetBytesProcessed(state.iterations() * kRows * 24);
}
BENCHMARK(BM_AddInt64Fresh)->Unit(benchmark::kMillisecond);

// Int64 + Int64 with the left operand uniquely held: the sum is written over it (24 bytes moved per row).
void BM_AddInt64LeftUnique(benchmark::State& state) {
  std::vector<arrow::PrimitiveArray<int64_t>> left, right;
  for (size_t c = 0; c < kChunks; ++c) {
    left.push_back(values<int64_t>(kRows / kChunks, 1 + int64_t(c), true));
    right.push_back(values<int64_t>(kRows / kChunks, 2 + int64_t(c), true));
  }
  for (auto _ : state) {
    for (size_t c = 0; c < kChunks; ++c) left[c] = compute::add_arrays(std::move(left[c]), right[c]);
    benchmark::DoNotOptimize(left[0].values().data());
  }
  state.SetBytesProcessed(state.iterations() * kRows * 24);
}
BENCHMARK(BM_AddInt64LeftUnique)->Unit(benchmark::kMillisecond);

// Column by a broadcast value: 16 bytes moved per row.
void BM_MulInt64By3(benchmark::State& state) {
  const Int64Column l = column<Int64Type>(1), s = one<Int64Type>(3);
  for (auto _ : state) benchmark::DoNotOptimize(binary_elementwise<ElementwiseOp::Mul>(l, s));
  state.SetBytesProcessed(state.iterations() * kRows * 16);
}
BENCHMARK(BM_MulInt64By3)->Unit(benchmark::kMillisecond);

void BM_DivFloat64By3(benchmark::State& state) {
  const Float64Column l = column<Float64Type>(1), s = one<Float64Type>(3.0);
  for (auto _ : state) benchmark::DoNotOptimize(binary_elementwise<ElementwiseOp::Div>(l, s));
  state.SetBytesProcessed(state.iterations() * kRows * 16);
}
BENCHMARK(BM_DivFloat64By3)->Unit(benchmark::kMillisecond);

void BM_FloorDivInt64By7(benchmark::State& state) {
  const Int64Column l = column<Int64Type>(1), s = one<Int64Type>(7);
  for (auto _ : state) benchmark::DoNotOptimize(binary_elementwise<ElementwiseOp::Div>(l, s));
  state.SetBytesProcessed(state.iterations() * kRows * 16);
}
BENCHMARK(BM_FloorDivInt64By7)->Unit(benchmark::kMillisecond);

// The per-row loop the drivers replace: both sides merged, then one row at a time with its validity pushed.
template <class N, class Op>
arrow::PrimitiveArray<N> row_loop(const ChunkedColumn<NumericTagOf<N>>& lhs, const ChunkedColumn<NumericTagOf<N>>& rhs,
                                  Op op) {
  const auto l = lhs.rechunk();
  const auto r = rhs.rechunk();
  const size_t n = std::max(l.len(), r.len());
  arrow::Vec<N> out(n);
  arrow::EditableBitmap validity = arrow::EditableBitmap::with_capacity(n);
  const auto& la = l.chunk(0);
  const auto& ra = r.chunk(0);
  const bool rb = r.len() == 1;
  for (size_t i = 0; i < n; ++i) {
    const size_t ri = rb ? 0 : i;
    const bool valid = !la.is_null_no_check(i) && !ra.is_null_no_check(ri);
    out[i] = valid ? op(la.value_unchecked(i), ra.value_unchecked(ri)) : N{};
    validity.push(valid);
  }
  return arrow::PrimitiveArray<N>::with_default_dtype(arrow::Buffer<N>(std::move(out)), std::move(validity).into_validity());
}

void BM_RowLoopAddInt64(benchmark::State& state) {
  const Int64Column l = column<Int64Type>(1), r = column<Int64Type>(2);
  for (auto _ : state) {
    benchmark::DoNotOptimize(row_loop<int64_t>(l, r, [](int64_t a, int64_t b) { return int64_t(uint64_t(a) + uint64_t(b)); }));
  }
  state.SetBytesProcessed(state.iterations() * kRows * 24);
}
BENCHMARK(BM_RowLoopAddInt64)->Unit(benchmark::kMillisecond);

void BM_RowLoopMulInt64By3(benchmark::State& state) {
  const Int64Column l = column<Int64Type>(1), s = one<Int64Type>(3);
  for (auto _ : state) {
    benchmark::DoNotOptimize(row_loop<int64_t>(l, s, [](int64_t a, int64_t b) { return int64_t(uint64_t(a) * uint64_t(b)); }));
  }
  state.SetBytesProcessed(state.iterations() * kRows * 16);
}
BENCHMARK(BM_RowLoopMulInt64By3)->Unit(benchmark::kMillisecond);

void BM_RowLoopDivFloat64By3(benchmark::State& state) {
  const Float64Column l = column<Float64Type>(1), s = one<Float64Type>(3.0);
  for (auto _ : state) benchmark::DoNotOptimize(row_loop<double>(l, s, [](double a, double b) { return a / b; }));
  state.SetBytesProcessed(state.iterations() * kRows * 16);
}
BENCHMARK(BM_RowLoopDivFloat64By3)->Unit(benchmark::kMillisecond);

void BM_RowLoopFloorDivInt64By7(benchmark::State& state) {
  const Int64Column l = column<Int64Type>(1), s = one<Int64Type>(7);
  for (auto _ : state) {
    benchmark::DoNotOptimize(row_loop<int64_t>(l, s, [](int64_t a, int64_t b) {
      int64_t q = a / b;
      if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
      return q;
    }));
  }
  state.SetBytesProcessed(state.iterations() * kRows * 16);
}
BENCHMARK(BM_RowLoopFloorDivInt64By7)->Unit(benchmark::kMillisecond);

arrow::BooleanArray bools(int64_t seed) {
  arrow::EditableBitmap v = arrow::EditableBitmap::with_capacity(kBoolRows);
  arrow::EditableBitmap m = arrow::EditableBitmap::with_capacity(kBoolRows);
  for (int64_t i = 0; i < kBoolRows; ++i) {
    v.push(((i * 13 + seed) % 3) != 0);
    m.push(((i * 7 + seed) % 10) != 0);
  }
  return arrow::BooleanArray::new_unchecked(arrow::ArrowDataType::boolean(), std::move(v).freeze(),
                                            std::move(m).into_validity());
}

// Kleene and of two 1e8-row arrays with validities: four bitmaps read, two written (6 bits per row).
void BM_KleeneAnd(benchmark::State& state) {
  const arrow::BooleanArray a = bools(1), b = bools(2);
  for (auto _ : state) benchmark::DoNotOptimize(arrow::boolean_kleene_and(a, b));
  state.SetBytesProcessed(state.iterations() * kBoolRows * 6 / 8);
}
BENCHMARK(BM_KleeneAnd)->Unit(benchmark::kMillisecond);

// The copy of the same 6 bits per row (one 12.5 MB bitmap into a fresh block, three times over).
void BM_KleeneCopyBandwidth(benchmark::State& state) {
  const size_t bytes = size_t(kBoolRows / 8);
  arrow::Vec<uint8_t> in(bytes);
  for (size_t i = 0; i < bytes; ++i) in[i] = uint8_t(i * 37);
  const uint8_t* src = in.data();
  for (auto _ : state) {
    for (int k = 0; k < 3; ++k) {
      arrow::Vec<uint8_t> out = arrow::Vec<uint8_t>::with_capacity(bytes);
      std::memcpy(out.data(), src, bytes);
      out.set_len(bytes);
      benchmark::DoNotOptimize(out.data());
    }
  }
  state.SetBytesProcessed(state.iterations() * kBoolRows * 6 / 8);
}
BENCHMARK(BM_KleeneCopyBandwidth)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vexil

BENCHMARK_MAIN();
