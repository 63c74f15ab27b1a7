/// The join collapsing pass.
#include "vexil-plan/plans/optimizer/collapse_joins.h"

#include <memory>
#include <utility>
#include <vector>

#include "vexil-error/panic.h"
#include "vexil-plan/plans/aexpr/expr_inputs.h"
#include "vexil-plan/plans/aexpr/expr_ir_ops.h"
#include "vexil-plan/plans/ir/inputs.h"

namespace vexil::plan {

namespace {

// On a match, `out` is a view into `name`, so it lives no longer than that text; without a match
// `out` is left untouched.
bool strip_suffix(std::string_view name, std::string_view suffix, std::string_view& out) {
  if (!name.ends_with(suffix)) return false;
  out = name.substr(0, name.size() - suffix.size());
  return true;
}

Node push_and_node(Node left, Node right, NodeArena<ExprNode>& arena) {
  return arena.add(ExprNode{an::BinaryOp{left, Operator::And, right}});
}

// And is absent because collapse_one has already split conjunctions when it asks. For an operator
// that gives false, the conjunct stays a filter and its input sides are not looked up.
bool is_comparison_or_logic(Operator op) {
  switch (op) {
    case Operator::Eq:
    case Operator::EqValidity:
    case Operator::NotEq:
    case Operator::NotEqValidity:
    case Operator::Lt:
    case Operator::LtEq:
    case Operator::Gt:
    case Operator::GtEq:
    case Operator::Or:
    case Operator::Xor: return true;
    default: return false;
  }
}

// Turns the conjuncts of the filters in `chain` into join keys where possible and keeps the rest
// as a predicate. `join_node` must be a cross join, and `chain` must be non-empty with the topmost
// filter first. With left columns a, b, right columns b, c and suffix "_right", the filter a ==
// b_right AND c > 1 becomes an inner join on a = b under a filter c > 1.
void collapse_one(Node join_node, const std::vector<std::pair<Node, Node>>& chain, NodeArena<IR>& ir_arena,
                  NodeArena<ExprNode>& ex) {
  const auto& cross = *ir_arena.get(join_node).get_if<ir::Join>();
  const NameStr suffix = ops::join_suffix(cross.options->args);
  Result<SchemaRef> ls = ir_output_schema(cross.input_left, ir_arena);
  Result<SchemaRef> rs = ir_output_schema(cross.input_right, ir_arena);
  if (!ls || !rs) panic("a join input has an output schema");
  const Schema& left = **ls;
  const Schema& right = **rs;
  std::vector<ExprIR> left_on, right_on;
  std::vector<Node> remaining;
  for (const auto& [filter, pred] : chain) {
    std::vector<Node> stack{pred};
    while (!stack.empty()) {
      Node n = stack.back();
      stack.pop_back();
      // Descends the left operands and stacks the right ones, so (x AND y) AND z yields x, y, z in
      // that order.
      while (const auto* b = ex.get(n).get_if<an::BinaryOp>()) {
        if (b->op != Operator::And) break;
        stack.push_back(b->right);
        n = b->left;
      }
      const auto* b = ex.get(n).get_if<an::BinaryOp>();
      if (b != nullptr && is_comparison_or_logic(b->op)) {
        const InputSide l = expr_input_side(b->left, ex, left, right, suffix.view());
        const InputSide r = expr_input_side(b->right, ex, left, right, suffix.view());
        // A key needs one operand purely from each input, in either order. A comparison with a
        // literal, or an operand that reads both inputs, stays in `remaining`.
        if (b->op == Operator::Eq && ((l == InputSide::Left && r == InputSide::Right) ||
                                      (l == InputSide::Right && r == InputSide::Left))) {
          const Node lk = l == InputSide::Left ? b->left : b->right;
          const Node rk = l == InputSide::Left ? b->right : b->left;
          left_on.push_back(expr_ir_from_node(lk, ex));
          right_on.push_back(expr_ir_from_node(rk, ex));
          continue;
        }
      }
      remaining.push_back(n);
    }
  }
  // Right keys read the right input's own names, not the suffixed output names.
  if (!left_on.empty()) {
    // This must wait until the conjuncts are classified: expr_input_side expects the names of the
    // joined output, where a bare b present in both inputs means the left one.
    for (ExprIR& k : right_on) {
      const ExprOutputName& name = k.output_name_inner();
      std::string_view base;
      if (name.kind == ExprOutputName::Kind::ColumnLhs && strip_suffix(name.name.view(), suffix.view(), base) &&
          !right.contains(name.name.view())) {
        const Node col = ex.add(ExprNode{an::Column{NameStr(base)}});
        k = ExprIR(col, ExprOutputName::column_lhs(NameStr(base)));
      }
      NodeStack walk;
      walk.push_back(k.node());
      while (!walk.empty()) {
        const Node n = walk.back();
        walk.pop_back();
        if (auto* c = std::get_if<an::Column>(&ex.get_mut(n).v)) {
          // A right column whose own name already ends in the suffix keeps it.
          if (strip_suffix(c->name.view(), suffix.view(), base) && !right.contains(c->name.view()))
            c->name = NameStr(base);
        }
        expr_node_push_inputs(ex.get(n), walk);
      }
    }
  }
  std::optional<Node> combined;
  for (Node n : remaining) combined = combined ? push_and_node(*combined, n, ex) : n;

  auto options = std::make_shared<JoinOptions>(*cross.options);
  if (auto* c = dynamic_cast<const CrossJoinOptions*>(options->options.get()))
    options->options = std::make_shared<const CrossJoinOptions>(clone_expr_ir(c->predicate));
  // The new join reuses the cross join's schema, which has the key columns of both inputs, so the
  // keys must not be merged into one column.
  options->args.coalesce = ops::KeyMergeRule::KeepColumns;
  options->args.how = left_on.empty() ? ops::JoinKind::Cross : ops::JoinKind::Inner;
  // Without keys or a required row order, the join itself takes the predicate; the reset stops it
  // from being applied again as a filter above.
  if (left_on.empty() && combined && options->args.maintain_order == ops::JoinOrder::None) {
    options->options = std::make_shared<const CrossJoinOptions>(expr_ir_from_node(*combined, ex));
    combined.reset();
  }
  Node last = ir_arena.add(IR{ir::Join{cross.input_left, cross.input_right, cross.schema, std::move(left_on),
                                       std::move(right_on), std::move(options)}});
  if (combined) last = ir_arena.add(IR{ir::Filter{last, expr_ir_from_node(*combined, ex)}});
  // The topmost filter's slot receives the new plan, so parents that refer to that node need no
  // update.
  ir_arena.swap(chain.front().first, last);
}

}  // namespace

// Collects the inputs that the columns under `node` come from as bits: 1 for left, 2 for right, 3
// for both, 0 when no column is read. Panics on a column found in neither schema.
InputSide expr_input_side(Node node, const NodeArena<ExprNode>& arena, const Schema& left, const Schema& right,
                          std::string_view suffix) {
  uint8_t side = 0;
  NodeStack stack;
  stack.push_back(node);
  while (!stack.empty()) {
    const ExprNode& e = arena.get(stack.back());
    stack.pop_back();
    if (const auto* c = e.get_if<an::Column>()) {
      const std::string_view n = c->name.view();
      std::string_view base;
      if (strip_suffix(n, suffix, base) && (right.contains(n) || right.contains(base))) {
        // A name found in both inputs without the suffix falls through to the left test, since the
        // join output gives the suffix to the right one.
        side |= 2;
      } else if (left.contains(n)) {
        side |= 1;
      } else if (right.contains(n)) {
        side |= 2;
      } else {
        panic("internal error: entered unreachable code: Invalid filter column should have been filtered before");
      }
    }
    expr_node_push_inputs(e, stack);
  }
  return static_cast<InputSide>(side);
}

// Walks the plan from the root down, gathering directly stacked filters in `chain` until a cross
// join uses them or another node discards them.
void collapse_joins(Node root, NodeArena<IR>& ir_arena, NodeArena<ExprNode>& expr_arena) {
  std::vector<std::pair<Node, Node>> chain;
  std::vector<Node> stack{root};
  while (!stack.empty()) {
    const Node n = stack.back();
    stack.pop_back();
    const IR& node = ir_arena.get(n);
    // The inputs are stacked before the rewrite, which keeps the same input nodes, so the walk
    // continues correctly below a collapsed join.
    copy_inputs(node, stack);
    if (const auto* f = node.get_if<ir::Filter>()) {
      chain.emplace_back(n, f->predicate.node());
    } else if (const auto* j = node.get_if<ir::Join>(); j != nullptr && j->options->args.how == ops::JoinKind::Cross) {
      if (!chain.empty()) collapse_one(n, chain, ir_arena, expr_arena);
      // Clearing here keeps filters above the join from being applied to joins further down in its
      // inputs.
      chain.clear();
    } else {
      chain.clear();
    }
  }
}

}  // namespace vexil::plan
