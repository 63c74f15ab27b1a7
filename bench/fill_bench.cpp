// Null fills and the mask setter over 1e7 rows beside a copy of the same bytes in this binary:
// Forward and Zero fills of Int64 with 10% nulls, and set_by_mask of UInt32 under a random mask.
// Bytes moved: each input value read and each output value written (16 a row for Int64, 8 for
// UInt32).
#include <benchmark/benchmark.h>

#include <cstring>
#include <optional>
#include <random>
#include <vector>

#include "vexil-arrow/vec/vec.h"
#include "vexil-core/chunked_array/chunked_array_inl.h"
#include "vexil-core/chunked_array/ops/set.h"
#include "vexil-core/series/ops/fill_null.h"
#include "vexil-core/series/series.h"

namespace {

using namespace vexil;

// Times null fills and a masked set next to plain memory copies of the same columns, so each
// kernel can be read against the cost of moving its bytes. The inputs come from fixed seeds, are
// built on first use and are then shared by reference, so no benchmark may change them. Every rate
// counts bytes read plus bytes written, which makes the copy and kernel figures comparable.
constexpr size_t kRows = 10'000'000;

const Series& int_series() {
  static const Series s = [] {
    std::mt19937_64 rng(1);
    std::vector<std::optional<int64_t>> v(kRows);
    for (auto& x : v) {
      // One draw decides both things: about one row in ten stays null, and the others take the
      // upper 56 bits, which are never negative as int64_t.
      const uint64_t r = rng();
      if (r % 10 != 0) x = int64_t(r >> 8);
    }
    return wrap_column_as_series(Int64Column::from_options(NameStr("v"), v));
  }();
  return s;
}

const UInt32Column& codes() {
  static const UInt32Column c = [] {
    std::mt19937_64 rng(2);
    std::vector<uint32_t> v(kRows);
    for (auto& x : v) x = uint32_t(rng());
    return UInt32Column::from_slice(NameStr("c"), v);
  }();
  return c;
}

const BooleanColumn& mask() {
  static const BooleanColumn m = [] {
    std::mt19937_64 rng(3);
    std::vector<std::optional<bool>> v(kRows);
    // The mask type allows nulls but none are made; about one row in ten is true.
    for (auto& b : v) b = rng() % 10 == 0;
    return BooleanColumn::from_options(NameStr("m"), v);
  }();
  return m;
}

template <class T>
void copy_values(benchmark::State& state, std::span<const T> src) {
  for (auto _ : state) {
    // The output is allocated anew in each iteration, so allocation counts towards the copy's
    // time.
    arrow::Vec<T> out = arrow::Vec<T>::with_capacity(src.size());
    std::memcpy(out.data(), src.data(), src.size_bytes());
    // The vector's length is still zero after the raw memcpy; this call makes the copied elements
    // part of it.
    out.set_len(src.size());
    benchmark::DoNotOptimize(out.data());
    // Together with the escaped pointer, this makes the compiler treat the copied bytes as
    // observed, so it cannot drop the memcpy.
    benchmark::ClobberMemory();
  }
  // The factor 2 covers the read and the write: 10,000,000 Int64 values give 160,000,000 bytes per
  // iteration, the same figure that fill reports.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(src.size_bytes()) * 2);
}

void BM_CopyInt64(benchmark::State& state) {
  copy_values(
      state,
      static_cast<const arrow::PrimitiveArray<int64_t>&>(*int_series().chunks()[0]).values_span());
}

void fill(benchmark::State& state, NullFillStrategy st) {
  for (auto _ : state) {
    auto out = series_fill_null(int_series(), st);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kRows) * 16);
}

void BM_FillForwardInt64(benchmark::State& state) { fill(state, NullFillStrategy::forward()); }
void BM_FillZeroInt64(benchmark::State& state) {
  fill(state, NullFillStrategy::of(NullFillStrategy::Kind::Zero));
}

void BM_CopyUInt32(benchmark::State& state) { copy_values(state, codes().chunk(0).values_span()); }

void BM_SetByMaskUInt32(benchmark::State& state) {
  for (auto _ : state) {
    auto out = set_by_mask(codes(), mask(), 7u);
    benchmark::DoNotOptimize(out);
  }
  // Four bytes read and four written per row; the mask's own bits are left out of the count.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kRows) * 8);
}

BENCHMARK(BM_CopyInt64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillForwardInt64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillZeroInt64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyUInt32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SetByMaskUInt32)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
