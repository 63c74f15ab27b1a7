/// Tests of the rule stack and of the union flattening rule.
#include <gtest/gtest.h>

#include "vexil-plan/plans/optimizer/rule_stack.h"
#include "vexil-plan/plans/optimizer/rules/union_flattening.h"
#include "vexil-plan/tests/optimizer_test_support.h"
#include "vexil-testing/testing.h"

namespace vexil::plan {
namespace {

using test::Arenas;
using test::col_ir;

// Records every offer; optionally replaces one expression once, or fails at one plan node.
class RecordingRule final : public OptimizerRule {
 public:
  std::vector<Node> plans;
  std::vector<Node> exprs;
  std::optional<Node> rewrite_once;
  std::optional<Node> fail_at;

  Result<std::optional<IR>> rewrite_plan(NodeArena<IR>&, NodeArena<ExprNode>&, Node n) override {
    plans.push_back(n);
    if (fail_at == n) return EngineError::compute("rule failed");
    return std::optional<IR>();
  }
  Result<std::optional<ExprNode>> rewrite_expr(NodeArena<ExprNode>& ex, Node e, NodeArena<IR>&,
                                               Node) override {
    exprs.push_back(e);
    if (rewrite_once == e) {
      rewrite_once.reset();
      return std::optional<ExprNode>(ex.get(e));
    }
    return std::optional<ExprNode>();
  }
};

SchemaRef ab() { return test::schema_of({{"a", DataType::int64()}, {"b", DataType::int64()}}); }

TEST(RuleStackTest, VisitOrderLeavesAndSweeps) {
  Arenas a;
  const Node left = a.csv_scan(ab());
  const Node right = a.csv_scan(ab());
  const Node u = a.ir.add(IR{ir::Union{{left, right}, UnionOptions{}}});
  const Node cmp = a.bin(a.col("a"), Operator::Gt, a.lit_int(1));
  const Node root = a.ir.add(IR{ir::Filter{u, col_ir(cmp, "a")}});

  RuleList rules;
  auto owned = std::make_unique<RecordingRule>();
  RecordingRule* rec = owned.get();
  rules.push_back(std::move(owned));
  ASSERT_OK_AND_ASSIGN(Node out, rule_stack_optimize(rules, a.ex, a.ir, root));
  EXPECT_EQ(out, root);
  // One sweep: root, union, then the last input first.
  EXPECT_EQ(rec->plans, (std::vector<Node>{root, u, right, left}));
  // Leaves (the column and the literal) are never offered.
  EXPECT_EQ(rec->exprs, (std::vector<Node>{cmp}));

  // A replacement causes exactly one more sweep.
  rec->plans.clear();
  rec->exprs.clear();
  rec->rewrite_once = cmp;
  ASSERT_OK(rule_stack_optimize(rules, a.ex, a.ir, root));
  EXPECT_EQ(rec->plans.size(), 8u);

  // A rule error ends the run with that error.
  rec->fail_at = right;
  EXPECT_ENGINE_ERROR(ComputeError, "rule failed", rule_stack_optimize(rules, a.ex, a.ir, root));
}

#ifndef NDEBUG
// A rule that rewrites the same node forever is stopped in debug builds instead of hanging.
class OscillatingRule final : public OptimizerRule {
 public:
  Result<std::optional<IR>> rewrite_plan(NodeArena<IR>& ir, NodeArena<ExprNode>&, Node n) override {
    return std::optional<IR>(ir.get(n));
  }
};

TEST(RuleStackTest, NeverSettlingRulePanicsInDebugBuilds) {
  Arenas a;
  const Node root = a.csv_scan(ab());
  RuleList rules;
  rules.push_back(std::make_unique<OscillatingRule>());
  EXPECT_PANIC("rule stack", (void)rule_stack_optimize(rules, a.ex, a.ir, root));
}
#endif

TEST(UnionFlatteningTest, SplicesOneLevel) {
  Arenas a;
  const Node s1 = a.csv_scan(ab()), s2 = a.csv_scan(ab()), s3 = a.csv_scan(ab());
  UnionFlatteningRule rule;
  const Node plain = a.ir.add(IR{ir::Union{{s1, s2, s3}, UnionOptions{}}});
  ASSERT_OK_AND_ASSIGN(auto none, rule.rewrite_plan(a.ir, a.ex, plain));
  EXPECT_FALSE(none.has_value());

  const Node inner = a.ir.add(IR{ir::Union{{s2, s3}, UnionOptions{}}});
  UnionOptions outer_opts;
  outer_opts.rechunk = true;
  const Node outer = a.ir.add(IR{ir::Union{{s1, inner}, outer_opts}});
  ASSERT_OK_AND_ASSIGN(auto flat, rule.rewrite_plan(a.ir, a.ex, outer));
  ASSERT_TRUE(flat.has_value());
  const auto* u = flat->get_if<ir::Union>();
  EXPECT_EQ(u->inputs, (std::vector<Node>{s1, s2, s3}));
  EXPECT_TRUE(u->options.flattened_by_opt);
  EXPECT_TRUE(u->options.rechunk);

  UnionOptions flagged;
  flagged.flattened_by_opt = true;
  const Node done = a.ir.add(IR{ir::Union{{s2, s3}, flagged}});
  const Node over_done = a.ir.add(IR{ir::Union{{s1, done}, UnionOptions{}}});
  ASSERT_OK_AND_ASSIGN(auto again, rule.rewrite_plan(a.ir, a.ex, over_done));
  EXPECT_FALSE(again.has_value());
}

}  // namespace
}  // namespace vexil::plan
