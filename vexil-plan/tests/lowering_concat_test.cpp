/// Tests of the lowering of concatenations and extra contexts: schema checks, diagonal alignment,
/// supertype casts and the merged schemas.
#include <gtest/gtest.h>

#include "vexil-core/frame/frame.h"
#include "vexil-plan/dsl/builders.h"
#include "vexil-plan/dsl/plan_builders.h"
#include "vexil-plan/plans/conversion/concat_inputs.h"
#include "vexil-plan/plans/conversion/lower_plan.h"
#include "vexil-testing/testing.h"

namespace vexil::plan {
namespace {

constexpr uint32_t kDefaultFlags = 0x3E3FD;
using Cols = std::vector<std::pair<const char*, DataType>>;
using Typed = std::vector<std::pair<std::string_view, DataType>>;

// The schema is given separately from the frame, which stays empty. That is enough here, as these
// tests look at schemas and plan nodes and never run a plan.
QueryPlan frame_scan(Cols cols) {
  auto schema = std::make_shared<Schema>();
  for (auto& [n, t] : cols) schema->insert(NameStr(n), t);
  return QueryPlan(qp::DataFrameScan{std::make_shared<const DataFrame>(), std::move(schema)});
}

// The result holds views of the schema's names, so the schema must stay alive until the comparison
// is done. The tests keep it in a local SchemaRef.
Typed typed(const Schema& s) {
  Typed out;
  for (const auto& [n, t] : s) out.emplace_back(n.view(), t);
  return out;
}

// Owns the arenas a plan is lowered into. The node that run returns is only meaningful together
// with the irs of the same object, so each plan is looked up where it was lowered.
struct Lowering {
  NodeArena<ExprNode> exprs;
  NodeArena<IR> irs;
  uint32_t flags = kDefaultFlags;
  Result<Node> run(QueryPlan p) { return lower_query_plan(std::move(p), exprs, irs, flags); }
};

UnionArgs args(bool diagonal, bool supertypes) {
  UnionArgs a;
  a.diagonal = diagonal;
  a.to_supertypes = supertypes;
  return a;
}

const DataType i64 = DataType::int64();
const DataType i32 = DataType::int32();
const DataType f64 = DataType::float64();
const DataType str = DataType::string();

// Each plan must fail to lower with the given kind of error and a message that contains the given
// text.
TEST(LoweringConcatTest, FailuresWithTheirTexts) {
  struct Case {
    const char* label;
    QueryPlan plan;
    ErrorKind kind;
    std::string text;
  };
  std::vector<Case> cases;
  // The check for no inputs has to come before both alignment and casting, so all four
  // combinations of the two options must give the same error.
  for (bool diagonal : {false, true})
    for (bool super : {false, true})
      cases.push_back({"no inputs", plan_union({}, args(diagonal, super)),
                       ErrorKind::InvalidOperation,
                       "expected at least one input in 'union'/'concat'"});
  cases.push_back({"widths differ",
                   plan_union({frame_scan({{"a", i64}}), frame_scan({{"a", i64}, {"b", i64}})}, {}),
                   ErrorKind::InvalidOperation,
                   "'union'/'concat' inputs should all have the same schema,got\nSchema:\nname: a, "
                   "field: Int64\n and "
                   "\nSchema:\nname: a, field: Int64\nname: b, field: Int64\n"});
  // Order matters for Null: as the type of the first input it doesn't match Int64, but
  // UnionSchemaRules below shows that a Null column in a later input is accepted.
  cases.push_back(
      {"null first",
       plan_union({frame_scan({{"a", DataType::null()}}), frame_scan({{"a", i64}})}, {}),
       ErrorKind::InvalidOperation, "inputs should all have the same schema"});
  // Supertypes are found by position, not by name. Both inputs hold a and b, yet the swapped order
  // is an error.
  cases.push_back(
      {"names differ under supertypes",
       plan_union({frame_scan({{"a", i64}, {"b", i64}}), frame_scan({{"b", i64}, {"a", i64}})},
                  args(false, true)),
       ErrorKind::ComputeError, "schema names differ: got a, expected b"});
  cases.push_back({"lengths differ under supertypes",
                   plan_union({frame_scan({{"a", i64}}), frame_scan({{"a", i64}, {"b", i64}})},
                              args(false, true)),
                   ErrorKind::ComputeError, "schema lengths differ"});
  // Boolean and Date have no common type, so the cast can't be planned and the lowering fails.
  cases.push_back(
      {"no supertype",
       plan_union({frame_scan({{"a", DataType::boolean()}}), frame_scan({{"a", DataType::date()}})},
                  args(false, true)),
       ErrorKind::SchemaMismatch, "failed to determine supertype of"});
  // A horizontal concatenation adds no suffixes, so a name present in two inputs is an error.
  cases.push_back(
      {"hconcat duplicate",
       plan_hconcat({frame_scan({{"a", i64}, {"x", i64}}), frame_scan({{"x", i64}})}, {}),
       ErrorKind::Duplicate, "Column with name 'x' has more than one occurrence"});
  // The reference is not const because each plan is moved out of its case. A fresh Lowering per
  // case keeps nodes of one failed plan away from the next.
  for (Case& c : cases) {
    SCOPED_TRACE(c.label);
    Lowering l;
    Result<Node> r = l.run(std::move(c.plan));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind(), c.kind);
    // A search within the text is enough, as the displayed error may hold more than the part under
    // test. The full message is printed when the search fails.
    EXPECT_NE(r.error().display().find(c.text), std::string::npos) << r.error().display();
  }
}

TEST(LoweringConcatTest, UnionSchemaRules) {
  // Names are not compared; a Null column of a later input matches; one input needs no comparison.
  for (auto& inputs : std::vector<std::vector<QueryPlan>>{
           {frame_scan({{"a", i64}}), frame_scan({{"b", i64}})},
           {frame_scan({{"a", i64}}), frame_scan({{"a", DataType::null()}})},
           {frame_scan({{"a", i64}})}}) {
    Lowering l;
    // The count is taken before the inputs are moved into the plan; afterwards the vector could no
    // longer be relied on for it.
    const size_t n = inputs.size();
    ASSERT_OK_AND_ASSIGN(Node root, l.run(plan_union(std::move(inputs), {})));
    const auto* u = l.irs.get(root).get_if<ir::Union>();
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(u->inputs.size(), n);
  }
}

// Column a is Int32 in one input and Int64 in the other, so both must end as Int64, while b
// already agrees.
TEST(LoweringConcatTest, SupertypesCastOnlyTheInputsThatDiffer) {
  Lowering l;
  ASSERT_OK_AND_ASSIGN(
      Node root,
      l.run(plan_union({frame_scan({{"a", i32}, {"b", str}}), frame_scan({{"a", i64}, {"b", str}})},
                       args(false, true))));
  const auto& u = *l.irs.get(root).get_if<ir::Union>();
  // The cast is a node placed on top of the first scan. It holds one expression, for a alone,
  // because b needs no change.
  const auto* cast = l.irs.get(u.inputs[0]).get_if<ir::HStack>();
  ASSERT_NE(cast, nullptr);
  EXPECT_EQ(cast->exprs.size(), 1u);
  // The second input already has the supertypes, so the union points straight at its scan.
  EXPECT_EQ(l.irs.get(u.inputs[1]).kind(), IRKind::DataFrameScan);
  for (Node n : u.inputs) {
    ASSERT_OK_AND_ASSIGN(SchemaRef s, ir_output_schema(n, l.irs));
    EXPECT_EQ(typed(*s), (Typed{{"a", i64}, {"b", str}}));
  }
  // Equal schemas add nothing.
  Lowering same;
  const size_t before = same.irs.len();
  ASSERT_OK_AND_ASSIGN(Node r2,
                       same.run(plan_union({frame_scan({{"a", i64}}), frame_scan({{"a", i64}})},
                                           args(false, true))));
  // Two scans and the union make three nodes. A needless cast node would raise the count.
  EXPECT_EQ(same.irs.len(), before + 3);
  (void)r2;
}

// Calls the alignment directly, without a union, so that the schema of each aligned input can be
// compared.
TEST(LoweringConcatTest, DiagonalAlignment) {
  struct Case {
    const char* label;
    std::vector<Cols> inputs;
    std::vector<Typed> expected;
  };
  // The target columns are gathered in order of first appearance: a, b and then c for the
  // overlapping pair. Each input gains the ones it lacks and is put into that order. Inputs
  // without columns are dropped, unless every input is like that; then all of them stay.
  const std::vector<Case> cases = {
      {"two overlaps",
       {{{"a", i64}, {"b", str}}, {{"b", str}, {"c", f64}}},
       {{{"a", i64}, {"b", str}, {"c", f64}}, {{"a", i64}, {"b", str}, {"c", f64}}}},
      // The first appearance fixes the type; the second input keeps its own a.
      {"types kept",
       {{{"a", i64}}, {{"a", str}, {"b", f64}}},
       {{{"a", i64}, {"b", f64}}, {{"a", str}, {"b", f64}}}},
      {"empty input dropped", {{{"a", i64}}, {}, {{"a", i64}}}, {{{"a", i64}}, {{"a", i64}}}},
      {"all empty kept", {{}, {}}, {{}, {}}},
      {"reordered",
       {{{"a", i64}, {"b", i64}}, {{"b", i64}, {"a", i64}}},
       {{{"a", i64}, {"b", i64}}, {{"a", i64}, {"b", i64}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    NodeArena<IR> irs;
    NodeArena<ExprNode> exprs;
    std::vector<Node> inputs;
    for (const Cols& cols : c.inputs) {
      auto schema = std::make_shared<Schema>();
      for (auto& [n, t] : cols) schema->insert(NameStr(n), t);
      // The scans are added by hand with null pointers beside the schema, as the alignment works
      // from schemas alone.
      inputs.push_back(irs.add(IR{ir::DataFrameScan{nullptr, std::move(schema), nullptr}}));
    }
    ASSERT_OK_AND_ASSIGN(std::vector<Node> aligned,
                         align_diagonal_inputs(std::move(inputs), irs, exprs));
    // The sizes must agree before the loop below uses one index for both vectors; a dropped input
    // makes the result shorter than the case's inputs.
    ASSERT_EQ(aligned.size(), c.expected.size());
    for (size_t i = 0; i < aligned.size(); ++i) {
      ASSERT_OK_AND_ASSIGN(SchemaRef s, ir_output_schema(aligned[i], irs));
      EXPECT_EQ(typed(*s), c.expected[i]);
    }
  }
  // Through the union: (a) and (b) are both aligned to (a, b) before the comparison.
  Lowering l;
  // Without the diagonal option the union would keep two inputs with different names. Here the
  // result has both columns.
  ASSERT_OK_AND_ASSIGN(
      Node root,
      l.run(plan_union({frame_scan({{"a", i64}}), frame_scan({{"b", i64}})}, args(true, false))));
  ASSERT_OK_AND_ASSIGN(SchemaRef s, ir_output_schema(root, l.irs));
  EXPECT_EQ(typed(*s), (Typed{{"a", i64}, {"b", i64}}));
}

// A horizontal concatenation appends the columns of its inputs from left to right.
TEST(LoweringConcatTest, HConcatAndContextSchemas) {
  Lowering h;
  ASSERT_OK_AND_ASSIGN(
      Node hc,
      h.run(plan_hconcat({frame_scan({{"a", i64}, {"b", i64}}), frame_scan({{"c", str}})}, {})));
  ASSERT_OK_AND_ASSIGN(SchemaRef hs, ir_output_schema(hc, h.irs));
  EXPECT_EQ(typed(*hs), (Typed{{"a", i64}, {"b", i64}, {"c", str}}));

  Lowering x;
  // The contexts repeat names on purpose: b is also in the main input, and c is in both contexts
  // with different types.
  std::vector<QueryPlan> contexts;
  contexts.push_back(frame_scan({{"b", str}, {"c", f64}}));
  contexts.push_back(frame_scan({{"c", i64}, {"d", i64}}));
  ASSERT_OK_AND_ASSIGN(Node ext, x.run(plan_with_context(frame_scan({{"a", i64}, {"b", i64}}),
                                                         std::move(contexts))));
  ASSERT_OK_AND_ASSIGN(SchemaRef xs, ir_output_schema(ext, x.irs));
  // The first holder of a name wins. So b keeps Int64 from the main input, c keeps Float64 from
  // the first context, and only d is new in the second one.
  EXPECT_EQ(typed(*xs), (Typed{{"a", i64}, {"b", i64}, {"c", f64}, {"d", i64}}));
}

}  // namespace
}  // namespace vexil::plan
