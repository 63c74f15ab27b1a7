/// Tests of queries stopped from another thread while they run: the collect reports the stop, or
/// gives the rows of the whole query, never rows of a sort cut short.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "vexil-core/series/downcast.h"
#include "vexil-lazy/collect.h"
#include "vexil-plan/dsl/builders.h"
#include "vexil-plan/plans/functions/plan_function.h"
#include "vexil-testing/testing.h"
#include "vexil-utils/interrupt.h"

namespace vexil::lazy {
namespace {

using Values = std::vector<std::optional<int64_t>>;

// Whether `error` is what a stopped query reports: the interrupted error of the work it stopped in,
// or the collect's own "query interrupted".
bool is_stop_error(const EngineError& error) {
  return is_interrupted_error(error) ||
         (error.kind() == ErrorKind::ComputeError && error.display() == "query interrupted");
}

// A sort stopped after 0-64 ms (in its key's radix passes, its merges, its gather, or after it
// ended) fails with the stop or gives the sorted rows; the next collect is whole. The pool size is
// read once per process, so each thread count runs in a fresh child.
TEST(StoppedQueryTest, StoppedSortFailsOrGivesTheSortedRows) {
  if (!test::in_fresh_child()) {
    for (const char* threads : {"1", "4"}) {
      SCOPED_TRACE(testing::Message() << threads << " threads");
      EXPECT_EQ(test::run_test_fresh("StoppedQueryTest.StoppedSortFailsOrGivesTheSortedRows",
                                     {{"VEXIL_MAX_THREADS", threads}}),
                0);
    }
    return;
  }
  // Distinct keys: an odd multiplier permutes the residues of a power of two. Key k sits in row
  // want_rows[k].
  constexpr size_t kRows = size_t{1} << 20;
  Values x(kRows), row(kRows), want_keys(kRows), want_rows(kRows);
  for (size_t i = 0; i < kRows; ++i) {
    const int64_t k = static_cast<int64_t>((i * 2654435761u) & (kRows - 1));
    x[i] = k;
    row[i] = static_cast<int64_t>(i);
    want_keys[i] = static_cast<int64_t>(i);
    want_rows[k] = static_cast<int64_t>(i);
  }
  Result<DataFrame> built =
      frame_new({Column(wrap_column_as_series(Int64Column::from_options("x", x))),
                 Column(wrap_column_as_series(Int64Column::from_options("row", row)))});
  ASSERT_OK(built);
  const DataFrame frame = std::move(*built);
  struct Case {
    const char* name;
    LazyFrame (*query)(LazyFrame);
    const char* column;
    const Values* want;
  };
  const Case cases[] = {
      {"sort", [](LazyFrame f) { return std::move(f).select({plan::sort(plan::col("x"))}); }, "x",
       &want_keys},
      {"sort_by",
       [](LazyFrame f) {
         return std::move(f).select({plan::sort_by(plan::col("row"), {plan::col("x")})});
       },
       "row", &want_rows},
      {"frame sort",
       [](LazyFrame f) { return std::move(f).sort({plan::col("x")}, SortMultipleOptions{}); },
       "row", &want_rows},
  };
  auto collected = [&](const Case& c) -> Result<Values> {
    VEXIL_ASSIGN_OR_RETURN(DataFrame out, c.query(LazyFrame::from_frame(frame)).collect());
    VEXIL_ASSIGN_OR_RETURN(const Column* column, frame_column(out, c.column));
    return downcast_series<Int64Type>(column->materialized_series()).to_options();
  };
  for (const Case& c : cases) {
    for (const int delay_ms : {0, 1, 2, 4, 8, 16, 32, 64}) {
      SCOPED_TRACE(testing::Message() << c.name << ", stopped after " << delay_ms << " ms");
      {
        InterruptScope call;
        std::thread stopper([delay_ms] {
          std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
          request_interrupt();
        });
        Result<Values> got = collected(c);
        stopper.join();
        if (got) {
          EXPECT_TRUE(*got == *c.want) << "a stopped query gave rows out of order";
        } else {
          EXPECT_TRUE(is_stop_error(got.error())) << got.error().display();
        }
      }
      InterruptScope next;
      ASSERT_OK_AND_ASSIGN(Values whole, collected(c));
      EXPECT_TRUE(whole == *c.want);
    }
  }
}

// A function that asks the call to stop and then gives its input back, or fails.
class StopInside final : public plan::FrameFunction {
 public:
  explicit StopInside(bool fails) : fails_(fails) {}
  Result<DataFrame> call(DataFrame frame) override {
    request_interrupt();
    if (fails_) return EngineError::compute("the function failed");
    return frame;
  }

 private:
  bool fails_;
};

// A stop that no later step of the query looks at (a slice makes no check) still reaches the
// collect of either engine: a success becomes ComputeError "query interrupted", and an error the
// query met stays its error.
TEST(StoppedQueryTest, StopNoStepSawFailsTheCollect) {
  struct Case {
    const char* name;
    bool fails;
    bool streaming;
    const char* want;
  };
  const Case cases[] = {
      {"in memory", false, false, "query interrupted"},
      {"streaming", false, true, "query interrupted"},
      {"the function's error", true, false, "the function failed"},
  };
  Result<DataFrame> small =
      frame_new({Column(wrap_column_as_series(Int64Column::from_options("x", Values{1, 2, 3})))});
  ASSERT_OK(small);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto function = std::make_shared<const plan::PlanFunction>(plan::pf::Opaque{
        std::make_shared<StopInside>(c.fails), nullptr, false, false, false, NameStr("stop")});
    LazyFrame query = LazyFrame::from_frame(*small)
                          .map_plan_function(
                              std::make_shared<const plan::QueryFunction>(plan::qf::Plan{function}))
                          .slice(0, 2);
    if (c.streaming) query = std::move(query).with_flags(query.flags().with(OptFlags::kStreaming));
    InterruptScope call;
    EXPECT_ENGINE_ERROR(ComputeError, c.want, std::move(query).collect());
  }
}

}  // namespace
}  // namespace vexil::lazy
