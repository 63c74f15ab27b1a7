// Row choice by a mask (zip_with) over 1e7 Int64 rows, two columns and a broadcast false value,
// beside a copy of the same rows in this binary; and the Categorical zip of 1e7 rows. Bytes moved:
// each input row read and each output row written (a copy moves 16 bytes a row, a two-column select
// 24, a broadcast select 16).
#include <benchmark/benchmark.h>

#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "vexil-arrow/vec/vec.h"
#include "vexil-core/chunked_array/chunked_array_inl.h"
#include "vexil-core/chunked_array/ops/zip.h"
#include "vexil-core/series/series.h"

namespace {

using namespace vexil;

constexpr size_t kRows = 10'000'000;

// The second argument is the share of nulls in thousandths: with 100, remainders 0 to 99 leave the
// row empty, about one row in ten. 0 gives no nulls and 1000 gives only nulls.
Int64Column values(uint64_t seed, uint32_t null_per_mille) {
  std::mt19937_64 rng(seed);
  std::vector<std::optional<int64_t>> v(kRows);
  for (auto& x : v) {
    const uint64_t r = rng();
    // One draw decides both validity and value. The shift clears the top eight bits, so the values
    // are never negative.
    if (r % 1000 >= null_per_mille) x = int64_t(r >> 8);
  }
  return Int64Column::from_options(NameStr("v"), v);
}

// Each row is true or false with even odds and never null, which leaves a branch on the mask
// nothing to predict.
BooleanColumn random_mask() {
  std::mt19937_64 rng(99);
  std::vector<bool> v(kRows);
  for (size_t i = 0; i < kRows; ++i) v[i] = (rng() & 1) != 0;
  std::vector<std::optional<bool>> o(v.begin(), v.end());
  return BooleanColumn::from_options(NameStr("m"), o);
}

// Built on the first call and then shared by the benchmarks, so they read the same rows. right()
// differs only in its seed.
const Int64Column& left() {
  static const Int64Column c = values(1, 100);
  return c;
}
const Int64Column& right() {
  static const Int64Column c = values(2, 100);
  return c;
}
const BooleanColumn& mask() {
  static const BooleanColumn m = random_mask();
  return m;
}

void BM_CopyInt64(benchmark::State& state) {
  // Takes the value buffer of the first chunk, including the slots under null rows. The byte count
  // below uses kRows, so it relies on the column being a single chunk.
  const std::span<const int64_t> src = left().chunk(0).values_span();
  for (auto _ : state) {
    arrow::Vec<int64_t> out = arrow::Vec<int64_t>::with_capacity(src.size());
    std::memcpy(out.data(), src.data(), src.size_bytes());
    // The vector starts with capacity but length zero; the length is set once memcpy has filled
    // the storage.
    out.set_len(src.size());
    benchmark::DoNotOptimize(out.data());
    // Together with the escaped pointer, this makes the compiler treat the copied bytes as read,
    // so it cannot drop the memcpy.
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kRows) * 16);
}

void BM_ZipTwoColumnsInt64(benchmark::State& state) {
  for (auto _ : state) {
    auto out = chunked_zip_with(left(), mask(), right());
    benchmark::DoNotOptimize(out);
  }
  // That is 240 MB per iteration; mask bits and validity bits are not counted.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kRows) * 24);
}

void BM_ZipBroadcastFalseInt64(benchmark::State& state) {
  // A column of length one stands for the same value on every row where the mask is false.
  const Int64Column one = Int64Column::from_slice(NameStr("o"), std::vector<int64_t>{-1});
  for (auto _ : state) {
    auto out = chunked_zip_with(left(), mask(), one);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kRows) * 16);
}

Series categories(uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::vector<std::string> pool;
  for (int i = 0; i < 1000; ++i) pool.push_back("category-" + std::to_string(i));
  static std::vector<std::vector<std::string>> keep;
  std::vector<std::optional<std::string_view>> rows(kRows);
  for (auto& r : rows) r = pool[rng() % pool.size()];
  Series s = wrap_column_as_series(StringColumn::from_options(NameStr("s"), rows));
  // Moving the vector hands over its buffer without relocating the strings, so the views in rows
  // stay valid. The static list then holds the pool until the program exits.
  keep.push_back(std::move(pool));
  return *series_cast(s, DataType::categorical(), CastMode::Strict);
}

void BM_ZipCategorical(benchmark::State& state) {
  static const Series a = categories(3);
  // A copy of the first column, so both sides have the same type and the same categories.
  static const Series b = [] {
    Series s = a;
    return s;
  }();
  for (auto _ : state) {
    auto out = a.impl().zip_with_same_type(mask(), b);
    benchmark::DoNotOptimize(out);
  }
}

BENCHMARK(BM_CopyInt64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZipTwoColumnsInt64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZipBroadcastFalseInt64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZipCategorical)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
