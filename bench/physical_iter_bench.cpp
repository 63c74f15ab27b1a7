// Row-by-row reads of one-chunk columns as AnyValues: the specialised physical iteration against the general
// row reader, over Int64 and String columns with a null every 16th row.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "vexil-core/chunked_array/any_value_access.h"
#include "vexil-core/chunked_array/builder/column_builder.h"
#include "vexil-core/series/from_any_values.h"
#include "vexil-core/series/physical_iter.h"

namespace {

using namespace vexil;

// Both benchmarks rely on this being the exact column length: BM_GeneralReader uses it as its loop
// bound and both report it as the items of a pass.
constexpr size_t kRows = 10'000'000;

Series int64_column() {
  std::mt19937_64 rng(3);
  PrimitiveColumnBuilder<Int64Type> b(NameStr("i"), kRows);
  // Rows 5, 21, 37 and so on are null, which makes 625,000 nulls in 10,000,000 rows. A null row
  // draws nothing from the generator.
  for (size_t i = 0; i < kRows; ++i) i % 16 == 5 ? b.append_null() : b.append_value(int64_t(rng()));
  return wrap_column_as_series(std::move(b).finish());
}

Series string_column() {
  std::mt19937_64 rng(5);
  StringColumnBuilder b(NameStr("s"), kRows);
  std::string text;
  for (size_t i = 0; i < kRows; ++i) {
    if (i % 16 == 5) {
      b.append_null();
      continue;
    }
    // One letter repeated 0 to 23 times; length 0 gives an empty string, which is a value and not
    // a null. The buffer is overwritten for the next row.
    text.assign(size_t(rng() % 24), char('a' + rng() % 26));
    b.append_value(std::string_view(text));
  }
  return wrap_column_as_series(std::move(b).finish());
}

const Series& column(int64_t which) {
  static const Series ints = int64_column();
  // The first call builds both columns, whichever one it asks for. Callers fetch the column before
  // their timed loop, so construction is not measured.
  static const Series strings = string_column();
  return which == 0 ? ints : strings;
}

void BM_PhysicalIter(benchmark::State& state) {
  const Series& s = column(state.range(0));
  for (auto _ : state) {
    size_t nulls = 0;
    // The iterator is used up by a pass, so each pass makes its own.
    PhysicalValueIter it = series_physical_iter(s);
    while (auto v = it.next()) nulls += v->is_null();
    benchmark::DoNotOptimize(nulls);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kRows));
}

void BM_GeneralReader(benchmark::State& state) {
  const Series& s = column(state.range(0));
  // Reading chunk 0 alone covers the whole column only while the column has a single chunk, since
  // the row index below counts within that chunk.
  const arrow::Array& chunk = *s.chunks()[0];
  for (auto _ : state) {
    size_t nulls = 0;
    for (size_t i = 0; i < kRows; ++i) nulls += array_value_to_any_value(chunk, i, s.dtype())->is_null();
    benchmark::DoNotOptimize(nulls);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kRows));
}

// Argument 0: Int64, 1: String.
BENCHMARK(BM_PhysicalIter)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GeneralReader)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
