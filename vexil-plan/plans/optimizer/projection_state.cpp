/// Projection-pushdown bookkeeping.
#include "vexil-plan/plans/optimizer/projection_state.h"

#include <algorithm>
#include <utility>

#include "vexil-error/panic.h"
#include "vexil-plan/plans/aexpr/expr_inputs.h"

namespace vexil::plan {

// Gathers the columns a plan edge needs and divides or types them for its input. Collecting walks
// an expression with an explicit stack and lets the name set decide whether a leaf is new, so list
// and set stay in step. The resulting list is later split by an input's schema or turned into a
// scan's output schema.
void want_expr_columns(Node expr, ProjectionState& state, const NodeArena<ExprNode>& arena) {
  NodeStack stack{expr};
  while (!stack.empty()) {
    const Node n = stack.back();
    stack.pop_back();
    const ExprNode& e = arena.get(n);
    if (const auto* c = e.get_if<an::Column>()) {
      if (state.needed_names.insert(c->name).second) state.needed_columns.push_back(n);
      continue;
    }
    expr_node_push_inputs(e, stack);
  }
}

void want_column_name(std::string_view name, ProjectionState& state, NodeArena<ExprNode>& arena) {
  // An empty list stands for every column, so adding one name to it would narrow the request to
  // that name alone.
  if (state.needed_columns.empty() || state.needed_names.contains(name)) return;
  state.needed_names.insert(NameStr(name));
  state.needed_columns.push_back(arena.add(ExprNode{an::Column{NameStr(name)}}));
}

WantedSplit split_wanted_by_schema(std::span<const Node> needed, const Schema& schema,
                                   const NodeArena<ExprNode>& arena, bool adds_columns) {
  WantedSplit out;
  // Needed [b, a] over schema {a, b} leaves `pushed` empty, which reads below as every column.
  // With `adds_columns` equal lengths prove nothing, since a needed name may be missing from the
  // input.
  if (!adds_columns && needed.size() == schema.len()) {
    out.local.assign(needed.begin(), needed.end());
    return out;
  }
  for (Node n : needed) {
    const NameStr& name = column_node_name(n, arena);
    if (schema.contains(name.view())) {
      out.pushed.push_back(n);
      out.pushed_names.insert(name);
    } else {
      out.local.push_back(n);
    }
  }
  return out;
}

Result<SchemaRef> scan_schema_for_wanted(std::span<const Node> needed,
                                         const NodeArena<ExprNode>& arena,
                                         const Schema& scan_schema, bool sorted) {
  std::vector<std::pair<size_t, const NameStr*>> picked;
  picked.reserve(needed.size());
  for (Node n : needed) {
    const NameStr& name = column_node_name(n, arena);
    auto pos = scan_schema.index_of(name.view());
    if (!pos) return EngineError::schema_field_not_found("{}", name.view());
    picked.emplace_back(*pos, &name);
  }
  if (sorted) {
    // For scan schema {a, b, c} and needed [c, a], sorting by position gives {a, c}; unsorted it
    // stays {c, a}.
    std::stable_sort(picked.begin(), picked.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
  }
  auto out = std::make_shared<Schema>(picked.size());
  for (const auto& [pos, name] : picked) out->insert(*name, scan_schema.get_at_index(pos)->value);
  return SchemaRef(std::move(out));
}

}  // namespace vexil::plan
