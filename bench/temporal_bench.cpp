// Temporal kernels: parsing ISO dates and timestamps from text views (the cast and the CSV column parser),
// and the text of datetimes.
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "vexil-arrow/array/binview/mutable.h"
#include "vexil-arrow/temporal_conversions.h"
#include "vexil-arrow/temporal_parse.h"
#include "vexil-compute/cast/cast.h"
#include "vexil-core/chunked_array/temporal/to_string.h"
#include "vexil-core/series/implementations/temporal.h"

namespace {

using namespace vexil;

// The fixed seed makes repeated runs of one binary parse the same rows. Every row is non-null and
// of one width: 10 characters for a date such as 2001-02-03, or 23 with the time and three
// millisecond digits, so buf has room for the text and its terminator.
arrow::Utf8ViewArray texts(size_t n, bool with_time) {
  std::mt19937_64 rng(7);
  auto b = arrow::Utf8ViewBuilder::with_capacity(n);
  char buf[32];
  for (size_t i = 0; i < n; ++i) {
    // The remainder is cast to signed before the subtraction; in unsigned arithmetic a draw below
    // 10'000 would wrap to a huge value. Days run from -10'000 to 29'999, roughly 1942 to 2052, so
    // dates before 1970 are covered and the year keeps four digits.
    const arrow::CivilDate d = arrow::civil_from_days(int64_t(rng() % 40'000) - 10'000);
    int len = with_time ? std::snprintf(buf, sizeof buf, "%04lld-%02u-%02u %02d:%02d:%02d.%03d", (long long)d.year,
                                        d.month, d.day, int(rng() % 24), int(rng() % 60), int(rng() % 60),
                                        int(rng() % 1000))
                        : std::snprintf(buf, sizeof buf, "%04lld-%02u-%02u", (long long)d.year, d.month, d.day);
    b.push_value(std::string_view(buf, size_t(len)));
  }
  return std::move(b).finish();
}

void BM_ParseIsoDates(benchmark::State& state) {
  // The texts are built ahead of the loop, so generating them is not timed.
  const arrow::Utf8ViewArray input = texts(size_t(state.range(0)), false);
  for (auto _ : state) {
    auto out = compute::cast_array(input, arrow::ArrowDataType::date32(), false, false);
    // Keeps the otherwise unused result alive to the optimizer. The array is destroyed at the end
    // of each iteration, so releasing it counts in the time.
    benchmark::DoNotOptimize(out);
  }
  // Counts rows rather than calls, so the reported rate is rows per second and compares directly
  // across the benchmarks here.
  state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_ParseIsoDates)->Arg(10'000'000)->Unit(benchmark::kMillisecond);

void BM_ParseIsoTimestamps(benchmark::State& state) {
  const arrow::Utf8ViewArray input = texts(size_t(state.range(0)), true);
  const auto to = arrow::ArrowDataType::timestamp(arrow::TimeUnit::Millisecond);
  for (auto _ : state) {
    auto out = compute::cast_array(input, to, false, false);
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_ParseIsoTimestamps)->Arg(10'000'000)->Unit(benchmark::kMillisecond);

// The column parser of the CSV reader: the fixed-width fast path of the format that matched last.
void column_parse(benchmark::State& state, bool with_time) {
  const arrow::Utf8ViewArray input = texts(size_t(state.range(0)), with_time);
  const auto pattern = with_time ? arrow::TemporalPattern::DatetimeYMD : arrow::TemporalPattern::DateYMD;
  const auto target = with_time ? arrow::TemporalTarget::Datetime : arrow::TemporalTarget::Date;
  for (auto _ : state) {
    // A new parser for each pass keeps any state learned from the rows from carrying into the next
    // one. The result of make is dereferenced unchecked, so the pattern and target chosen above
    // must be a pair it accepts.
    arrow::TemporalParser parser = *arrow::TemporalParser::make(pattern, target);
    int64_t sum = 0;
    for (size_t i = 0; i < input.len(); ++i) {
      const std::string_view t = input.value(i);
      std::optional<arrow::ParsedTemporal> v = parser.parse_fast(t);
      // The general parser runs only for rows the fast path declines, and such a row pays for both
      // attempts.
      if (!v) v = parser.parse(t);
      sum += v ? v->days + v->nanos_of_day : 0;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
void BM_ColumnParserIsoDates(benchmark::State& state) { column_parse(state, false); }
void BM_ColumnParserIsoTimestamps(benchmark::State& state) { column_parse(state, true); }
BENCHMARK(BM_ColumnParserIsoDates)->Arg(10'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColumnParserIsoTimestamps)->Arg(10'000'000)->Unit(benchmark::kMillisecond);

void BM_DatetimeTexts(benchmark::State& state) {
  std::mt19937_64 rng(11);
  auto values = arrow::Vec<int64_t>::with_capacity(size_t(state.range(0)));
  // Values run from -1e12 up to just under 3e12 milliseconds, about 1938 to 2065. A quarter of
  // that range lies before 1970, so negative instants are formatted too.
  for (int64_t i = 0; i < state.range(0); ++i) values.push_back(int64_t(rng() % 4'000'000'000'000) - 1'000'000'000'000);
  const Series s = wrap_logical_as_series(datetime_column_from_int64(
      Int64Column::from_vec(NameStr("t"), std::move(values)), TimeUnit::Milliseconds, std::nullopt));
  for (auto _ : state) {
    auto out = temporal_to_string(s, "iso");
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_DatetimeTexts)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
