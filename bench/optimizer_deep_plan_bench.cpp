// Optimising deep plans: the time per stacked step should stay flat as the plan grows tenfold.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "vexil-lazy/collect.h"
#include "vexil-lazy/frame.h"
#include "vexil-plan/dsl/builders.h"

namespace {

using namespace vexil;

// Times lazy::optimize on a chain of 10,000 or 100,000 steps of one kind, stacked on a scan of a
// two-row CSV. deep() builds the chain, into_plan() turns it into a plan, and the optimiser
// consumes that plan together with empty arenas. Plan, arenas and scratch are therefore made anew
// in each iteration, with the timer paused.
std::string data_path() {
  // The temporary stream closes at the end of its statement, so the file is complete before the
  // path is returned.
  static const std::string path = [] {
    std::string p = "/tmp/vexil_optimizer_deep_plan_bench.csv";
    std::ofstream(p) << "x,y\n1,2\n3,4\n";
    return p;
  }();
  return path;
}

plan::Expr plus(const char* c, int64_t v, const char* name) {
  return plan::alias(plan::binary_expr(plan::col(c), plan::Operator::Plus,
                                       plan::lit(plan::LitValue{plan::litv::Int64{v}})),
                     NameStr(name));
}

lazy::LazyFrame deep(int kind, int64_t steps) {
  lazy::LazyFrame lf = *lazy::CsvScanBuilder(data_path()).finish();
  for (int64_t i = 0; i < steps; ++i) {
    switch (kind) {
      case 0:
        // Each step reads the x written by the step below: three steps give x + 1 + 1 + 1.
        lf = std::move(lf).with_columns({plus("x", 1, "x")});
        break;
      case 1:
        // Each step replaces `a` from y alone, so no step depends on an earlier one.
        lf = std::move(lf).with_columns({plus("y", i % 7, "a")});
        break;
      case 2:
        // Offsets alternate 0 and 1 while lengths cycle through 1000, 999 and 998; step 5 is
        // slice(1, 998).
        lf = std::move(lf).slice(i % 2, static_cast<uint32_t>(1'000 - (i % 3)));
        break;
      default:
        // The direction alternates so that the name being renamed exists at each step.
        lf = i % 2 == 0 ? std::move(lf).rename({NameStr("x")}, {NameStr("z")})
                        : std::move(lf).rename({NameStr("z")}, {NameStr("x")});
        break;
    }
  }
  return lf;
}

// Lowering and optimising (the plan is built outside the timed region).
void BM_OptimiseDeepPlan(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(0));
  const int64_t steps = state.range(1);
  for (auto _ : state) {
    state.PauseTiming();
    plan::QueryPlan qp = deep(kind, steps).into_plan();
    lazy::Arenas arenas;
    std::vector<plan::Node> scratch;
    state.ResumeTiming();
    auto root = lazy::optimize(std::move(qp), lazy::OptFlags{}, arenas, scratch, false);
    benchmark::DoNotOptimize(root);
    state.PauseTiming();
    {
      // Releasing the plans is not part of the measure.
      plan::QueryPlan gone = std::move(qp);
      // Moving into these locals runs their destructors at the closing brace, before the timer
      // resumes.
      lazy::Arenas released = std::move(arenas);
    }
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * steps);
}

// Kinds: 0 dependent with-columns, 1 overwriting with-columns, 2 slices, 3 renames.
BENCHMARK(BM_OptimiseDeepPlan)
    ->ArgsProduct({{0, 1, 2, 3}, {10'000, 100'000}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
