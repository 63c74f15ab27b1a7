/// Wall time and peak memory of sorting the benchmark file by x into a Parquet file through the
/// streaming engine: in memory, or out of core (every frame spilled, as under VEXIL_FORCE_OOC, which
/// the "ooc" mode sets). One mode per process so each peak is its own. Usage:
///   streaming_sort_bench [memory|ooc] [path] [repetitions] [output]; threads follow VEXIL_MAX_THREADS.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "vexil-lazy/collect.h"
#include "vexil-lazy/frame.h"
#include "vexil-plan/dsl/builders.h"
#include "vexil-plan/dsl/plan.h"
#include "vexil-utils/worker_pool.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace p = vexil::plan;

vexil::lazy::LazyFrame query(const std::string& path) {
  auto lazy = vexil::lazy::CsvScanBuilder(path)
                  .with_null_values(vexil::io::CsvNullValues{vexil::io::CsvNullValues::AllColumns{{"NA", ""}}})
                  .finish();
  if (!lazy) {
    std::fprintf(stderr, "scan: %s\n", lazy.error().display().c_str());
    std::exit(1);
  }
  auto lf = std::move(*lazy).sort({p::col("x")}, vexil::SortMultipleOptions{});
  const auto flags = lf.flags().with(vexil::lazy::OptFlags::kStreaming);
  return std::move(lf).with_flags(flags);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "memory";
  const std::string path = argc > 2 ? argv[2] : "/work/benchdata/data_2000000.csv";
  const int reps = argc > 3 ? std::atoi(argv[3]) : 5;
  const std::string out = argc > 4 ? argv[4] : "/tmp/streaming_sort_bench.parquet";
  if (mode == "ooc") ::setenv("VEXIL_FORCE_OOC", "1", 1);
  std::vector<double> times;
  for (int i = 0; i < reps; ++i) {
    const auto t = Clock::now();
    const vexil::Status s = vexil::lazy::sink_parquet(query(path), out, vexil::io::ParquetWriteOptions{});
    times.push_back(std::chrono::duration<double>(Clock::now() - t).count());
    if (!s) {
      std::fprintf(stderr, "sink: %s\n", s.error().display().c_str());
      return 1;
    }
  }
  std::sort(times.begin(), times.end());
  rusage ru{};
  ::getrusage(RUSAGE_SELF, &ru);
  std::printf("%s threads %zu median %.1f ms peak RSS %.0f MB\n", mode.c_str(), vexil::thread_count(),
              1000 * times[times.size() / 2], ru.ru_maxrss / 1024.0);
  return 0;
}
