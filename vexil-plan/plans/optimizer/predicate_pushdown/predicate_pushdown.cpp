/// Predicate pushdown: the recursion, the per-kind strategies and the Filter rule.
#include "vexil-plan/plans/optimizer/predicate_pushdown/predicate_pushdown.h"

#include "vexil-error/macros.h"
#include "vexil-error/panic.h"
#include "vexil-plan/plans/aexpr/expr_inputs.h"
#include "vexil-plan/plans/aexpr/expr_ir_ops.h"
#include "vexil-plan/plans/aexpr/output_names.h"
#include "vexil-plan/plans/conversion/expr_expansion.h"
#include "vexil-plan/plans/conversion/lower_expr.h"
#include "vexil-plan/plans/ir/inputs.h"
#include "vexil-plan/plans/optimizer/predicate_pushdown/eligibility.h"
#include "vexil-plan/plans/optimizer/predicate_pushdown/node_rules_internal.h"
#include "vexil-plan/plans/optimizer/predicate_pushdown/scan_rules_internal.h"
#include "vexil-plan/plans/optimizer/to_expr.h"
#include "vexil-utils/stack_guard.h"

namespace vexil::plan {
namespace {

// Bundles the references the rules pass along. It owns nothing, so it must not outlive the pass
// and the two arenas.
struct Ctx {
  PredicatePass& pass;
  NodeArena<IR>& ir;
  NodeArena<ExprNode>& ex;
};

// Leaves `map` empty and reusable. The result follows the iteration order of the hash map, so
// callers cannot count on a particular order.
std::vector<ExprIR> drain(PredicateMap& map) {
  std::vector<ExprIR> out;
  out.reserve(map.size());
  for (auto& [key, pred] : map) out.push_back(std::move(pred));
  map.clear();
  return out;
}

// A predicate without columns fits every schema, since it has no leaf that could fail the test.
bool all_leaves_in_schema(Node pred, const Schema& schema, const NodeArena<ExprNode>& ex) {
  return !any_leaf_column(pred, ex, [&](const NameStr& n) { return !schema.contains(n.view()); });
}

// Every pending predicate stays above the node; its inputs are still optimised with empty maps.
Result<IR> restart_below(IR node, PredicateMap map, Ctx& c) {
  // Expressions and input indices are read before the recursion and put back into the node after
  // it. push_into_input refills the same slots, so the indices remain valid.
  std::vector<ExprIR> exprs = get_exprs(node);
  std::vector<Node> inputs = get_inputs(node);
  for (Node in : inputs) {
    VEXIL_TRY(push_into_input(c.pass, c.ir, in, predicate_map_with_room(map.size()), c.ex));
  }
  IR rebuilt = with_exprs_and_input(node, std::move(exprs), std::move(inputs));
  return apply_local_predicates(std::move(rebuilt), drain(map), c.ir, c.ex);
}

// Stops at the node without visiting its input.
IR apply_all_here(IR node, PredicateMap map, Ctx& c) {
  // Used for a Cache while block_at_cache is set. Unlike restart_below, it leaves the subtree
  // below the node out of this walk.
  return apply_local_predicates(std::move(node), drain(map), c.ir, c.ex);
}

// Predicates that name an alias of the node are rewritten to the column it renames.
Status rename_alias_predicates(PredicateMap& map, const AliasSources& aliases, Ctx& c) {
  absl::flat_hash_map<NameStr, NameStr> renames(aliases.begin(), aliases.end());
  for (auto& [key, pred] : map) {
    const bool names_alias = any_leaf_column(
        pred.node(), c.ex, [&](const NameStr& n) { return aliases.contains(n.view()); });
    if (!names_alias) continue;
    // For a projection that renames a to b, `aliases` holds b -> a and `b > 1` becomes `a > 1`,
    // which the input can evaluate. The change is made on a separate Expr that is lowered again,
    // not on the nodes already in the arena.
    Expr renamed = remap_column_refs(expr_node_to_expr(pred.node(), c.ex), renames);
    VEXIL_ASSIGN_OR_RETURN(Node lowered, lower_expr_to_node(std::move(renamed), c.ex));
    expr_ir_set_node(pred, lowered);
  }
  return {};
}

// Nodes that compute or order by expressions: one input (ExtContext: contexts first, never
// visited), predicates judged against the node's expressions.
Result<IR> push_through_checked(IR node, PredicateMap map, Ctx& c) {
  std::vector<ExprIR> exprs = get_exprs(node);
  std::vector<Node> inputs = get_inputs(node);
  // The predicates go into inputs.back(), which for ExtContext is the main input after its
  // contexts. For another kind a second input would be skipped unnoticed, so that case panics.
  if (inputs.size() > 1 && node.kind() != IRKind::ExtContext) {
    panic("assertion failed: matches!(lp, IR::ExtContext { .. })");
  }
  PushJudgement j = judge_pushdown(exprs, {}, map, c.ex, c.pass.node_scratch);
  std::vector<ExprIR> kept;
  switch (j.verdict.kind) {
    case PushVerdict::Kind::PushAll:
      break;
    case PushVerdict::Kind::KeepListed:
      kept.reserve(j.verdict.keys.size());
      // Listed entries leave the map before aliases are renamed below. They are evaluated above
      // the node and must go on using its output names.
      for (const NameStr& k : j.verdict.keys) {
        auto it = map.find(k.view());
        VEXIL_ASSERT(it != map.end(), "a listed predicate key is in the map");
        kept.push_back(std::move(it->second));
        map.erase(it);
      }
      break;
    case PushVerdict::Kind::KeepAll:
      // Nothing has been taken out of the map at this point, so restart_below receives the full
      // set.
      return restart_below(std::move(node), std::move(map), c);
  }
  if (!j.alias_sources.empty() && !map.empty()) {
    VEXIL_TRY(rename_alias_predicates(map, j.alias_sources, c));
  }
  VEXIL_TRY(push_into_input(c.pass, c.ir, inputs.back(), std::move(map), c.ex));
  IR rebuilt = with_exprs_and_input(node, std::move(exprs), std::move(inputs));
  return apply_local_predicates(std::move(rebuilt), std::move(kept), c.ir, c.ex);
}

// Nodes with any number of inputs that do not change columns: a predicate goes into every input
// whose schema has all its columns and is held back once for every input it does not fit.
Result<IR> push_through_unchecked(IR node, PredicateMap map, Ctx& c) {
  std::vector<ExprIR> exprs = get_exprs(node);
  std::vector<Node> inputs = get_inputs(node);
  std::vector<ExprIR> kept;
  kept.reserve(map.size());
  for (Node in : inputs) {
    // The schema is read before push_into_input takes this input out of the arena.
    VEXIL_ASSIGN_OR_RETURN(SchemaRef schema, ir_output_schema(in, c.ir));
    PredicateMap sub = predicate_map_with_room(map.size());
    for (const auto& [key, pred] : map) {
      if (all_leaves_in_schema(pred.node(), *schema, c.ex)) {
        add_predicate(sub, pred, c.ex);
      } else {
        // For inputs with the columns {a}, {a, b} and {a}, the predicate `b > 1` enters the second
        // and is kept twice. The repeat does no harm in a conjunction, and filtering again above
        // does not change the rows that were already filtered below.
        kept.push_back(pred);
      }
    }
    VEXIL_TRY(push_into_input(c.pass, c.ir, in, std::move(sub), c.ex));
  }
  IR rebuilt = with_exprs_and_input(node, std::move(exprs), std::move(inputs));
  return apply_local_predicates(std::move(rebuilt), std::move(kept), c.ir, c.ex);
}

// A chain of Filters collects its predicates in one map on the way down; the Filter node itself
// is replaced by its rewritten input.
Result<IR> filter_rule(ir::Filter f, PredicateMap map, Ctx& c) {
  // A fresh key keeps the Filter's own predicate apart from the pending ones while they are
  // judged. Under its column key, insert_or_assign could overwrite a pending predicate on the same
  // columns.
  NameStr own_key = fresh_predicate_key(map);
  map.insert_or_assign(own_key, f.predicate);
  const ExprIR own[] = {f.predicate};
  PushJudgement j = judge_pushdown({}, own, map, c.ex, c.pass.node_scratch);
  std::vector<ExprIR> kept;
  switch (j.verdict.kind) {
    case PushVerdict::Kind::PushAll:
      break;
    case PushVerdict::Kind::KeepListed:
      for (const NameStr& k : j.verdict.keys) {
        auto it = map.find(k.view());
        VEXIL_ASSERT(it != map.end(), "a listed predicate key is in the map");
        kept.push_back(std::move(it->second));
        map.erase(it);
      }
      break;
    case PushVerdict::Kind::KeepAll:
      // The pending predicates join the Filter's own one above the input, and the walk goes on
      // below with an empty map.
      kept = drain(map);
      break;
  }
  // The own predicate may just have been held back, hence the lookup. Otherwise it is filed again
  // under its column key: an own `a < 5` and a pending `a > 1` become the single entry `a < 5 & a
  // > 1`.
  if (auto it = map.find(own_key.view()); it != map.end()) {
    ExprIR pred = std::move(it->second);
    map.erase(it);
    add_predicate(map, pred, c.ex);
  }
  // The rewritten input is returned in place of the Filter instead of being stored back in its old
  // slot, so push_into_input is not used here.
  IR input = c.ir.take(f.input);
  VEXIL_ASSIGN_OR_RETURN(IR out, push_predicates(c.pass, std::move(input), std::move(map), c.ir, c.ex));
  return apply_local_predicates(std::move(out), std::move(kept), c.ir, c.ex);
}

// Whether every predicate node blocks (left, right) for a join kind.
std::pair<bool, bool> join_side_rule(ops::JoinKind how) {
  switch (how) {
    case ops::JoinKind::Inner: return {false, false};
    // Take a left row k=1 whose only match has v=5, and the predicate `v > 9`. Above the join the
    // row is dropped; pushed into the right input, the predicate would remove the match and the
    // row would come out with a null v. A right join is the mirror image.
    case ops::JoinKind::Left: return {false, true};
    case ops::JoinKind::Right: return {true, false};
    // A full join can fill either side with nulls, so neither may be filtered early.
    // push_through_join sets Cross predicates aside before it asks for this rule.
    case ops::JoinKind::Full:
    case ops::JoinKind::Cross: return {true, true};
  }
  VEXIL_UNREACHABLE();
}

// An equality test naming a join key blocks every side whose schema has one of the compared names.
std::pair<bool, bool> join_side_block(const ExprNode& e, ops::JoinKind how, const absl::flat_hash_set<NameStr>& keys,
                                      const NodeArena<ExprNode>& ex, const Schema& left, const Schema& right) {
  auto [block_left, block_right] = join_side_rule(how);
  if (const auto* b = e.get_if<an::BinaryOp>(); b && (b->op == Operator::Eq || b->op == Operator::NotEq)) {
    // Both operands of the comparison need an output name; a failure here ends in a panic and is
    // not returned as an error.
    Result<NameStr> l = node_output_name(b->left, ex);
    Result<NameStr> r = node_output_name(b->right, ex);
    if (!l || !r) panic("called `Result::unwrap()` on an `Err` value");
    // With the key k, left columns {k, x} and right columns {k, y}, `k == x` names a key and both
    // schemas have k, so both sides are blocked and the predicate stays above the join.
    const bool in_on = keys.contains(*l) || keys.contains(*r);
    block_left = block_left || (in_on && (left.contains(l->view()) || left.contains(r->view())));
    block_right = block_right || (in_on && (right.contains(l->view()) || right.contains(r->view())));
  }
  return {block_left, block_right};
}

// A predicate filters the join output only through columns it reads under their own names: a right column
// keeps its name unless a left column has it (a merged key of a right join excepted).
bool right_names_unchanged(Node pred, const ir::Join& j, const Schema& left, const NodeArena<ExprNode>& ex) {
  // If both inputs have v, the v of the output is the left one, so `v > 1` must not filter the
  // right input. In a coalescing right join the output names of the left keys are let through,
  // because the merged key carries the right side's values.
  const bool right_merge = j.options->args.how == ops::JoinKind::Right && j.options->args.should_coalesce();
  return !any_leaf_column(pred, ex, [&](const NameStr& n) {
    if (!left.contains(n.view())) return false;
    if (!right_merge) return true;
    for (const ExprIR& k : j.left_on)
      if (k.output_name() == n) return false;
    return true;
  });
}

// True when every leaf name of the predicate is the output name of left key i and of right key i.
bool names_are_same_position_keys(Node pred, const ir::Join& j, const NodeArena<ExprNode>& ex) {
  // With left_on [a, b] and right_on [a, c], a predicate on a passes and one on b does not. The
  // lists are read in parallel, so right_on must be at least as long as left_on. A predicate
  // without columns passes.
  return !any_leaf_column(pred, ex, [&](const NameStr& n) {
    for (size_t i = 0; i < j.left_on.size(); ++i)
      if (j.left_on[i].output_name() == n && j.right_on[i].output_name() == n) return false;
    return true;
  });
}

Result<IR> push_through_join(ir::Join j, PredicateMap map, Ctx& c) {
  // Both schemas are read up front, before the inputs are taken out of the arena and rewritten at
  // the end.
  VEXIL_ASSIGN_OR_RETURN(SchemaRef left_schema, ir_output_schema(j.input_left, c.ir));
  VEXIL_ASSIGN_OR_RETURN(SchemaRef right_schema, ir_output_schema(j.input_right, c.ir));
  const ops::JoinKind how = j.options->args.how;
  absl::flat_hash_set<NameStr> key_names;
  // These are the columns inside the key expressions, not the keys' output names: a key `a + 1`
  // adds a.
  for (const auto* side : {&j.left_on, &j.right_on})
    for (const ExprIR& k : *side)
      for (NameStr& n : node_leaf_column_names(k.node(), c.ex)) key_names.insert(std::move(n));
  PredicateMap to_left = predicate_map_with_room(std::min<size_t>(map.size(), 16));
  PredicateMap to_right = predicate_map_with_room(std::min<size_t>(map.size(), 16));
  std::vector<ExprIR> kept;
  kept.reserve(map.size());
  for (ExprIR& pred : drain(map)) {
    if (how == ops::JoinKind::Cross) {
      kept.push_back(std::move(pred));
      continue;
    }
    bool block_left = false, block_right = false;
    NodeStack stack;
    // The whole tree is examined because an equality deep inside it can block a side. The rule of
    // the join kind is applied at each node too, so a full join blocks both sides from the root
    // on.
    stack.push_back(pred.node());
    while (!stack.empty()) {
      const ExprNode& e = c.ex.get(stack.back());
      stack.pop_back();
      auto [bl, br] = join_side_block(e, how, key_names, c.ex, *left_schema, *right_schema);
      block_left = block_left || bl;
      block_right = block_right || br;
      expr_node_push_inputs(e, stack);
    }
    // The left input is tried first; the right one gets its turn when the left is blocked or lacks
    // a column. A predicate that fits neither stays above.
    if (!block_left && all_leaves_in_schema(pred.node(), *left_schema, c.ex)) {
      add_predicate(to_left, pred, c.ex);
      // A filter on a shared key holds for both sides: once `k > 3` has filtered the left input,
      // right rows with k of 3 or less can match nothing and may go early. In a left join no
      // remaining left row loses a match by this.
      if ((how == ops::JoinKind::Inner || how == ops::JoinKind::Left) &&
          names_are_same_position_keys(pred.node(), j, c.ex) &&
          all_leaves_in_schema(pred.node(), *right_schema, c.ex))
        add_predicate(to_right, pred, c.ex);
    } else if (!block_right && all_leaves_in_schema(pred.node(), *right_schema, c.ex) &&
               right_names_unchanged(pred.node(), j, *left_schema, c.ex)) {
      add_predicate(to_right, pred, c.ex);
    } else {
      kept.push_back(std::move(pred));
    }
  }
  // Both inputs are visited even if their maps are empty, so that Filters further down are still
  // pushed.
  VEXIL_TRY(push_into_input(c.pass, c.ir, j.input_left, std::move(to_left), c.ex));
  VEXIL_TRY(push_into_input(c.pass, c.ir, j.input_right, std::move(to_right), c.ex));
  return apply_local_predicates(IR{std::move(j)}, std::move(kept), c.ir, c.ex);
}

Result<IR> dispatch(IR node, PredicateMap map, Ctx& c) {
  // Most cases move the node or its payload into a rule that returns the replacement, so `node`
  // must not be read after the call.
  switch (node.kind()) {
    case IRKind::Filter:
      return filter_rule(std::move(*node.get_if<ir::Filter>()), std::move(map), c);
    case IRKind::Scan:
      return detail::push_predicates_into_scan(c.pass, std::move(*node.get_if<ir::Scan>()),
                                               std::move(map), c.ir, c.ex);
    case IRKind::DataFrameScan:
      return detail::push_predicates_into_df_scan(std::move(*node.get_if<ir::DataFrameScan>()),
                                                  std::move(map), c.ir, c.ex);
    case IRKind::SimpleProjection:
    case IRKind::Select:
    case IRKind::HStack:
    case IRKind::Sort:
    case IRKind::ExtContext:
      return push_through_checked(std::move(node), std::move(map), c);
    case IRKind::Cache:
      if (c.pass.block_at_cache) return apply_all_here(std::move(node), std::move(map), c);
      return push_through_unchecked(std::move(node), std::move(map), c);
    case IRKind::Union:
    case IRKind::Sink:
      return push_through_unchecked(std::move(node), std::move(map), c);
    // Both depend on row positions. For x = 1, 2, 3 and a slice of the first two rows, `x > 2`
    // above gives nothing, while below it would let 3 into the slice. Filtering one input of an
    // HConcat would pair its rows with the wrong neighbours.
    case IRKind::Slice:
    case IRKind::HConcat:
      return restart_below(std::move(node), std::move(map), c);
    case IRKind::Join:
      return push_through_join(std::move(*node.get_if<ir::Join>()), std::move(map), c);
    case IRKind::GroupBy:
      return detail::push_predicates_through_group_by(c.pass, std::move(*node.get_if<ir::GroupBy>()),
                                                      std::move(map), c.ir, c.ex);
    case IRKind::Distinct:
      return detail::push_predicates_through_distinct(c.pass, std::move(*node.get_if<ir::Distinct>()),
                                                      std::move(map), c.ir, c.ex);
    case IRKind::MapFunction:
      return detail::push_predicates_through_map_function(
          c.pass, std::move(*node.get_if<ir::MapFunction>()), std::move(map), c.ir, c.ex);
    case IRKind::Invalid:
      break;
  }
  VEXIL_UNREACHABLE();
}

}  // namespace

namespace detail {

Result<IR> restart_predicates_below(PredicatePass& pass, IR node, PredicateMap map,
                                    NodeArena<IR>& ir_arena, NodeArena<ExprNode>& expr_arena) {
  Ctx c{pass, ir_arena, expr_arena};
  return restart_below(std::move(node), std::move(map), c);
}

Result<IR> push_predicates_unchecked(PredicatePass& pass, IR node, PredicateMap map,
                                     NodeArena<IR>& ir_arena, NodeArena<ExprNode>& expr_arena) {
  Ctx c{pass, ir_arena, expr_arena};
  return push_through_unchecked(std::move(node), std::move(map), c);
}

}  // namespace detail

Result<IR> run_predicate_pushdown(PredicatePass& pass, IR root, NodeArena<IR>& ir_arena,
                                  NodeArena<ExprNode>& expr_arena) {
  return push_predicates(pass, std::move(root), PredicateMap{}, ir_arena, expr_arena);
}

Result<IR> push_predicates(PredicatePass& pass, IR node, PredicateMap map, NodeArena<IR>& ir_arena,
                           NodeArena<ExprNode>& expr_arena) {
  // The recursion goes down one plan node at a time through dispatch, so each level passes through
  // stack_guard, which matters for deep plans.
  return stack_guard([&]() -> Result<IR> {
    Ctx c{pass, ir_arena, expr_arena};
    return dispatch(std::move(node), std::move(map), c);
  });
}

Status push_into_input(PredicatePass& pass, NodeArena<IR>& ir_arena, Node input, PredicateMap map,
                       NodeArena<ExprNode>& expr_arena) {
  // The node is taken out, rewritten and stored under the same index, so parents need no update.
  // On an error the function returns before the replace, so the plan must not be used afterwards.
  IR node = ir_arena.take(input);
  VEXIL_ASSIGN_OR_RETURN(IR out, push_predicates(pass, std::move(node), std::move(map), ir_arena,
                                                 expr_arena));
  ir_arena.replace(input, std::move(out));
  return {};
}

IR apply_local_predicates(IR node, std::vector<ExprIR> kept, NodeArena<IR>& ir_arena,
                          NodeArena<ExprNode>& expr_arena) {
  if (kept.empty()) return node;
  // The conjunction is built left-deep: p, q, r becomes (p & q) & r. With nothing kept, the node
  // has already been returned without a Filter.
  Node acc = kept[0].node();
  for (size_t i = 1; i < kept.size(); ++i) {
    acc = expr_arena.add(ExprNode{an::BinaryOp{acc, Operator::And, kept[i].node()}});
  }
  ExprIR predicate = expr_ir_from_node(acc, expr_arena);
  // The node moves to a new slot and the Filter over it is returned by value. When push_into_input
  // stores that Filter under the node's old index, the parent reads the filtered rows without any
  // change of its own.
  const Node input = ir_arena.add(std::move(node));
  return IR{ir::Filter{input, std::move(predicate)}};
}

}  // namespace vexil::plan
