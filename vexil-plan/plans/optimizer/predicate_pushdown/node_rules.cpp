/// Predicate pushdown through group-bys, distinct steps, plan functions and renames.
#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include "vexil-error/macros.h"
#include "vexil-error/panic.h"
#include "vexil-plan/plans/aexpr/expr_ir_ops.h"
#include "vexil-plan/plans/conversion/expr_expansion.h"
#include "vexil-plan/plans/conversion/lower_expr.h"
#include "vexil-plan/plans/functions/plan_function.h"
#include "vexil-plan/plans/optimizer/predicate_pushdown/node_rules_internal.h"
#include "vexil-plan/plans/optimizer/to_expr.h"

namespace vexil::plan::detail {
namespace {

using NameSet = absl::flat_hash_set<NameStr, SeededHash, TextEq>;

// Walks the whole tree with an explicit stack. Len reads no column, so any_leaf_column cannot
// reveal it and it needs this search of its own.
bool contains_len(Node node, const NodeArena<ExprNode>& ex) {
  NodeStack stack{node};
  while (!stack.empty()) {
    const ExprNode& e = ex.get(stack.back());
    stack.pop_back();
    if (e.kind() == ExprNodeKind::Len) return true;
    expr_node_push_inputs(e, stack);
  }
  return false;
}

// The kept predicates form the outermost Filter, over whatever the input rule put above the node.
Result<IR> push_unchecked_keeping(PredicatePass& pass, IR node, PredicateMap map,
                                  std::vector<ExprIR> kept, NodeArena<IR>& ir,
                                  NodeArena<ExprNode>& ex) {
  VEXIL_ASSIGN_OR_RETURN(IR out,
                         push_predicates_unchecked(pass, std::move(node), std::move(map), ir, ex));
  return apply_local_predicates(std::move(out), std::move(kept), ir, ex);
}

}  // namespace

// Splits the pending predicates in two: those that depend on nothing but plain group keys go into
// the input, the rest are combined in a Filter above the group-by. Removing the input rows of a
// key value removes exactly that value's group, which is why such a predicate gives the same
// result below.
Result<IR> push_predicates_through_group_by(PredicatePass& pass, ir::GroupBy g, PredicateMap map,
                                            NodeArena<IR>& ir, NodeArena<ExprNode>& ex) {
  // A slice picks among finished groups: if a predicate removed groups before it, others would
  // move into the free places. So with a slice, or with `apply` set, the predicates stay above.
  if (g.apply != nullptr || (g.options && g.options->slice.has_value())) {
    return restart_predicates_below(pass, IR{std::move(g)}, std::move(map), ir, ex);
  }
  // Only keys that are plain columns of their own name mean the same below: a key `a + 1` is
  // named "a" too, and a predicate on it below would filter the input column instead.
  NameSet plain_keys;
  plain_keys.reserve(g.keys.size());
  for (const ExprIR& k : g.keys) {
    const auto* c = ex.get(k.node()).get_if<an::Column>();
    // The kind test comes first, so output_name() is called here just for keys that have a name.
    // For the column `a` renamed to "b" the two names differ, and the key is left out.
    if (c != nullptr && k.output_name_inner().kind != ExprOutputName::Kind::None &&
        c->name == k.output_name()) {
      plain_keys.insert(c->name);
    }
  }
  PredicateMap to_input = predicate_map_with_room(map.size());
  std::vector<ExprIR> kept;
  kept.reserve(map.size());
  for (auto& [key, pred] : map) {
    // `len() > 2` counts groups above the node but rows below it, so a predicate with Len stays
    // even if its columns are all plain keys. A predicate with neither Len nor columns passes.
    const bool pushable =
        !contains_len(pred.node(), ex) && !any_leaf_column(pred.node(), ex, [&](const NameStr& n) {
          return !plain_keys.contains(n.view());
        });
    if (pushable) {
      to_input.insert_or_assign(key, std::move(pred));
    } else {
      kept.push_back(std::move(pred));
    }
  }
  map.clear();
  // The input is rewritten in its own arena slot, so the index held by g is still right when g is
  // moved into the result.
  VEXIL_TRY(push_into_input(pass, ir, g.input, std::move(to_input), ex));
  return apply_local_predicates(IR{std::move(g)}, std::move(kept), ir, ex);
}

Result<IR> push_predicates_through_distinct(PredicatePass& pass, ir::Distinct d, PredicateMap map,
                                            NodeArena<IR>& ir, NodeArena<ExprNode>& ex) {
  // A row limit is taken before the predicate could apply.
  if (d.options.slice.has_value())
    return restart_predicates_below(pass, IR{std::move(d)}, std::move(map), ir, ex);
  std::vector<ExprIR> kept;
  // Any leaves open which duplicate survives, so an element-wise predicate may pass even if it
  // reads columns outside the subset and thereby influences the choice.
  if (d.options.keep_strategy == KeepRule::Any) {
    kept = move_non_elementwise_predicates(ex, map);
  } else if (d.options.subset != nullptr) {
    // Suppose the first row per k is kept, with rows (k=1, v=1) and (k=1, v=9) and the predicate
    // `v > 5`. Above, the first row is picked and then dropped; below, the second row survives. So
    // a predicate reading a column outside the subset stays. Without a subset nothing is held back
    // by name.
    NameSet subset(d.options.subset->begin(), d.options.subset->end());
    kept = move_predicates_by_name(ex, map,
                                   [&](const NameStr& n) { return !subset.contains(n.view()); });
  }
  VEXIL_TRY(push_into_input(pass, ir, d.input, std::move(map), ex));
  return apply_local_predicates(IR{std::move(d)}, std::move(kept), ir, ex);
}

Result<IR> push_predicates_through_map_function(PredicatePass& pass, ir::MapFunction m,
                                                PredicateMap map, NodeArena<IR>& ir,
                                                NodeArena<ExprNode>& ex) {
  const PlanFunction& f = *m.function;
  switch (f.kind()) {
    // A row index depends on the rows that arrive: for a = 5, 1, 7 and `a > 4` the remaining
    // indices are 0 and 2 with the predicate above, but 0 and 1 with it below.
    case PlanFunctionKind::RowIndex:
    case PlanFunctionKind::FastCount:
      return restart_predicates_below(pass, IR{std::move(m)}, std::move(map), ir, ex);
    case PlanFunctionKind::Unnest:
    case PlanFunctionKind::Explode: {
      const auto& columns = f.kind() == PlanFunctionKind::Unnest ? f.get_if<pf::Unnest>()->columns
                                                                 : f.get_if<pf::Explode>()->columns;
      // These columns hold different values above and below the node, so predicates reading them
      // stay. A field that Unnest creates is not in this set; push_predicates_unchecked holds its
      // predicates back when the input schema lacks the name.
      NameSet names;
      if (columns != nullptr) names.insert(columns->begin(), columns->end());
      std::vector<ExprIR> kept = move_predicates_by_name(
          ex, map, [&](const NameStr& n) { return names.contains(n.view()); });
      return push_unchecked_keeping(pass, IR{std::move(m)}, std::move(map), std::move(kept), ir,
                                    ex);
    }
    case PlanFunctionKind::Rechunk:
      return push_predicates_unchecked(pass, IR{std::move(m)}, std::move(map), ir, ex);
    case PlanFunctionKind::Rename: {
      const auto& r = *f.get_if<pf::Rename>();
      const std::span<const NameStr> existing =
          r.existing ? std::span<const NameStr>(*r.existing) : std::span<const NameStr>();
      const std::span<const NameStr> new_names =
          r.new_names ? std::span<const NameStr>(*r.new_names) : std::span<const NameStr>();
      // The spans point into the function that m holds, so they are used before m is moved into
      // the result.
      VEXIL_ASSIGN_OR_RETURN(std::vector<ExprIR> kept,
                             push_through_rename(map, ex, existing, new_names));
      return push_unchecked_keeping(pass, IR{std::move(m)}, std::move(map), std::move(kept), ir,
                                    ex);
    }
    case PlanFunctionKind::Opaque:
      if (f.get_if<pf::Opaque>()->predicate_pushdown) {
        return push_predicates_unchecked(pass, IR{std::move(m)}, std::move(map), ir, ex);
      }
      return restart_predicates_below(pass, IR{std::move(m)}, std::move(map), ir, ex);
    case PlanFunctionKind::Pipeline:
      panic("not implemented");
  }
  VEXIL_UNREACHABLE();
}

Result<std::vector<ExprIR>> push_through_rename(PredicateMap& map, NodeArena<ExprNode>& ex,
                                                std::span<const NameStr> existing,
                                                std::span<const NameStr> new_names) {
  std::vector<ExprIR> kept;
  if (map.empty()) return kept;
  // All pairs at once: a name above is renamed from its existing name below. Renaming pair by
  // pair would carry a predicate through two renames (b -> c, then a -> b).
  const size_t n = std::min(existing.size(), new_names.size());
  absl::flat_hash_map<NameStr, NameStr> below;
  NameSet renamed_away;
  for (size_t i = 0; i < n; ++i) {
    below.insert_or_assign(new_names[i], existing[i]);
    renamed_away.insert(existing[i]);
  }
  // A name that is also a new name can still be read above. This needs a loop of its own: for a ->
  // b, b -> c a single loop would erase b before the second pair inserts it. Here renamed_away
  // ends as {a}; for the swap a -> b, b -> a it ends empty.
  for (size_t i = 0; i < n; ++i) renamed_away.erase(new_names[i].view());

  std::vector<NameStr> keys;
  keys.reserve(map.size());
  for (const auto& [key, pred] : map) keys.push_back(key);
  PredicateMap rewritten = predicate_map_with_room(map.size());
  for (const NameStr& key : keys) {
    auto it = map.find(key);
    ExprIR pred = std::move(it->second);
    map.erase(it);
    bool reads_renamed = false;
    // A name that the rename takes away cannot be read above it: such a predicate stays there.
    const bool reads_removed = any_leaf_column(pred.node(), ex, [&](const NameStr& name) {
      // The walk stops at the first name that is gone, so reads_renamed may be incomplete then; it
      // is not consulted for a predicate that stays.
      reads_renamed = reads_renamed || below.contains(name);
      return renamed_away.contains(name.view());
    });
    if (reads_removed) {
      kept.push_back(std::move(pred));
      continue;
    }
    if (reads_renamed) {
      Expr e = remap_column_refs(expr_node_to_expr(pred.node(), ex), below);
      VEXIL_ASSIGN_OR_RETURN(Node lowered, lower_expr_to_node(std::move(e), ex));
      expr_ir_set_node(pred, lowered);
    }
    // The predicate may read other names now, so its key is computed afresh: with a -> b, `b > 1`
    // was filed under b and goes back as `a > 1` under a.
    add_predicate(rewritten, pred, ex);
  }
  map = std::move(rewritten);
  return kept;
}

}  // namespace vexil::plan::detail
