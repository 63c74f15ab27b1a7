// Calendar truncation: the fixed-step rule over 1e7 microsecond Datetimes by 1h, month slots of 1e7
// Dates, and the per-row path (10 distinct month texts over 1e6 rows) beside the window path with
// one text. bench/truncate_duckdb.cjs times DuckDB's time_bucket and date_trunc on the same values.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "vexil-core/chunked_array/temporal/truncate.h"

namespace {

using namespace vexil;

// Seeded instants over 1970 to about 2040 (the same formula as the DuckDB script).
DatetimeColumn micros(size_t n) {
  arrow::Vec<int64_t> v = arrow::Vec<int64_t>::with_capacity(n);
  for (size_t i = 0; i < n; ++i)
    v.push_back(int64_t((i * 2'654'435'761ull) % 2'200'000'000ull) * 1'000'000 +
                int64_t(i % 1'000'000));
  return datetime_column_from_int64(Int64Column::from_vec(NameStr("t"), std::move(v)),
                                    TimeUnit::Microseconds, std::nullopt);
}

DateColumn days(size_t n) {
  arrow::Vec<int32_t> v = arrow::Vec<int32_t>::with_capacity(n);
  for (size_t i = 0; i < n; ++i) v.push_back(int32_t((i * 2'654'435'761ull) % 25'000ull));
  return date_column_from_int32(Int32Column::from_vec(NameStr("d"), std::move(v)));
}

StringColumn steps(size_t n, size_t distinct) {
  std::vector<std::string> names;
  for (size_t k = 1; k <= distinct; ++k) names.push_back(std::to_string(k) + "mo");
  std::vector<std::optional<std::string_view>> v;
  v.reserve(n);
  for (size_t i = 0; i < n; ++i) v.emplace_back(names[(i * 7) % distinct]);
  return StringColumn::from_options(NameStr("every"), v);
}

void BM_TruncateMicrosByHour(benchmark::State& state) {
  const DatetimeColumn c = micros(size_t(state.range(0)));
  const StringColumn every = StringColumn::full(NameStr("e"), "1h", 1);
  for (auto _ : state) {
    auto out = datetime_truncate(c, every);
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_TruncateMicrosByHour)->Arg(10'000'000)->Unit(benchmark::kMillisecond);

void BM_TruncateDatesByMonth(benchmark::State& state) {
  const DateColumn c = days(size_t(state.range(0)));
  const StringColumn every = StringColumn::full(NameStr("e"), "1mo", 1);
  for (auto _ : state) {
    auto out = date_truncate(c, every);
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_TruncateDatesByMonth)->Arg(10'000'000)->Unit(benchmark::kMillisecond);

// Arg 0: one text for the column (window path); arg 1: ten month texts, one per row.
void BM_TruncateDatesPerRow(benchmark::State& state) {
  const size_t n = 1'000'000;
  const DateColumn c = days(n);
  const StringColumn every =
      state.range(0) == 0 ? StringColumn::full(NameStr("e"), "5mo", 1) : steps(n, 10);
  for (auto _ : state) {
    auto out = date_truncate(c, every);
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(n));
}
BENCHMARK(BM_TruncateDatesPerRow)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
