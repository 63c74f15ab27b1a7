/// Tests of join lowering: the checks in their order, key casts, scalar keys and the coalescing switch.
#include <gtest/gtest.h>

#include <string>

#include "vexil-core/frame/frame.h"
#include "vexil-plan/dsl/builders.h"
#include "vexil-plan/dsl/plan_builders.h"
#include "vexil-plan/plans/conversion/lower_plan.h"
#include "vexil-testing/testing.h"

namespace vexil::plan {
namespace {

using ops::JoinKind;

// Initial value of Lowering::flags, shared by every join lowered in this file.
constexpr uint32_t kDefaultFlags = 0x3E3FD;

// Pairs an empty frame with a declared schema, so joins are checked against column types without
// needing rows.
QueryPlan frame_scan(std::vector<std::pair<const char*, DataType>> cols) {
  auto schema = std::make_shared<Schema>();
  for (auto& [n, t] : cols) schema->insert(NameStr(n), t);
  return QueryPlan(qp::DataFrameScan{std::make_shared<const DataFrame>(), std::move(schema)});
}

// Left and right share no column name, so output schemas contain no renamed duplicates. The types
// are chosen for the key tests: a and d match exactly, a and c need a wider integer, and a and g
// have no accepted common type.
QueryPlan left_scan() {
  return frame_scan({{"a", DataType::int32()}, {"b", DataType::int32()}, {"f", DataType::float32()}});
}
QueryPlan right_scan() {
  return frame_scan({{"c", DataType::uint32()}, {"d", DataType::int32()}, {"g", DataType::float64()},
                     {"e", DataType::int64()}});
}

// The defaults ask for no validation and leave coalescing to the join kind. The object is filled
// while mutable and then handed out as a pointer to const, because plans share it.
std::shared_ptr<const JoinOptions> options_of(JoinKind how,
                                              ops::JoinValidation v = ops::JoinValidation::AnyToAny,
                                              ops::KeyMergeRule coalesce = ops::KeyMergeRule::JoinSpecific) {
  auto o = std::make_shared<JoinOptions>();
  o->args.how = how;
  o->args.validation = v;
  o->args.coalesce = coalesce;
  return o;
}

struct Lowering {
  NodeArena<ExprNode> exprs;
  NodeArena<IR> irs;
  uint32_t flags = kDefaultFlags;
  Result<Node> run(QueryPlan p) { return lower_query_plan(std::move(p), exprs, irs, flags); }
};

// An untyped integer, used both as an operand inside a key and as a key of its own.
Expr lit_i(int64_t v) { return lit(LitValue{litv::DynInt{v}}); }

// Cases are built so that the intended check is the one that fires. The right-join case, for
// example, uses the well-typed pair a and d, leaving its validation mode as the only reason for
// refusal.
TEST(LoweringJoinTest, RefusedJoins) {
  struct Case {
    const char* what;
    std::vector<Expr> left_on, right_on;
    std::shared_ptr<const JoinOptions> options;
    ErrorKind kind;
    std::string message;
  };
  // Sorting makes each output row depend on other rows, so this key cannot be evaluated element by
  // element.
  Expr sorted = Expr(ex::Sort{share(col("a")), {}});
  const std::vector<Case> cases = {
      {"no keys", {}, {}, options_of(JoinKind::Inner), ErrorKind::InvalidOperation, "expected join keys/predicates"},
      {"alias deep in a key", {binary_expr(alias(col("a"), "x"), Operator::Plus, lit_i(1))}, {col("d")},
       options_of(JoinKind::Inner), ErrorKind::InvalidOperation,
       "'alias' is not allowed in a join key, use 'with_columns' first"},
      {"validation on a right join", {col("a")}, {col("d")},
       options_of(JoinKind::Right, ops::JoinValidation::AnyToUnique), ErrorKind::ComputeError,
       "m:1 validation on a RIGHT join is not supported"},
      {"key lists of different lengths", {col("a"), col("b")}, {col("d")}, options_of(JoinKind::Inner),
       ErrorKind::InvalidOperation,
       "the number of columns given as join key (left: 2, right:1) should be equal"},
      {"keys on a cross join", {col("a")}, {}, options_of(JoinKind::Cross), ErrorKind::InvalidOperation,
       "a 'cross' join doesn't expect any join keys"},
      {"repeated key pairs", {col("a"), col("a")}, {col("d"), col("d")}, options_of(JoinKind::Inner),
       ErrorKind::InvalidOperation, "joining with repeated key names; already joined on a and d"},
      {"non-element-wise key", {sorted}, {col("d")}, options_of(JoinKind::Inner), ErrorKind::InvalidOperation,
       "all join key expressions must be elementwise."},
      {"no lossless common type", {col("a")}, {col("g")}, options_of(JoinKind::Inner), ErrorKind::SchemaMismatch,
       "datatypes of join keys don't match - `a`: i32 on left does not match `g`: f64 on right"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Lowering l;
    // The cases are const, so the key lists are copied into each plan.
    Result<Node> r = l.run(plan_join(left_scan(), right_scan(), c.left_on, c.right_on, c.options));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind(), c.kind) << r.error().display();
    // Only the start of the message is compared, which leaves room for further text after it.
    EXPECT_TRUE(std::string(r.error().message()).starts_with(c.message)) << r.error().message();
  }
  Lowering l;
  QueryPlan with_predicate = plan_join(left_scan(), right_scan(), {col("a")}, {col("d")}, options_of(JoinKind::Inner));
  // The plan_join call used here takes keys only, so the predicate is added directly to the built
  // Join before the plan is moved into lowering. The result is a join with both keys and a
  // predicate.
  std::get<qp::Join>(with_predicate.v).predicates.push_back(col("a"));
  Result<Node> r = l.run(std::move(with_predicate));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind(), ErrorKind::InvalidOperation);
  EXPECT_TRUE(std::string(r.error().message()).starts_with("activate 'iejoin, ' feature"));
}

// The dtype a key's Cast node converts to, or none when the key is not cast.
std::optional<DataType> cast_of(const NodeArena<ExprNode>& exprs, const ExprIR& key) {
  // Looks only at the key's root node, so a cast deeper inside the expression counts as no cast.
  if (const auto* c = exprs.get(key.node()).get_if<an::Cast>()) return c->dtype;
  return std::nullopt;
}

// Int32 cannot hold the upper half of UInt32, and UInt32 cannot hold negatives, so that pair meets
// at Int64. Equal types get no cast node at all.
TEST(LoweringJoinTest, KeysCastToTheirLosslessCommonType) {
  struct Case {
    const char* left;
    const char* right;
    std::optional<DataType> common;
  };
  const std::vector<Case> cases = {
      {"a", "c", DataType::int64()},    // Int32 with UInt32
      {"f", "g", DataType::float64()},  // Float32 with Float64
      {"a", "d", std::nullopt},         // equal types
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.left) + " with " + c.right);
    Lowering l;
    ASSERT_OK_AND_ASSIGN(Node root, l.run(plan_join(left_scan(), right_scan(), {col(c.left)}, {col(c.right)},
                                                    options_of(JoinKind::Inner))));
    const auto* j = l.irs.get(root).get_if<ir::Join>();
    ASSERT_NE(j, nullptr);
    // When the types differ, both keys are cast, even one that already has the common type: g is
    // Float64 and is still wrapped in a cast to Float64.
    EXPECT_EQ(cast_of(l.exprs, j->left_on[0]), c.common);
    EXPECT_EQ(cast_of(l.exprs, j->right_on[0]), c.common);
    // The cast does not rename the key, so the output name remains that of the column.
    EXPECT_EQ(j->left_on[0].output_name(), c.left);
  }
}

// Here the casts go into an HStack under each side instead of into the keys, which remain plain
// column references. The merged output column can then be taken from inputs that already share one
// type.
TEST(LoweringJoinTest, CoalescedFullJoinCastsTheKeyColumnsOfEachInput) {
  Lowering l;
  ASSERT_OK_AND_ASSIGN(Node root, l.run(plan_join(left_scan(), right_scan(), {col("a")}, {col("e")},
                                                  options_of(JoinKind::Full, ops::JoinValidation::AnyToAny,
                                                             ops::KeyMergeRule::CoalesceColumns))));
  const auto* j = l.irs.get(root).get_if<ir::Join>();
  ASSERT_NE(j, nullptr);
  // The key itself is a bare column. The widened value comes from the HStack below, which replaces
  // a under the same name.
  EXPECT_NE(l.exprs.get(j->left_on[0].node()).get_if<an::Column>(), nullptr);
  const auto* lh = l.irs.get(j->input_left).get_if<ir::HStack>();
  const auto* rh = l.irs.get(j->input_right).get_if<ir::HStack>();
  ASSERT_NE(lh, nullptr);
  ASSERT_NE(rh, nullptr);
  EXPECT_EQ(cast_of(l.exprs, lh->exprs[0]), DataType::int64());
  EXPECT_EQ(lh->exprs[0].output_name(), "a");
  // Column e is already Int64 and is still given a cast, just like the left key.
  EXPECT_EQ(cast_of(l.exprs, rh->exprs[0]), DataType::int64());
  // The right key e is missing because it was merged into a, while the other right columns follow
  // the left ones in their own order.
  EXPECT_EQ(j->schema->names(), (std::vector<std::string_view>{"a", "b", "f", "c", "d", "g"}));
}

// Literals have no column to join on, so each one is added to its input under a generated name.
// The key pairs are 1 with d, a with 3, and 2 with e, which puts literals on both sides and at
// different positions.
TEST(LoweringJoinTest, ScalarKeysBecomeTemporaryColumnsProjectedAway) {
  Lowering l;
  ASSERT_OK_AND_ASSIGN(Node root,
                       l.run(plan_join(left_scan(), right_scan(), {lit_i(1), col("a"), lit_i(2)},
                                       {col("d"), lit_i(3), col("e")},
                                       options_of(JoinKind::Inner, ops::JoinValidation::AnyToAny,
                                                  ops::KeyMergeRule::KeepColumns))));
  const auto* p = l.irs.get(root).get_if<ir::SimpleProjection>();
  ASSERT_NE(p, nullptr);
  // All seven original columns survive, since KeepColumns merges nothing, and none of the
  // generated names appear.
  EXPECT_EQ(p->columns->names(), (std::vector<std::string_view>{"a", "b", "f", "c", "d", "g", "e"}));
  const auto* j = l.irs.get(p->input).get_if<ir::Join>();
  ASSERT_NE(j, nullptr);
  // The numbering runs through the whole left list first and then continues on the right: the left
  // literals get 0 and 1, and the right one gets 2. Sharing one counter keeps the names distinct
  // across both inputs.
  EXPECT_EQ(j->left_on[0].output_name(), "_VEXIL_0");
  EXPECT_EQ(j->left_on[2].output_name(), "_VEXIL_1");
  EXPECT_EQ(j->right_on[1].output_name(), "_VEXIL_2");
  const auto* lh = l.irs.get(j->input_left).get_if<ir::HStack>();
  ASSERT_NE(lh, nullptr);
  // The temporary columns are appended after the existing ones, so the positions of the input's
  // own columns do not move.
  EXPECT_EQ(lh->schema->names(), (std::vector<std::string_view>{"a", "b", "f", "_VEXIL_0", "_VEXIL_1"}));
}

TEST(LoweringJoinTest, NonColumnKeysTurnCoalescingOffOnACopyWithOneWarning) {
  // This pointer is kept so that the test can check the caller's options after lowering.
  auto shared = options_of(JoinKind::Inner, ops::JoinValidation::AnyToAny, ops::KeyMergeRule::CoalesceColumns);
  Lowering l;
  ::testing::internal::CaptureStderr();
  // The left key a + 1 is not a bare column, so there is no single left column into which e could
  // be merged.
  Result<Node> root = l.run(plan_join(left_scan(), right_scan(), {binary_expr(col("a"), Operator::Plus, lit_i(1))},
                                      {col("e")}, shared));
  // The capture ends before the first assertion, so a failing test does not return with stderr
  // still redirected.
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(root.has_value()) << root.error().display();
  // Comparing the whole captured text, not just searching in it, proves that the warning is
  // printed exactly once and that nothing else is.
  EXPECT_EQ(err,
            "UserWarning: coalescing join requested but not all join keys are column references, turning off key "
            "coalescing\n");
  const auto* j = l.irs.get(*root).get_if<ir::Join>();
  ASSERT_NE(j, nullptr);
  EXPECT_EQ(j->options->args.coalesce, ops::KeyMergeRule::KeepColumns);
  // The switch is made on a copy. Changing the shared options in place would also turn coalescing
  // off for any other plan that holds the same pointer.
  EXPECT_EQ(shared->args.coalesce, ops::KeyMergeRule::CoalesceColumns);
}

}  // namespace
}  // namespace vexil::plan
