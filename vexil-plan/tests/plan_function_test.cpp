/// Tests of plan functions: display texts, the pipeline's locked call and output schemas, and the
/// lowered node's schema through its function.
#include "vexil-plan/plans/functions/plan_function.h"

#include <atomic>
#include <thread>
#include <vector>

#include "vexil-core/datatypes/any_value.h"
#include "vexil-core/chunked_array/chunked_array.h"
#include "vexil-core/series/downcast.h"
#include "vexil-plan/plans/functions/count.h"
#include "vexil-plan/plans/ir/tree_format.h"
#include "vexil-testing/testing.h"

namespace vexil::plan {
namespace {

// Exercises plan functions from four sides: the text they display, the frames they produce, the
// schema they report, and that schema as seen through a MapFunction node. Most tests wrap a pf
// value in a PlanFunction and evaluate it over a small frame. The pipeline tests instead put a
// CountingFunction behind a LockedFrameFunction, whose lock has to keep concurrent calls apart.
// The input schemas and columns made by the helpers are Int64 throughout, so another dtype in a
// result comes from the function itself.
SchemaRef schema_of(std::initializer_list<std::string_view> names) {
  auto s = std::make_shared<Schema>();
  for (std::string_view n : names) s->insert(NameStr(n), DataType::int64());
  return s;
}

std::string text_of(const PlanFunction& f) {
  StringSink sink;
  EXPECT_TRUE(f.display(sink));
  return sink.take();
}

// Counts its calls and checks that no two overlap.
class CountingFunction final : public FrameFunction {
 public:
  // exchange returns the previous flag, so a true here means another call has entered and not yet
  // left.
  Result<DataFrame> call(DataFrame frame) override {
    EXPECT_FALSE(busy_.exchange(true));
    // Giving up the time slice while the flag is set makes an overlap more likely to show if the
    // calls were not locked.
    std::this_thread::yield();
    ++calls;
    busy_ = false;
    return frame;
  }
  // Atomic, so the total stays exact even if calls did overlap; an overlap is then reported by
  // busy_ alone and not blurred by lost increments.
  std::atomic<int> calls{0};

 private:
  std::atomic<bool> busy_{false};
};

// Builds a pipeline whose stored output schema is the single column a. The raw pointer handed out
// through out is taken before ownership moves into the lock, and it is valid only while the
// pipeline function stays alive. A null plan means that no plan was kept for display.
PlanFunction pipeline_over(std::shared_ptr<const StreamedPlan> plan, CountingFunction** out = nullptr) {
  auto f = std::make_unique<CountingFunction>();
  if (out) *out = f.get();
  return pf::Pipeline{std::make_shared<LockedFrameFunction>(std::move(f)), schema_of({"a"}), std::move(plan)};
}

TEST(PlanFunctionTest, DisplayTexts) {
  auto names = std::make_shared<const std::vector<NameStr>>(std::vector<NameStr>{NameStr("x"), NameStr("y")});
  EXPECT_EQ(text_of(pf::Rechunk{}), "RECHUNK");
  EXPECT_EQ(text_of(pf::Unnest{names}), "UNNEST by:[x, y]");
  // Three sources are shown as the first path plus a count of the rest, 3 - 1 = 2, and a missing
  // alias falls back to "len".
  EXPECT_EQ(text_of(pf::FastCount{ScanInputs::paths({"a", "b", "c"}), ScanKind{ScanKind::Csv{}}, std::nullopt}),
            "FAST COUNT (Csv) [a, ... 2 other sources] as \"len\"");
  EXPECT_EQ(text_of(pf::FastCount{ScanInputs::paths({"a"}), ScanKind{ScanKind::Csv{}}, NameStr("n")}),
            "FAST COUNT (Csv) [a] as \"n\"");
  EXPECT_EQ(text_of(pipeline_over(nullptr)), "STREAMING");

  // A kept plan is written between the two markers; a pipeline over a pipeline node shows the plan
  // the inner one kept.
  auto kept = std::make_shared<StreamedPlan>();
  // root is a handle into the arena of the same StreamedPlan, so the node has to be added to that
  // arena.
  kept->root = kept->ir_arena.add(IR{ir::DataFrameScan{nullptr, schema_of({"a"}), nullptr}});
  const std::string inner_text = text_of(pipeline_over(kept));
  EXPECT_EQ(inner_text, "--- STREAMING\nDF [\"a\"]; PROJECT */1 COLUMNS  --- END STREAMING");
  auto outer = std::make_shared<StreamedPlan>();
  // The pipeline node needs some input, but this scan must not show up in the text: the comparison
  // below expects exactly what the inner pipeline displays, with one pair of markers.
  Node dummy = outer->ir_arena.add(IR{ir::DataFrameScan{nullptr, schema_of({}), nullptr}});
  outer->root = outer->ir_arena.add(
      IR{ir::MapFunction{dummy, std::make_shared<const PlanFunction>(pipeline_over(kept))}});
  EXPECT_EQ(text_of(pipeline_over(outer)), inner_text);
}

TEST(PlanFunctionTest, PipelineCallsAreSerialisedAndSchemaIsStored) {
  CountingFunction* counter = nullptr;
  // f owns the counting function, so it has to outlive both the threads and the later read through
  // counter.
  const PlanFunction f = pipeline_over(nullptr, &counter);
  std::vector<std::thread> threads;
  // Four threads make 50 calls each, which gives the 200 expected below. The threads capture f by
  // reference and are joined before it goes out of scope.
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&] {
      for (int k = 0; k < 50; ++k) EXPECT_OK(f.evaluate(DataFrame()));
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter->calls.load(), 200);
  // The input schema zz, yy is ignored: a pipeline reports the schema stored when it was built.
  ASSERT_OK_AND_ASSIGN(SchemaRef s, f.schema(schema_of({"zz", "yy"})));
  EXPECT_EQ(s->names(), std::vector<std::string_view>{"a"});
  EXPECT_PANIC("not implemented", (void)f.allows_predicate_pushdown());
}

namespace test {
Series ints(std::string_view name, std::vector<std::optional<int64_t>> values) {
  return wrap_column_as_series(Int64Column::from_options(NameStr(name), values));
}
std::vector<std::optional<int64_t>> int_values(const Series& s) { return downcast_series<Int64Type>(s).to_options(); }
// The result is dereferenced without a check, so callers must pass columns that form a valid
// frame.
DataFrame frame_of(std::vector<Column> columns) { return *frame_new(std::move(columns)); }
}  // namespace test

std::shared_ptr<const std::vector<NameStr>> name_list(std::vector<NameStr> n) {
  return std::make_shared<const std::vector<NameStr>>(std::move(n));
}

// The views do not own their text, so use them only while df is alive.
std::vector<std::string_view> names_of(const DataFrame& df) { return frame_column_names(df); }

TEST(PlanFunctionTest, RenameEvaluation) {
  // Builds a new frame for each case, so no rename can affect the next.
  auto aq = [] { return test::frame_of({test::ints("a", {1, 2}), test::ints("q", {3, 4})}); };
  // zz is skipped; only as many columns as there are new names are renamed.
  ASSERT_OK_AND_ASSIGN(DataFrame renamed,
                       PlanFunction(pf::Rename{name_list({"a", "zz"}), name_list({"b", "c"}), false, {}}).evaluate(aq()));
  EXPECT_EQ(names_of(renamed), (std::vector<std::string_view>{"b", "q"}));
  ASSERT_OK_AND_ASSIGN(DataFrame shorter,
                       PlanFunction(pf::Rename{name_list({"q", "a"}), name_list({"r"}), false, {}}).evaluate(aq()));
  EXPECT_EQ(names_of(shorter), (std::vector<std::string_view>{"a", "r"}));
  // The two renames have to take effect together; applied one after the other, the first would
  // clash with the column q that is still there.
  ASSERT_OK_AND_ASSIGN(DataFrame swapped,
                       PlanFunction(pf::Rename{name_list({"a", "q"}), name_list({"q", "a"}), true, {}}).evaluate(aq()));
  EXPECT_EQ(names_of(swapped), (std::vector<std::string_view>{"q", "a"}));
  // Only the labels move. The first column is now called q but still holds the 1, 2 that were
  // under a.
  EXPECT_EQ(test::int_values(swapped.columns()[0].materialized_series()), (std::vector<std::optional<int64_t>>{1, 2}));
  // Here q is not renamed away, so giving a that name would leave two columns called q.
  EXPECT_ENGINE_ERROR(Duplicate, "column with name 'q' has more than one occurrence",
                      PlanFunction(pf::Rename{name_list({"a"}), name_list({"q"}), true, {}}).evaluate(aq()));

  // Wide frames look several names up through the schema's index: same answer.
  std::vector<Column> wide;
  for (int i = 0; i < 12; ++i) wide.push_back(test::ints("c" + std::to_string(i), {i}));
  ASSERT_OK_AND_ASSIGN(DataFrame w, PlanFunction(pf::Rename{name_list({"c11", "nope", "c0"}), name_list({"x", "y", "z"}),
                                                            false, {}})
                                        .evaluate(test::frame_of(std::move(wide))));
  // Old and new names pair up by position even across a skipped one: c11 becomes x, nope is
  // dropped together with y, and c0 becomes z. The frame keeps its column order, so z is first and
  // x last.
  EXPECT_EQ(names_of(w).front(), "z");
  EXPECT_EQ(names_of(w).back(), "x");
}

TEST(PlanFunctionTest, RowIndexAndExplodeEvaluation) {
  DataFrame three = test::frame_of({test::ints("a", {5, 6, 7})});
  // The index starts at the offset and goes in front of the existing columns: three rows give 10,
  // 11, 12.
  ASSERT_OK_AND_ASSIGN(DataFrame indexed, PlanFunction(pf::RowIndex{NameStr("i"), 10, {}}).evaluate(three));
  EXPECT_EQ(names_of(indexed), (std::vector<std::string_view>{"i", "a"}));
  const Series& idx = indexed.columns()[0].materialized_series();
  EXPECT_EQ(idx.dtype(), DataType::uint32());
  // The index column is flagged as ascending when it is made, so later code can rely on its order
  // without scanning it.
  EXPECT_EQ(series_sortedness(idx), Sortedness::Ascending);
  EXPECT_EQ(any_value_extract<uint64_t>(idx.get_value_unchecked(2)), 12u);
  EXPECT_ENGINE_ERROR(Duplicate, "column with name 'a' has more than one occurrence",
                      PlanFunction(pf::RowIndex{NameStr("a"), std::nullopt, {}}).evaluate(three));
  // The last value must fit the 32-bit row index.
  EXPECT_ENGINE_ERROR(ComputeError, "does not fit the 32-bit row index",
                      PlanFunction(pf::RowIndex{NameStr("i"), UINT32_MAX - 1, {}}).evaluate(three));
  EXPECT_ENGINE_ERROR(ColumnNotFound, "\"zz\" not found",
                      PlanFunction(pf::Explode{name_list({"zz"}), {}}).evaluate(three));
}

TEST(PlanFunctionTest, RowCountFrameBounds) {
  // 4294967295 is the largest count a UInt32 column can hold, so it must still be accepted; the
  // case after it is exactly one higher.
  ASSERT_OK_AND_ASSIGN(DataFrame most, row_count_frame(4294967295u, std::nullopt));
  EXPECT_EQ(names_of(most), (std::vector<std::string_view>{"len"}));
  EXPECT_EQ(most.height(), 1u);
  EXPECT_EQ(most.columns()[0].dtype(), DataType::uint32());
  EXPECT_ENGINE_ERROR(ComputeError, "count of 4294967296 exceeded maximum row size",
                      row_count_frame(4294967296u, NameStr("n")));
  // No source: a count of 0 under either scan kind, under the given name.
  for (ScanKind kind : {ScanKind{ScanKind::Csv{}}, ScanKind{ScanKind::Parquet{}}}) {
    // The input frame is empty because the count is taken from the scan sources and not from the
    // frame passed in.
    ASSERT_OK_AND_ASSIGN(DataFrame none, PlanFunction(pf::FastCount{ScanInputs::paths({}), kind, NameStr("n")})
                                             .evaluate(DataFrame()));
    EXPECT_EQ(names_of(none), (std::vector<std::string_view>{"n"}));
    EXPECT_EQ(any_value_extract<uint64_t>(none.columns()[0].materialized_series().get_value_unchecked(0)), 0u);
  }
  // A cloud path in first place is refused before anything is opened.
  EXPECT_ENGINE_ERROR(ComputeError, "activate 'cloud, ' feature",
                      count_scan_rows(ScanInputs::paths({"s3://bucket/a.parquet", "/nonexistent"}),
                                      ScanKind{ScanKind::Parquet{}}, std::nullopt));
}

TEST(PlanFunctionTest, MapFunctionNodeSchemaComesFromItsFunction) {
  NodeArena<IR> arena;
  SchemaRef input = schema_of({"a", "b"});
  Node scan = arena.add(IR{ir::DataFrameScan{nullptr, input, nullptr}});
  Node rechunk = arena.add(IR{ir::MapFunction{scan, std::make_shared<const PlanFunction>(pf::Rechunk{})}});
  ASSERT_OK_AND_ASSIGN(SchemaRef same, ir_output_schema(rechunk, arena));
  // Pointer equality: a rechunk leaves the columns as they are, so the input's schema object is
  // passed on and not copied.
  EXPECT_EQ(same.get(), input.get());
  // This node sits over the same scan, yet its schema is the single column len: the function
  // replaces the input schema a, b entirely.
  Node count = arena.add(IR{ir::MapFunction{
      scan, std::make_shared<const PlanFunction>(pf::FastCount{ScanInputs::paths({"a"}), ScanKind{ScanKind::Csv{}},
                                                               std::nullopt})}});
  ASSERT_OK_AND_ASSIGN(SchemaRef counted, ir_output_schema(count, arena));
  EXPECT_EQ(counted->names(), std::vector<std::string_view>{"len"});
}

}  // namespace
}  // namespace vexil::plan
