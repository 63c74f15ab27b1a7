/// Benchmarks of two plan nodes: the fast row count of a CSV file (VEXIL_COUNT_CSV names the file,
/// default /work/benchdata/data_2000000.csv) and a with-columns step of two element-wise expressions
/// over 10,000,000 rows held in 8 chunks. The pool size comes from VEXIL_MAX_THREADS: run once with 1
/// and once unset.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "vexil-core/chunked_array/chunked_array.h"
#include "vexil-core/frame/stack.h"
#include "vexil-lazy/collect.h"
#include "vexil-lazy/frame.h"
#include "vexil-plan/dsl/builders.h"
#include "vexil-plan/plans/functions/count.h"

namespace vexil::lazy {
namespace {

constexpr size_t kRows = 10'000'000;
// Must divide kRows, because chunked_frame drops a remainder: 10,000,000 / 8 gives 1,250,000 rows
// per chunk exactly.
constexpr size_t kChunks = 8;

std::string count_path() {
  const char* p = std::getenv("VEXIL_COUNT_CSV");
  // Only an unset variable selects the default; one set to an empty text is used as the path.
  return p ? p : "/work/benchdata/data_2000000.csv";
}

void BM_CsvFastCount(benchmark::State& state) {
  const plan::ScanInputs sources = plan::ScanInputs::paths({count_path()});
  const plan::ScanKind kind{plan::ScanKind::Csv{io::CsvReadOptions{}, {}}};
  for (auto _ : state) {
    auto r = plan::count_scan_rows(sources, kind, std::nullopt);
    if (!r) state.SkipWithError(r.error().display().c_str());
    benchmark::DoNotOptimize(r);
  }
}
// Wall time is what counts here, since the CPU time of the calling thread would leave out work
// done on pool threads.
BENCHMARK(BM_CsvFastCount)->Unit(benchmark::kMillisecond)->UseRealTime();

DataFrame chunked_frame() {
  std::vector<DataFrame> parts;
  const size_t each = kRows / kChunks;
  for (size_t k = 0; k < kChunks; ++k) {
    arrow::Vec<int64_t> a = arrow::Vec<int64_t>::with_capacity(each);
    arrow::Vec<double> b = arrow::Vec<double>::with_capacity(each);
    for (size_t i = 0; i < each; ++i) {
      // The unchecked pushes rely on the capacity reserved above for exactly this many values.
      // Column a runs on across chunks, so chunk 3 starts at 3,750,000, while b starts again at 0
      // in each chunk and ends at 624,999.5.
      a.push_back_unchecked(static_cast<int64_t>(k * each + i));
      b.push_back_unchecked(static_cast<double>(i) * 0.5);
    }
    parts.push_back(DataFrame(each, {Column(wrap_column_as_series(Int64Column::from_vec(NameStr("a"), std::move(a)))),
                                     Column(wrap_column_as_series(Float64Column::from_vec(NameStr("b"), std::move(b))))}));
  }
  // The result is dereferenced without a check; the parts all have the same column names, types
  // and order.
  return *accumulate_frames_vertical(std::move(parts));
}

void BM_WithColumnsTwoElementwise(benchmark::State& state) {
  // Built once before the loop, so only making the plan and collecting it are timed.
  const DataFrame df = chunked_frame();
  auto two = [] { return plan::lit(plan::LitValue{plan::litv::DynInt{2}}); };
  for (auto _ : state) {
    // Neither new column reads the other, so they can be computed independently. Row 3 of the
    // first chunk has a = 3 and b = 1.5, which gives c = 6 and d = 3.0.
    auto r = collect_lazy(LazyFrame::from_frame(df).with_columns(
        {plan::alias(plan::binary_expr(plan::col("a"), plan::Operator::Multiply, two()), NameStr("c")),
         plan::alias(plan::binary_expr(plan::col("b"), plan::Operator::Plus, plan::col("b")), NameStr("d"))}));
    if (!r) state.SkipWithError(r.error().display().c_str());
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_WithColumnsTwoElementwise)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace vexil::lazy

BENCHMARK_MAIN();
