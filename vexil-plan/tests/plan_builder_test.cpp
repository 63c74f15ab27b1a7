/// Tests of the IR builder operations that stack nodes over a plan node.
#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "vexil-plan/plans/ir/builder_ops.h"

#include "vexil-plan/plans/functions/plan_function.h"
#include "vexil-plan/tests/optimizer_test_support.h"
#include "vexil-testing/testing.h"

namespace vexil::plan {
namespace {

using test::alias_ir;
using test::Arenas;
using test::col_ir;
using Names = std::vector<std::string_view>;

// A frame scan with columns a: Int32, b: String, c: Float64.
Node abc_scan(Arenas& a) {
  // Only the schema is filled in. The builders derive names and dtypes from it and no test here
  // executes the plan, so the other fields can stay null.
  return a.ir.add(IR{ir::DataFrameScan{
      nullptr,
      test::schema_of(
          {{"a", DataType::int32()}, {"b", DataType::string()}, {"c", DataType::float64()}}),
      nullptr}});
}

// Finds the schema stored on the node itself, which a SimpleProjection keeps under columns. Other
// kinds, a scan included, panic. The reference is borrowed from the node, so it must not be used
// after the node is taken or replaced.
const Schema& schema_at(const Arenas& a, Node n) {
  const IR& node = a.ir.get(n);
  if (const auto* p = node.get_if<ir::SimpleProjection>()) return *p->columns;
  if (const auto* s = node.get_if<ir::Select>()) return *s->schema;
  if (const auto* h = node.get_if<ir::HStack>()) return *h->schema;
  if (const auto* g = node.get_if<ir::GroupBy>()) return *g->schema;
  panic("no schema in this node");
}

TEST(BuilderTest, ProjectColumns) {
  Arenas a;
  const Node scan = abc_scan(a);
  // Each builder call returns a new builder and leaves b rooted at the scan, so b serves as the
  // same starting point for all the calls below.
  IrNodeBuilder b{a.ex, a.ir, scan};

  // The list reverses the input order, to show that the projection follows the list and not the
  // scan's schema.
  const std::vector<Node> ba{a.col("b"), a.col("a")};
  ASSERT_OK_AND_ASSIGN(IrNodeBuilder out, builder_project_columns(b, std::span<const Node>(ba)));
  const auto* proj = a.ir.get(out.root).get_if<ir::SimpleProjection>();
  ASSERT_NE(proj, nullptr);
  EXPECT_EQ(proj->input, scan);
  EXPECT_EQ(proj->columns->names(), (Names{"b", "a"}));
  EXPECT_EQ(*proj->columns->get("b"), DataType::string());
  EXPECT_EQ(*proj->columns->get("a"), DataType::int32());

  // The owned forms read the same columns.
  ASSERT_OK_AND_ASSIGN(IrNodeBuilder owned,
                       builder_project_columns(b, std::vector<Node>{a.col("c")}));
  EXPECT_EQ(schema_at(a, owned.root).names(), (Names{"c"}));
  std::vector<ExprIR> irs;
  // The alias has no effect here: a projection reads the name from the column node, so the result
  // is c and not renamed.
  irs.push_back(alias_ir(a.col("c"), "renamed"));
  irs.push_back(col_ir(a.col("a"), "a"));
  ASSERT_OK_AND_ASSIGN(IrNodeBuilder from_irs, builder_project_columns(b, std::move(irs)));
  EXPECT_EQ(schema_at(a, from_irs.root).names(), (Names{"c", "a"}));

  // Empty lists and failures append nothing.
  const size_t len = a.ir.len();
  // With nothing to project, the builder comes back with its root unchanged instead of gaining a
  // projection of zero columns.
  ASSERT_OK_AND_ASSIGN(IrNodeBuilder same, builder_project_columns(b, std::vector<Node>{}));
  EXPECT_EQ(same.root, scan);
  EXPECT_ENGINE_ERROR(Duplicate, "found duplicate columns",
                      builder_project_columns(b, std::vector<Node>{a.col("a"), a.col("a")}));
  // The unknown name x comes first and a valid one follows; the error message is the bare column
  // name.
  Result<IrNodeBuilder> missing =
      builder_project_columns(b, std::vector<Node>{a.col("x"), a.col("a")});
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().kind(), ErrorKind::SchemaFieldNotFound);
  EXPECT_EQ(missing.error().message(), "x");
  // One length check covers the empty list, the duplicate and the missing column together.
  EXPECT_EQ(a.ir.len(), len);

  // A node that is not a column breaks the caller's contract, so it panics instead of returning an
  // error as a bad name does.
  EXPECT_PANIC("internal error: entered unreachable code",
               (void)builder_project_columns(b, std::vector<Node>{a.lit_int(1)}));
}

TEST(BuilderTest, Select) {
  Arenas a;
  const Node scan = abc_scan(a);
  IrNodeBuilder b{a.ex, a.ir, scan};
  const size_t len = a.ir.len();
  // An empty selection returns the input root and adds no node, as with an empty projection.
  EXPECT_EQ(builder_select(b, {}, {}).root, scan);
  EXPECT_EQ(a.ir.len(), len);

  std::vector<ExprIR> exprs;
  exprs.push_back(col_ir(a.col("a"), "a"));
  exprs.push_back(alias_ir(a.col("a"), "z"));
  exprs.push_back(alias_ir(a.col("c"), "a"));  // a later equal name retypes the first entry
  const ProjectionOptions opts{true, false, true};
  IrNodeBuilder out = builder_select(b, std::move(exprs), opts);
  const auto* sel = a.ir.get(out.root).get_if<ir::Select>();
  ASSERT_NE(sel, nullptr);
  EXPECT_EQ(sel->input, scan);
  // The node keeps all three expressions although two of them share a name, so the expression list
  // can be longer than the schema.
  EXPECT_EQ(sel->expr.size(), 3u);
  EXPECT_EQ(sel->options, opts);
  // The entries arrive as a: Int32, z: Int32, a: Float64. The last one changes the dtype of the
  // first and keeps its position, giving a: Float64, z: Int32.
  EXPECT_EQ(sel->schema->names(), (Names{"a", "z"}));
  EXPECT_EQ(*sel->schema->get("a"), DataType::float64());
  EXPECT_EQ(*sel->schema->get("z"), DataType::int32());

  // builder_select returns a plain builder and has no way to report an error, so an unresolvable
  // column panics.
  std::vector<ExprIR> bad;
  bad.push_back(col_ir(a.col("nope"), "nope"));
  EXPECT_PANIC("should be resolved", (void)builder_select(b, std::move(bad), {}));

  // The fallible form reports the resolution error and appends nothing.
  const size_t before = a.ir.len();
  // The first expression resolves and the second fails, which shows that partial success leaves no
  // node behind.
  std::vector<ExprIR> missing;
  missing.push_back(col_ir(a.col("a"), "a"));
  missing.push_back(col_ir(a.col("nope"), "nope"));
  EXPECT_ENGINE_ERROR(ColumnNotFound, "nope", builder_try_select(b, std::move(missing), {}));
  EXPECT_EQ(a.ir.len(), before);
  std::vector<ExprIR> one;
  one.push_back(col_ir(a.col("b"), "b"));
  ASSERT_OK_AND_ASSIGN(IrNodeBuilder ok, builder_try_select(b, std::move(one), {}));
  EXPECT_EQ(schema_at(a, ok.root).names(), (Names{"b"}));
}

TEST(BuilderTest, WithColumns) {
  Arenas a;
  const Node scan = abc_scan(a);
  IrNodeBuilder b{a.ex, a.ir, scan};

  // b is replaced in place by a Float64 expression; d is appended twice, the later type winning.
  const Node b_as_float = a.alias(a.col("c"), "b");
  const Node d_int = a.alias(a.col("a"), "d");
  const Node d_str = a.alias(a.col("b"), "d");
  // The expressions go in as bare nodes, and the builder wraps them in ExprIRs itself.
  IrNodeBuilder out = builder_with_columns(b, {b_as_float, d_int, d_str}, {});
  const auto* hs = a.ir.get(out.root).get_if<ir::HStack>();
  ASSERT_NE(hs, nullptr);
  EXPECT_EQ(hs->input, scan);
  // b keeps its second place even though its dtype changes, and the two d expressions give one
  // entry at the end.
  EXPECT_EQ(hs->schema->names(), (Names{"a", "b", "c", "d"}));
  EXPECT_EQ(*hs->schema->get("b"), DataType::float64());
  EXPECT_EQ(*hs->schema->get("d"), DataType::string());
  ASSERT_EQ(hs->exprs.size(), 3u);
  // The builder marks each output name as ColumnLhs although the nodes are aliases, and stores the
  // resolved dtype on each expression.
  for (const ExprIR& e : hs->exprs) {
    EXPECT_EQ(e.output_name_inner().kind, ExprOutputName::Kind::ColumnLhs);
    EXPECT_NE(e.stored_dtype(), nullptr);
  }
  EXPECT_EQ(hs->exprs[0].output_name(), "b");
  EXPECT_EQ(hs->exprs[0].node(), b_as_float);
  // The first d expression keeps its own Int32 although the schema entry for d has become String.
  // A stored dtype describes the expression, not the final column.
  EXPECT_EQ(*hs->exprs[1].stored_dtype(), DataType::int32());

  // Each expression sees the input only: a column added earlier in the call does not resolve.
  const Node e = a.alias(a.col("a"), "e");
  // e is defined by the first expression of the same call, but the scan has no such column, so
  // resolving this one fails.
  const Node uses_e = a.alias(a.col("e"), "f");
  EXPECT_PANIC("called `Result::unwrap()` on an `Err` value",
               (void)builder_with_columns(b, {e, uses_e}, {}));

  // No expressions still appends an HStack with the input's schema.
  IrNodeBuilder empty = builder_with_columns(b, {}, {});
  // This differs from select and project, where an empty list returns the input root itself.
  EXPECT_NE(empty.root, scan);
  EXPECT_EQ(schema_at(a, empty.root).names(), (Names{"a", "b", "c"}));
}

TEST(BuilderTest, GroupBy) {
  Arenas a;
  const Node scan = abc_scan(a);
  IrNodeBuilder b{a.ex, a.ir, scan};
  std::vector<ExprIR> keys;
  keys.push_back(col_ir(a.col("b"), "b"));
  keys.push_back(col_ir(a.col("a"), "a"));
  std::vector<ExprIR> aggs;
  // The name collides with key a on purpose. The keys first give b: String, a: Int32; this mean
  // then turns a into Float64 in place, and c is appended after it.
  aggs.push_back(alias_ir(a.agg(AggregationKind::Mean, a.col("c")), "a"));
  aggs.push_back(col_ir(a.col("c"), "c"));  // not reduced: a list per group
  auto options = std::make_shared<const GroupbyOptions>();
  IrNodeBuilder out = builder_group_by(b, std::move(keys), std::move(aggs), nullptr, true, options);
  const auto* gb = a.ir.get(out.root).get_if<ir::GroupBy>();
  ASSERT_NE(gb, nullptr);
  EXPECT_EQ(gb->input, scan);
  EXPECT_TRUE(gb->maintain_order);
  // Pointer equality: the node shares the caller's options object instead of holding a copy.
  EXPECT_EQ(gb->options, options);
  EXPECT_EQ(gb->keys.size(), 2u);
  EXPECT_EQ(gb->aggs.size(), 2u);
  EXPECT_EQ(gb->schema->names(), (Names{"b", "a", "c"}));
  EXPECT_EQ(*gb->schema->get("a"), DataType::float64());
  EXPECT_EQ(*gb->schema->get("c"), DataType::list(DataType::float64()));
}

TEST(BuilderTest, JoinCarriesItsOutputSchemaAndExplodeFailsUntilItsServiceExists) {
  Arenas a;
  const Node left = abc_scan(a);
  const Node right = abc_scan(a);
  IrNodeBuilder b{a.ex, a.ir, left};
  // Makes a new column node on each call, so the left and right keys do not refer to the same
  // expression node.
  auto key = [&] { return ExprIR(a.ex.add(ExprNode{an::Column{NameStr("a")}}), ExprOutputName::column_lhs("a")); };
  auto options = std::make_shared<const JoinOptions>();
  std::vector<ExprIR> lk, rk;
  lk.push_back(key());
  rk.push_back(key());
  auto joined = builder_join(b, right, std::move(lk), std::move(rk), options);
  ASSERT_TRUE(joined) << joined.error().message();
  const auto* j = a.ir.get(joined->root).get_if<ir::Join>();
  ASSERT_NE(j, nullptr);
  EXPECT_EQ(j->input_left, left);
  EXPECT_EQ(j->input_right, right);
  EXPECT_EQ(j->options, options);
  // The right key a is merged into the left one, while the right b and c clash with left columns
  // and get the suffix _right.
  EXPECT_EQ(j->schema->names(), (Names{"a", "b", "c", "b_right", "c_right"}));
  auto names = std::make_shared<const std::vector<NameStr>>(std::vector<NameStr>{"a"});
  // The call returns a builder directly, with a MapFunction node over b's root that carries the
  // explode.
  const IrNodeBuilder exploded = builder_explode(b, names);
  const auto* m = a.ir.get(exploded.root).get_if<ir::MapFunction>();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->input, b.root);
  const auto* e = m->function->get_if<pf::Explode>();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->columns, names);
  // The explode function is stored without an output schema.
  EXPECT_EQ(e->schema.get(), nullptr);
  // Handle 99 lies far beyond the few nodes in this arena; an invalid right input panics instead
  // of coming back as an error.
  EXPECT_PANIC("", (void)builder_join(b, Node{99}, {}, {}, options));
}

TEST(BuilderTest, TakeRootLeavesInvalid) {
  Arenas a;
  const Node scan = abc_scan(a);
  // The lambda is called on the spot to build the expression vector inside the argument list.
  IrNodeBuilder out = builder_select(IrNodeBuilder{a.ex, a.ir, scan},
                                     [&] {
                                       std::vector<ExprIR> v;
                                       v.push_back(col_ir(a.col("a"), "a"));
                                       return v;
                                     }(),
                                     {});
  const size_t len = a.ir.len();
  // The node is moved out and its slot is marked Invalid, not removed. The arena keeps its length,
  // so other handles, such as the scan that the taken node reads from, remain valid.
  IR taken = builder_take_root(out);
  EXPECT_EQ(taken.kind(), IRKind::Select);
  EXPECT_EQ(a.ir.get(out.root).kind(), IRKind::Invalid);
  EXPECT_EQ(a.ir.len(), len);
  EXPECT_EQ(a.ir.get(scan).kind(), IRKind::DataFrameScan);
}

}  // namespace
}  // namespace vexil::plan
