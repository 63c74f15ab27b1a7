/// Wall time and peak memory of a group-by of the benchmark file by two keys (grp, flag) with sum, mean,
/// min, max and a row count: in memory, streaming, and streaming under a memory budget (a soft and
/// hard RLIMIT_DATA of `budget_mb`, a quarter of the input by default; with VEXIL_FORCE_OOC every
/// group spills). One mode per process so each peak is its own. Usage:
///   streaming_group_by_bench [memory|streaming|budget] [path] [repetitions] [budget_mb];
/// threads follow VEXIL_MAX_THREADS.
#include <malloc.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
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

vexil::lazy::LazyFrame query(const std::string& path, bool streaming) {
  auto lazy = vexil::lazy::CsvScanBuilder(path)
                  .with_null_values(vexil::io::CsvNullValues{vexil::io::CsvNullValues::AllColumns{{"NA", ""}}})
                  .finish();
  if (!lazy) {
    std::fprintf(stderr, "scan: %s\n", lazy.error().display().c_str());
    std::exit(1);
  }
  p::qp::GroupBy g;
  g.input = p::share(std::move(*lazy).into_plan());
  g.keys = {p::col("grp"), p::col("flag")};
  g.aggs = {p::alias(p::sum(p::col("x")), vexil::NameStr("sum_x")), p::alias(p::mean(p::col("x")), vexil::NameStr("mean_x")),
            p::alias(p::min(p::col("y")), vexil::NameStr("min_y")), p::alias(p::max(p::col("y")), vexil::NameStr("max_y")),
            p::alias(p::len(), vexil::NameStr("n"))};
  auto lf = vexil::lazy::LazyFrame::from_plan(p::QueryPlan{std::move(g)});
  if (!streaming) return lf;
  const auto flags = lf.flags().with(vexil::lazy::OptFlags::kStreaming);
  return std::move(lf).with_flags(flags);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "streaming";
  const std::string path = argc > 2 ? argv[2] : "/work/benchdata/data_2000000.csv";
  const int reps = argc > 3 ? std::atoi(argv[3]) : 5;
  if (mode == "budget") {
    struct stat st{};
    const uint64_t quarter = ::stat(path.c_str(), &st) == 0 ? uint64_t(st.st_size) / 4 : uint64_t(64) << 20;
    const uint64_t budget = argc > 4 ? uint64_t(std::atoll(argv[4])) << 20 : quarter;
    // Thread stacks and the address space of per-thread malloc arenas count as data: the pool's
    // threads (not started yet) take 2 MiB stacks and share two arenas.
    mallopt(M_ARENA_MAX, 2);
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, size_t(2) << 20);
    pthread_setattr_default_np(&attr);
    pthread_attr_destroy(&attr);
    const rlimit lim{rlim_t(budget), rlim_t(budget)};
    ::setrlimit(RLIMIT_DATA, &lim);
    std::printf("budget %.0f MB (RLIMIT_DATA)\n", double(budget) / (1 << 20));
  }
  std::vector<double> times;
  size_t rows = 0;
  for (int i = 0; i < reps; ++i) {
    const auto t = Clock::now();
    auto out = query(path, mode != "memory").collect();
    times.push_back(std::chrono::duration<double>(Clock::now() - t).count());
    if (!out) {
      std::fprintf(stderr, "collect: %s\n", out.error().display().c_str());
      return 1;
    }
    rows = out->height();
  }
  std::sort(times.begin(), times.end());
  rusage ru{};
  ::getrusage(RUSAGE_SELF, &ru);
  std::printf("%s threads %zu groups %zu median %.1f ms peak RSS %.0f MB\n", mode.c_str(), vexil::thread_count(), rows,
              1000 * times[times.size() / 2], ru.ru_maxrss / 1024.0);
  return 0;
}
