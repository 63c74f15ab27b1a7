/// The rule stack.
#include "vexil-plan/plans/optimizer/rule_stack.h"

#include <cstdint>

#include "vexil-error/macros.h"
#include "vexil-error/panic.h"
#include "vexil-plan/plans/aexpr/expr_inputs.h"
#include "vexil-plan/plans/ir/inputs.h"

namespace vexil::plan {
namespace {

#ifndef NDEBUG
// Rules that oscillate would otherwise loop forever; debug builds stop them loudly.
constexpr uint64_t kDebugSweepLimit = 10'000;
// Applies to one rule on one node within one visit; the counter restarts for the next rule.
constexpr uint64_t kDebugRepeatLimit = 100'000;
#endif

// Release builds compile this to nothing, so a rule that never answers none loops there without
// end.
void note_repeat([[maybe_unused]] uint64_t& repeats) {
#ifndef NDEBUG
  if (++repeats > kDebugRepeatLimit) {
    panic("optimizer rule stack: a rule keeps rewriting the same node");
  }
#endif
}

}  // namespace

// Answering none by default lets a rule override just the side, plan or expression, that it works
// on.
Result<std::optional<IR>> OptimizerRule::rewrite_plan(NodeArena<IR>&, NodeArena<ExprNode>&, Node) {
  return std::optional<IR>();
}

Result<std::optional<ExprNode>> OptimizerRule::rewrite_expr(NodeArena<ExprNode>&, Node,
                                                            NodeArena<IR>&, Node) {
  return std::optional<ExprNode>();
}

Result<Node> rule_stack_optimize(RuleList& rules, NodeArena<ExprNode>& expr_arena,
                                 NodeArena<IR>& ir_arena, Node root) {
  std::vector<Node> plan_stack;
  std::vector<ExprIR> scratch;
  std::vector<Node> expr_stack;
  [[maybe_unused]] uint64_t sweeps = 0;
  bool changed = true;
  while (changed) {
#ifndef NDEBUG
    if (++sweeps > kDebugSweepLimit) panic("optimizer rule stack: rules never settle");
#endif
    // A sweep that rewrites anything forces another, because a change lower down can open a
    // rewrite above it. A plan settled by one sweep therefore still takes a second, which finds
    // nothing.
    changed = false;
    plan_stack.push_back(root);
    while (!plan_stack.empty()) {
      const Node p = plan_stack.back();
      plan_stack.pop_back();
      // 1. Each rule rewrites the plan node until it has nothing more to do.
      for (auto& rule : rules) {
        uint64_t repeats = 0;
        while (true) {
          VEXIL_ASSIGN_OR_RETURN(std::optional<IR> repl, rule->rewrite_plan(ir_arena, expr_arena, p));
          if (!repl) break;
          // The same rule is then offered its own result, and later rules see that result; earlier
          // rules meet it in the next sweep.
          ir_arena.replace(p, std::move(*repl));
          changed = true;
          note_repeat(repeats);
        }
      }
      // 2. The node's expressions, first expression on top; its inputs, last input popped first.
      const IR& node = ir_arena.get(p);
      scratch.clear();
      copy_exprs(node, scratch);
      // Read after the rules are done, so the walk descends into the inputs of the rewritten node,
      // not those of the old one.
      copy_inputs(node, plan_stack);
      // Moving from the back reverses the order: for [e0, e1], e1 is pushed first and e0 is popped
      // first.
      while (!scratch.empty()) {
        expr_stack.push_back(scratch.back().node());
        scratch.pop_back();
      }
      // 3. Expressions top-down; leaves are never offered.
      while (!expr_stack.empty()) {
        const Node e = expr_stack.back();
        expr_stack.pop_back();
        if (expr_arena.get(e).is_leaf()) continue;
        for (auto& rule : rules) {
          uint64_t repeats = 0;
          while (true) {
            VEXIL_ASSIGN_OR_RETURN(std::optional<ExprNode> repl,
                                   rule->rewrite_expr(expr_arena, e, ir_arena, p));
            if (!repl) break;
            expr_arena.replace(e, std::move(*repl));
            changed = true;
            note_repeat(repeats);
          }
        }
        // Fetches the slot again because a rule may have replaced it; the new node's inputs are
        // the ones to visit.
        expr_node_collect_inputs(expr_arena.get(e), expr_stack);
      }
    }
  }
  // Rewrites go into the visited slots, so the root's index still names the plan's top.
  return root;
}

}  // namespace vexil::plan
