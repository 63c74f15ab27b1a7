// Row-wise extremes and sums of four Float64 columns, calendar fields of Dates and arg_max of a
// Float64 column, each beside a hand-written loop over the same buffers.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "vexil-arrow/temporal_conversions.h"
#include "vexil-core/chunked_array/temporal/fields.h"
#include "vexil-core/series/downcast.h"
#include "vexil-core/series/ops/arg_min_max.h"
#include "vexil-core/series/ops/horizontal.h"

namespace vexil {
namespace {

// Compares column operations with plain loops doing the same arithmetic on the same generated
// values. The raw vectors from inputs() feed the hand-written loops directly and are wrapped by
// columns() for the library calls, so both sides of a pair see equal data. Dates follow the same
// pattern, with the loop reading the physical day numbers of the column. All inputs come from
// fixed seeds and live in function-local statics, built on first use and then shared by the later
// benchmarks.
constexpr size_t kRows = 10'000'000;

std::vector<double> random_doubles(uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> d(-1e6, 1e6);
  std::vector<double> v(kRows);
  for (double& x : v) x = d(rng);
  return v;
}

// Four different seeds give four unrelated columns, so the row-wise winner moves between columns
// from row to row.
const std::vector<std::vector<double>>& inputs() {
  static const std::vector<std::vector<double>> in = {random_doubles(1), random_doubles(2), random_doubles(3),
                                                      random_doubles(4)};
  return in;
}

// Built from inputs() in the same order, so column k holds the values of in[k] in the hand-written
// loops.
const std::vector<Column>& columns() {
  static const std::vector<Column> cols = [] {
    std::vector<Column> out;
    for (const auto& v : inputs()) {
      out.push_back(Column(wrap_column_as_series(Float64Column::from_slice(NameStr("x"), v))));
    }
    return out;
  }();
  return cols;
}

void BM_MaxHorizontal(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(max_horizontal(columns()));
}
void BM_MinHorizontal(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(min_horizontal(columns()));
}
// The inputs are plain doubles without nulls, so the null policy does not affect the sums here.
void BM_SumHorizontal(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(sum_horizontal(columns(), NullPolicy::SkipNulls));
}

// One pass over the four buffers writing a fresh result buffer.
template <int kOp>
void BM_HandWritten(benchmark::State& state) {
  const auto& in = inputs();
  for (auto _ : state) {
    // Allocated and zero-filled on each iteration, so the loop also pays for a fresh result
    // buffer.
    std::vector<double> out(kRows);
    const double *a = in[0].data(), *b = in[1].data(), *c = in[2].data(), *d = in[3].data();
    for (size_t i = 0; i < kRows; ++i) {
      // kOp is 0 for max, 1 for min and anything else for sum. It is resolved at compile time, so
      // the row loop carries no branch on the operation.
      if constexpr (kOp == 0) {
        out[i] = std::max(std::max(a[i], b[i]), std::max(c[i], d[i]));
      } else if constexpr (kOp == 1) {
        out[i] = std::min(std::min(a[i], b[i]), std::min(c[i], d[i]));
      } else {
        // Adding in pairs leaves the first two additions independent of each other. Rounding may
        // differ in the last bits from adding left to right.
        out[i] = (a[i] + b[i]) + (c[i] + d[i]);
      }
    }
    benchmark::DoNotOptimize(out.data());
  }
}

// The returned reference points into the static series, which therefore has to outlive every
// caller.
const DateColumn& dates() {
  static const Series s = [] {
    std::mt19937_64 rng(9);
    std::vector<int32_t> v(kRows);
    // Day numbers run from -30000 to 69999, counted from 1970-01-01, so the years span 1887 to
    // 2161 and dates before the epoch are covered too.
    for (int32_t& x : v) x = int32_t(rng() % 100'000) - 30'000;
    return *series_from_physical(wrap_column_as_series(Int32Column::from_slice(NameStr("d"), v)), DataType::date());
  }();
  return **series_as_date(s);
}

void BM_DateYear(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(date_field(dates(), CalendarField::Year));
}
void BM_DateOrdinalDay(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(date_field(dates(), CalendarField::OrdinalDay));
}
template <bool kOrdinal>
void BM_CivilLoop(benchmark::State& state) {
  // Reads chunk 0 alone, so the comparison covers all rows just as long as dates() stays in one
  // chunk.
  const auto values = dates().physical.chunk(0).values_span();
  for (auto _ : state) {
    std::vector<int32_t> out(values.size());
    for (size_t i = 0; i < values.size(); ++i) {
      const arrow::CivilDate c = arrow::civil_from_days(values[i]);
      // The ordinal day is the distance from 1 January plus one. Day 31 is 1970-02-01, whose year
      // starts at day 0, giving 31 - 0 + 1 = 32.
      out[i] = kOrdinal ? int32_t(values[i] - arrow::days_from_civil(c.year, 1, 1) + 1) : int32_t(c.year);
    }
    benchmark::DoNotOptimize(out.data());
  }
}

void BM_ArgMax(benchmark::State& state) {
  // Taken before the loop, so neither building the columns nor materializing the series is timed.
  const Series& s = columns()[0].materialized_series();
  for (auto _ : state) benchmark::DoNotOptimize(arg_max(s));
}
void BM_ArgMaxLoop(benchmark::State& state) {
  const std::vector<double>& v = inputs()[0];
  for (auto _ : state) {
    size_t best = 0;
    for (size_t i = 1; i < v.size(); ++i) {
      // The strict comparison keeps the first of equal maxima: for 3, 5, 5 the result is 1.
      // Starting from index 0 assumes at least one value.
      if (v[i] > v[best]) best = i;
    }
    benchmark::DoNotOptimize(best);
  }
}

// Each library benchmark is registered right before its loop counterpart, so the pairs sit
// together in the report. Name() replaces the template spelling of the loops with a readable
// label.
BENCHMARK(BM_MaxHorizontal)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HandWritten<0>)->Name("BM_HandWrittenMax")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MinHorizontal)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HandWritten<1>)->Name("BM_HandWrittenMin")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SumHorizontal)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HandWritten<2>)->Name("BM_HandWrittenSum")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DateYear)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CivilLoop<false>)->Name("BM_CivilLoopYear")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DateOrdinalDay)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CivilLoop<true>)->Name("BM_CivilLoopOrdinalDay")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArgMax)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArgMaxLoop)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vexil

BENCHMARK_MAIN();
