/// Tests of plan functions: display texts, the pipeline's locked call and output schemas, and the
/// lowered node's schema through its function.
#include "vexil-plan/plans/functions/plan_function.h"

#include <atomic>
#include <thread>
#include <vector>

#include "vexil-plan/plans/ir/tree_format.h"
#include "vexil-testing/testing.h"

namespace vexil::plan {
namespace {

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
  Result<DataFrame> call(DataFrame frame) override {
    EXPECT_FALSE(busy_.exchange(true));
    std::this_thread::yield();
    ++calls;
    busy_ = false;
    return frame;
  }
  std::atomic<int> calls{0};

 private:
  std::atomic<bool> busy_{false};
};

PlanFunction pipeline_over(std::shared_ptr<const StreamedPlan> plan, CountingFunction** out = nullptr) {
  auto f = std::make_unique<CountingFunction>();
  if (out) *out = f.get();
  return pf::Pipeline{std::make_shared<LockedFrameFunction>(std::move(f)), schema_of({"a"}), std::move(plan)};
}

TEST(PlanFunctionTest, DisplayTexts) {
  auto names = std::make_shared<const std::vector<NameStr>>(std::vector<NameStr>{NameStr("x"), NameStr("y")});
  EXPECT_EQ(text_of(pf::Rechunk{}), "RECHUNK");
  EXPECT_EQ(text_of(pf::Unnest{names}), "UNNEST by:[x, y]");
  EXPECT_EQ(text_of(pf::FastCount{ScanInputs::paths({"a", "b", "c"}), ScanKind{ScanKind::Csv{}}, std::nullopt}),
            "FAST COUNT (Csv) [a, ... 2 other sources] as \"len\"");
  EXPECT_EQ(text_of(pf::FastCount{ScanInputs::paths({"a"}), ScanKind{ScanKind::Csv{}}, NameStr("n")}),
            "FAST COUNT (Csv) [a] as \"n\"");
  EXPECT_EQ(text_of(pipeline_over(nullptr)), "STREAMING");

  // A kept plan is written between the two markers; a pipeline over a pipeline node shows the plan
  // the inner one kept.
  auto kept = std::make_shared<StreamedPlan>();
  kept->root = kept->ir_arena.add(IR{ir::DataFrameScan{nullptr, schema_of({"a"}), nullptr}});
  const std::string inner_text = text_of(pipeline_over(kept));
  EXPECT_EQ(inner_text, "--- STREAMING\nDF [\"a\"]; PROJECT */1 COLUMNS  --- END STREAMING");
  auto outer = std::make_shared<StreamedPlan>();
  Node dummy = outer->ir_arena.add(IR{ir::DataFrameScan{nullptr, schema_of({}), nullptr}});
  outer->root = outer->ir_arena.add(
      IR{ir::MapFunction{dummy, std::make_shared<const PlanFunction>(pipeline_over(kept))}});
  EXPECT_EQ(text_of(pipeline_over(outer)), inner_text);
}

TEST(PlanFunctionTest, PipelineCallsAreSerialisedAndSchemaIsStored) {
  CountingFunction* counter = nullptr;
  const PlanFunction f = pipeline_over(nullptr, &counter);
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&] {
      for (int k = 0; k < 50; ++k) EXPECT_OK(f.evaluate(DataFrame()));
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter->calls.load(), 200);
  ASSERT_OK_AND_ASSIGN(SchemaRef s, f.schema(schema_of({"zz", "yy"})));
  EXPECT_EQ(s->names(), std::vector<std::string_view>{"a"});
  EXPECT_PANIC("not implemented", (void)f.allows_predicate_pushdown());
}

TEST(PlanFunctionTest, MapFunctionNodeSchemaComesFromItsFunction) {
  NodeArena<IR> arena;
  SchemaRef input = schema_of({"a", "b"});
  Node scan = arena.add(IR{ir::DataFrameScan{nullptr, input, nullptr}});
  Node rechunk = arena.add(IR{ir::MapFunction{scan, std::make_shared<const PlanFunction>(pf::Rechunk{})}});
  ASSERT_OK_AND_ASSIGN(SchemaRef same, ir_output_schema(rechunk, arena));
  EXPECT_EQ(same.get(), input.get());
  Node count = arena.add(IR{ir::MapFunction{
      scan, std::make_shared<const PlanFunction>(pf::FastCount{ScanInputs::paths({"a"}), ScanKind{ScanKind::Csv{}},
                                                               std::nullopt})}});
  ASSERT_OK_AND_ASSIGN(SchemaRef counted, ir_output_schema(count, arena));
  EXPECT_EQ(counted->names(), std::vector<std::string_view>{"len"});
}

}  // namespace
}  // namespace vexil::plan
