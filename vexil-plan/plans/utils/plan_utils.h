/// Small plan-layer pieces the optimizer and the plan display share: the predicate locality test,
/// display names of plan options, and the display entry points of expressions.
#pragma once

#include <optional>
#include <string_view>

#include "vexil-plan/dsl/plan_options.h"
#include "vexil-plan/plans/aexpr/expr_inputs.h"
#include "vexil-plan/plans/aexpr/expr_node.h"
#include "vexil-plan/utils/name_set.h"
#include "vexil-plan/utils/text_sink.h"

namespace vexil::plan {

/// What a projection tells about where a predicate may go: whether it holds windows, the columns
/// every window is partitioned by, and the columns it computes.
struct PredicateLocality {
  bool window_seen = false;
  const NameSet& partition_keys;
  const NameSet& computed;
};

/// Returns a copy of `key` when the predicate at `pred` must stay above the projection (a node that
/// is not element-wise, a strict list get, a column outside every window partition, or a column the
/// projection computes); absent when it may move below. `stack` is empty before and after.
std::optional<NameStr> predicate_must_stay_local(Node pred, const NameStr& key,
                                                 const NodeArena<ExprNode>& arena, NodeStack& stack,
                                                 const PredicateLocality& ctx);

/// Returns true for the list "get" that fails on an index outside a list (rather than yielding
/// null); such a call must never see rows a filter would remove.
bool is_strict_list_get(const FunctionKind& kind);

/// Returns the display name of a keep rule ("First", "Last", "None", "Any").
std::string_view keep_rule_display(KeepRule rule);

/// Writes the display text of the expression at `node` (the expression display's entry point).
bool format_expr_node_entry(const NodeArena<ExprNode>& arena, Node node, TextSink& sink);

}  // namespace vexil::plan
