/// Plan utilities shared by the optimizer and the plan display.
#include "vexil-plan/plans/utils/plan_utils.h"

#include "vexil-error/panic.h"
#include "vexil-plan/plans/aexpr/format.h"
#include "vexil-plan/plans/aexpr/properties.h"

namespace vexil::plan {

std::optional<NameStr> predicate_must_stay_local(Node pred, const NameStr& key,
                                                 const NodeArena<ExprNode>& arena, NodeStack& stack,
                                                 const PredicateLocality& ctx) {
  // Nodes left over from an earlier use would otherwise be walked as part of this predicate.
  stack.clear();
  stack.push_back(pred);
  bool local = false;
  while (!stack.empty() && !local) {
    const ExprNode& e = arena.get(stack.back());
    stack.pop_back();
    if (const auto* c = e.get_if<an::Column>()) {
      // Once a window is seen, only the partition keys decide: a column outside them pins the
      // predicate, and the computed columns are not consulted.
      if (ctx.window_seen) {
        local = !ctx.partition_keys.contains(c->name.view());
      } else {
        local = !ctx.computed.empty() && ctx.computed.contains(c->name.view());
      }
      continue;
    }
    if (const auto* f = e.get_if<an::Function>(); f && is_strict_list_get(f->function)) {
      local = true;
      continue;
    }
    // The step gets the stack so that the walk can go on into the inputs of `e`; a false result
    // ends the loop with the predicate pinned.
    local = !elementwise_step(e, stack);
  }
  // An early stop can leave nodes pending, and callers are promised an empty stack.
  stack.clear();
  if (local) return key;
  return std::nullopt;
}

bool is_strict_list_get(const FunctionKind& kind) {
  return kind.is_list(FunctionKind::List::Get) && kind.flag == 0;
}

std::string_view keep_rule_display(KeepRule rule) {
  switch (rule) {
    case KeepRule::First: return "First";
    case KeepRule::Last: return "Last";
    case KeepRule::None: return "None";
    case KeepRule::Any: return "Any";
  }
  // The switch has no default, so a value outside the four rules falls through to this stop.
  VEXIL_UNREACHABLE();
}

bool format_expr_node_entry(const NodeArena<ExprNode>& arena, Node node, TextSink& sink) {
  return format_expr_node(ExprOutputName::none(), arena, node, sink);
}

}  // namespace vexil::plan
