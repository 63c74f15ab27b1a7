/// Tests of the lowering of whole-frame functions: the nodes each kind becomes, their failures, and
/// the output schemas of the plan functions they carry.
#include <gtest/gtest.h>

#include "vexil-core/frame/frame.h"
#include "vexil-plan/dsl/builders.h"
#include "vexil-plan/dsl/plan_builders.h"
#include "vexil-plan/dsl/query_function.h"
#include "vexil-plan/plans/conversion/lower_plan.h"
#include "vexil-plan/plans/functions/plan_function.h"
#include "vexil-testing/testing.h"

namespace vexil::plan {
namespace {

// Starting value of Lowering::flags, so the plans lowered through that fixture in this file all
// run under the same settings unless a test changes the member.
constexpr uint32_t kDefaultFlags = 0x3E3FD;
using Names = std::vector<std::string_view>;

// Columns are inserted in the order given, and that order becomes the schema order which the tests
// compare.
SchemaRef schema_of(std::vector<std::pair<const char*, DataType>> cols) {
  auto schema = std::make_shared<Schema>();
  for (auto& [n, t] : cols) schema->insert(NameStr(n), t);
  return schema;
}

// The frame holds no data. The columns a test sees come only from the schema passed beside it,
// which is enough because these plans are lowered and never executed.
QueryPlan frame_scan(std::vector<std::pair<const char*, DataType>> cols) {
  return QueryPlan(
      qp::DataFrameScan{std::make_shared<const DataFrame>(), schema_of(std::move(cols))});
}

// Has two float columns and one integer column, so functions that treat floats differently have
// both kinds to work on.
QueryPlan mixed_scan() {
  return frame_scan(
      {{"a", DataType::int64()}, {"b", DataType::float64()}, {"c", DataType::float32()}});
}

std::shared_ptr<const std::vector<NameStr>> names(std::vector<NameStr> n) {
  return std::make_shared<const std::vector<NameStr>>(std::move(n));
}

// Puts the function on top of the input plan as a shared constant, the form in which
// plan_map_function takes it.
QueryPlan map(QueryPlan in, QueryFunction f) {
  return plan_map_function(std::move(in), std::make_shared<const QueryFunction>(std::move(f)));
}

// Owns the arenas that a returned Node points into by index, so the node can only be resolved
// through the same Lowering object. Tests create a new one per plan to start from empty arenas.
struct Lowering {
  NodeArena<ExprNode> exprs;
  NodeArena<IR> irs;
  uint32_t flags = kDefaultFlags;
  Result<Node> run(QueryPlan p) { return lower_query_plan(std::move(p), exprs, irs, flags); }
  // Returns early when lowering fails, so an error seen through this method may come from lowering
  // or from computing the output schema afterwards.
  Result<SchemaRef> schema(QueryPlan p) {
    VEXIL_ASSIGN_OR_RETURN(Node root, run(std::move(p)));
    return ir_output_schema(root, irs);
  }
};

// Each function is lowered over a, b, c, and none of the failing cases names an existing column.
// The expected text is searched for inside the displayed error, so a case can give just a part of
// it.
TEST(LoweringFunctionTest, FailuresOfEachKind) {
  struct Case {
    const char* label;
    QueryFunction function;
    ErrorKind kind;
    const char* text;
  };
  std::vector<Case> cases;
  // The empty selection is an error only because the second field is false. The next test sets it
  // to true and gets the input back.
  cases.push_back({"explode of nothing", qf::Explode{{}, false}, ErrorKind::InvalidOperation,
                   "no columns provided in explode"});
  // The text includes the start of the schema listing, which checks that the message shows the
  // columns available at that point in the plan. It stops in the middle of the entry for b.
  cases.push_back({"explode of a missing column",
                   qf::Explode{selectors_of_names(std::vector<NameStr>{"x"}), false},
                   ErrorKind::ColumnNotFound,
                   "'explode' on column: 'x' is invalid\n\nSchema at this point: Schema:\nname: a, "
                   "field: Int64\nname: b"});
  // The third field makes the rename strict. With false, a missing name is skipped instead.
  cases.push_back({"strict rename", qf::Rename{names({"x"}), names({"y"}), true},
                   ErrorKind::ColumnNotFound, "'rename' on column: 'x' is invalid"});
  cases.push_back({"strict drop", qf::Drop{selectors_of_names(std::vector<NameStr>{"x"}), true},
                   ErrorKind::ColumnNotFound, "\"x\" not found"});
  for (Case& c : cases) {
    SCOPED_TRACE(c.label);
    Lowering l;
    Result<Node> r = l.run(map(mixed_scan(), std::move(c.function)));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind(), c.kind);
    EXPECT_NE(r.error().display().find(c.text), std::string::npos) << r.error().display();
  }
}

// The function disappears completely: the root is the scan itself, with no node placed over it.
TEST(LoweringFunctionTest, ExplodeOfNoColumnWithAllowEmptyIsTheInput) {
  Lowering l;
  ASSERT_OK_AND_ASSIGN(Node root, l.run(map(mixed_scan(), qf::Explode{{}, true})));
  EXPECT_EQ(l.irs.get(root).kind(), IRKind::DataFrameScan);
}

// The pair x to y is skipped because x is missing, while a to z still applies. The renamed column
// keeps its position, giving z, b, c.
TEST(LoweringFunctionTest, NonStrictEditsIgnoreMissingNames) {
  Lowering l;
  ASSERT_OK_AND_ASSIGN(
      SchemaRef renamed,
      l.schema(map(mixed_scan(), qf::Rename{names({"x", "a"}), names({"y", "z"}), false})));
  EXPECT_EQ(renamed->names(), (Names{"z", "b", "c"}));
  Lowering d;
  ASSERT_OK_AND_ASSIGN(
      Node root, d.run(map(mixed_scan(),
                           qf::Drop{selectors_of_names(std::vector<NameStr>{"x", "b"}), false})));
  // A drop is lowered to a projection of the columns that remain, so no drop node exists for later
  // code to handle.
  const auto* p = d.irs.get(root).get_if<ir::SimpleProjection>();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->columns->names(), (Names{"a", "c"}));
}

// Naming a twice is accepted even in strict mode, since the list acts as a set. The empty
// projection is also carried down into the scan, whose own schema becomes empty.
TEST(LoweringFunctionTest, DropOfEveryColumnReadsNothing) {
  Lowering l;
  ASSERT_OK_AND_ASSIGN(
      Node root,
      l.run(map(mixed_scan(),
                qf::Drop{selectors_of_names(std::vector<NameStr>{"a", "b", "c", "a"}), true})));
  const auto* p = l.irs.get(root).get_if<ir::SimpleProjection>();
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(p->columns->empty());
  const auto* scan = l.irs.get(p->input).get_if<ir::DataFrameScan>();
  ASSERT_NE(scan, nullptr);
  EXPECT_TRUE(scan->schema->empty());
}

TEST(LoweringFunctionTest, FillNanAndStatsBecomeProjections) {
  // Without float columns there is nothing to fill: an HStack with no expressions.
  Lowering none;
  ASSERT_OK_AND_ASSIGN(Node plain, none.run(map(frame_scan({{"a", DataType::int64()}}),
                                                qf::FillNan{lit(LitValue{litv::DynFloat{0.0}})})));
  ASSERT_NE(none.irs.get(plain).get_if<ir::HStack>(), nullptr);
  EXPECT_TRUE(none.irs.get(plain).get_if<ir::HStack>()->exprs.empty());

  Lowering s;
  // The statistic becomes one expression per input column, each keeping its column's name, so the
  // output has the same three names in the same order.
  ASSERT_OK_AND_ASSIGN(Node stats, s.run(map(mixed_scan(), qf::Stats{Statistic::max()})));
  const auto* sel = s.irs.get(stats).get_if<ir::Select>();
  ASSERT_NE(sel, nullptr);
  EXPECT_EQ(sel->expr.size(), 3u);
  EXPECT_EQ(sel->options, (ProjectionOptions{true, false, true}));
  EXPECT_EQ(sel->schema->names(), (Names{"a", "b", "c"}));
}

// Functions without a projection equivalent stay as a MapFunction node holding a PlanFunction.
TEST(LoweringFunctionTest, PlanFunctionKindsCarryTheirFunction) {
  Lowering l;
  ASSERT_OK_AND_ASSIGN(Node root,
                       l.run(map(mixed_scan(), qf::Rename{names({"a"}), names({"b"}), true})));
  const auto* m = l.irs.get(root).get_if<ir::MapFunction>();
  ASSERT_NE(m, nullptr);
  const auto* rename = m->function->get_if<pf::Rename>();
  ASSERT_NE(rename, nullptr);
  // The new name b is already a column: the rename is a swap or fails at its schema.
  EXPECT_TRUE(rename->swapping);

  // A plan function supplied directly is carried by the map node with its kind unchanged.
  auto given = std::make_shared<const PlanFunction>(pf::Rechunk{});
  Lowering p;
  ASSERT_OK_AND_ASSIGN(Node plan_root, p.run(map(mixed_scan(), qf::Plan{given})));
  EXPECT_EQ(p.irs.get(plan_root).get_if<ir::MapFunction>()->function->kind(),
            PlanFunctionKind::Rechunk);

  Lowering u;
  EXPECT_ENGINE_ERROR(
      ColumnNotFound, "'explode' on column: 'x' is invalid",
      u.run(map(mixed_scan(), qf::Unnest{selectors_of_names(std::vector<NameStr>{"x"})})));
}

// Computes schemas from the plan alone, comparing names, types and order together.
TEST(LoweringFunctionTest, OutputSchemasOfRenameExplodeAndRowIndex) {
  const DataType i64 = DataType::int64();
  const DataType u32 = DataType::uint32();
  const DataType str = DataType::string();
  auto ab = [&] { return frame_scan({{"a", i64}, {"b", str}}); };
  struct Case {
    const char* label;
    QueryPlan plan;
    std::vector<std::pair<std::string_view, DataType>> expected;
  };
  std::vector<Case> cases;
  // Old and new names are paired by position until the shorter list ends: a becomes x, b becomes
  // y, and c has no partner and keeps its name.
  cases.push_back({"three names, two new",
                   map(frame_scan({{"a", i64}, {"b", i64}, {"c", i64}}),
                       qf::Rename{names({"a", "b", "c"}), names({"x", "y"}), false}),
                   {{"x", i64}, {"y", i64}, {"c", i64}}});
  cases.push_back({"missing name",
                   map(ab(), qf::Rename{names({"q"}), names({"z"}), false}),
                   {{"a", i64}, {"b", str}}});
  // Both renames take effect at once. Types stay with their positions, so the integer column is
  // now b and the string column is a. Applied one after the other, the first rename would collide
  // with the existing b.
  cases.push_back({"swap",
                   map(ab(), qf::Rename{names({"a", "b"}), names({"b", "a"}), true}),
                   {{"b", i64}, {"a", str}}});
  // One list level is removed from l, turning a list of lists into a list. Column n is not a list,
  // so its type is unchanged.
  cases.push_back({"explode once",
                   map(frame_scan({{"l", list_of(list_of(i64))}, {"n", i64}}),
                       qf::Explode{selectors_of_names(std::vector<NameStr>{"l", "n"}), false}),
                   {{"l", list_of(i64)}, {"n", i64}}});
  // Each mention of a column removes one level, so naming l twice goes from a list of lists down
  // to Int64.
  cases.push_back({"explode twice",
                   map(frame_scan({{"l", list_of(list_of(i64))}}),
                       qf::Explode{selectors_of_names(std::vector<NameStr>{"l", "l"}), false}),
                   {{"l", i64}}});
  cases.push_back({"row index",
                   map(ab(), qf::RowIndex{NameStr("idx"), std::nullopt}),
                   {{"idx", u32}, {"a", i64}, {"b", str}}});
  // The index is placed first and takes over the name b, so the old string column is gone and two
  // columns remain. The second field, 3 here and empty in the case before, has no effect on the
  // schema.
  cases.push_back({"row index over a column",
                   map(ab(), qf::RowIndex{NameStr("b"), 3}),
                   {{"b", u32}, {"a", i64}}});
  for (Case& c : cases) {
    SCOPED_TRACE(c.label);
    Lowering l;
    ASSERT_OK_AND_ASSIGN(SchemaRef s, l.schema(std::move(c.plan)));
    std::vector<std::pair<std::string_view, DataType>> got;
    // The views point into s, which stays alive until the comparison below. Using a vector makes
    // column order part of that comparison.
    for (const auto& [n, t] : *s) got.emplace_back(n.view(), t);
    EXPECT_EQ(got, c.expected);
  }
  // A rename onto a column that keeps its name fails as the evaluation would.
  Lowering dup;
  EXPECT_ENGINE_ERROR(Duplicate, "column with name 'b' has more than one occurrence",
                      dup.schema(map(ab(), qf::Rename{names({"a"}), names({"b"}), true})));
}

// The calls depend on each other in sequence: a failure that must store nothing, a success that
// fills the cache, a call answered from it, and a failure again once it is cleared.
TEST(LoweringFunctionTest, SchemaCacheIsFilledOnceAndStaysEmptyOnFailure) {
  PlanFunction explode = pf::Explode{names({"l"}), {}};
  EXPECT_ENGINE_ERROR(SchemaFieldNotFound, "l",
                      explode.schema(schema_of({{"a", DataType::int64()}})));
  ASSERT_OK_AND_ASSIGN(SchemaRef first,
                       explode.schema(schema_of({{"l", list_of(DataType::int64())}})));
  // This input has no column l and would fail if the schema were computed. It succeeds because a
  // filled cache is returned without looking at the input, so the cache must be cleared whenever
  // the input changes.
  ASSERT_OK_AND_ASSIGN(SchemaRef again, explode.schema(schema_of({{"other", DataType::int64()}})));
  // Comparing pointers shows that the stored object itself is returned, not an equal schema built
  // again.
  EXPECT_EQ(first.get(), again.get());
  explode.clear_cached_schema();
  EXPECT_ENGINE_ERROR(SchemaFieldNotFound, "l",
                      explode.schema(schema_of({{"other", DataType::int64()}})));
}

}  // namespace
}  // namespace vexil::plan
