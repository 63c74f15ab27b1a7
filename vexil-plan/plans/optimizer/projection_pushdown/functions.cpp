/// Projection pushdown through plan functions, and the restart that stops the needed set at a node.
#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include "vexil-error/macros.h"
#include "vexil-error/panic.h"
#include "vexil-plan/plans/functions/plan_function.h"
#include "vexil-plan/plans/ir/builder_ops.h"
#include "vexil-plan/plans/ir/inputs.h"
#include "vexil-plan/plans/optimizer/projection_pushdown/rules_internal.h"

namespace vexil::plan::detail {
namespace {

// An empty needed set means that every column is needed, so this state lifts the demand from above
// while the count of projections passed carries on.
ProjectionState empty_state(uint64_t passed) {
  ProjectionState st;
  st.projections_passed = passed;
  return st;
}

// Panics unless the node is a plain Column. The reference points into the arena node, which is why
// the swap branch of rename_needed_columns copies the name before it adds nodes.
const NameStr& column_name(Node n, const NodeArena<ExprNode>& ex) {
  const auto* c = ex.get(n).get_if<an::Column>();
  if (c == nullptr) panic("internal error: entered unreachable code");
  return c->name;
}

// Plan functions are shared as const, so narrowing the input gives the node its own copy; the copy
// drops its cached schema, which described the output for the wider input.
std::shared_ptr<const PlanFunction> fresh_copy(const PlanFunction& f) {
  auto copy = std::make_shared<const PlanFunction>(f);
  copy->clear_cached_schema();
  return copy;
}

}  // namespace

// Asks each input for all of its columns by passing an empty state, then applies the needed set
// above the node instead. Inputs are rewritten in their own slots, so the indices inside the node
// stay valid.
Result<IR> restart_projections_below(bool& count_only, IR node, const ProjectionState& st,
                                     NodeArena<IR>& ir, NodeArena<ExprNode>& ex) {
  std::vector<Node> inputs;
  copy_inputs(node, inputs);
  for (Node in : inputs) {
    VEXIL_TRY(
        push_projections_into_input(count_only, in, empty_state(st.projections_passed), ir, ex));
  }
  // Nothing was asked for by name, so a projection on top would have nothing to drop.
  if (st.needed_columns.empty()) return node;
  const Node rebuilt = ir.add(std::move(node));
  return finish_with_column_projection(st.needed_columns, rebuilt, ir, ex);
}

// Translates the needed set from the names above the rename to the names below it: with existing
// [a] and new_names [x], a needed x becomes a. Pairs past the end of the shorter list are ignored.
// The column list and the name set must change together, because later rules look names up in the
// set and push the list.
void rename_needed_columns(std::vector<Node>& needed_columns, NameSet& needed_names,
                           NodeArena<ExprNode>& ex, std::span<const NameStr> existing,
                           std::span<const NameStr> new_names, bool swaps_names) {
  const size_t n = std::min(existing.size(), new_names.size());
  // A swap must translate each column once, from the original names. With existing [a, b],
  // new_names [b, a] and both needed, the pairwise loop below would turn b into a and then a into
  // b, leaving only b in the name set; the lookup yields both.
  if (swaps_names) {
    absl::flat_hash_map<NameStr, NameStr> old_of;
    for (size_t i = 0; i < n; ++i) old_of.insert_or_assign(new_names[i], existing[i]);
    NameSet names;
    names.reserve(needed_names.size());
    for (Node& c : needed_columns) {
      const NameStr name = column_name(c, ex);
      auto it = old_of.find(name);
      if (it != old_of.end()) {
        c = ex.add(ExprNode{an::Column{it->second}});
        names.insert(it->second);
      } else {
        names.insert(name);
      }
    }
    needed_names = std::move(names);
    return;
  }
  // Arena indices of the nodes written by this loop, so that a later pair does not translate a
  // column that an earlier pair has already replaced.
  absl::flat_hash_set<size_t> written;
  for (size_t i = 0; i < n; ++i) {
    if (!needed_names.contains(new_names[i].view())) continue;
    needed_names.erase(new_names[i]);
    needed_names.insert(existing[i]);
    for (Node& c : needed_columns) {
      if (written.contains(c.idx) || column_name(c, ex) != new_names[i]) continue;
      c = ex.add(ExprNode{an::Column{existing[i]}});
      written.insert(c.idx);
    }
  }
}

Result<IR> push_projections_through_map_function(bool& count_only, ir::MapFunction m,
                                                 ProjectionState st, NodeArena<IR>& ir,
                                                 NodeArena<ExprNode>& ex) {
  const PlanFunction& f = *m.function;
  switch (f.kind()) {
    case PlanFunctionKind::Rename: {
      const auto& r = *f.get_if<pf::Rename>();
      // Recorded before st is moved into the input; it decides below whether the cached schema has
      // to go.
      const bool narrowed = !st.needed_columns.empty();
      const std::span<const NameStr> existing =
          r.existing ? std::span<const NameStr>(*r.existing) : std::span<const NameStr>();
      const std::span<const NameStr> new_names =
          r.new_names ? std::span<const NameStr>(*r.new_names) : std::span<const NameStr>();
      rename_needed_columns(st.needed_columns, st.needed_names, ex, existing, new_names,
                            r.swapping);
      // Every renamed column the input has stays in it, so the rename finds each name it is
      // given (a name the input lacks is left to the rename, which may allow it).
      if (narrowed) {
        VEXIL_ASSIGN_OR_RETURN(SchemaRef in, ir_output_schema(m.input, ir));
        for (const NameStr& e : existing) {
          if (in->contains(e.view())) want_column_name(e.view(), st, ex);
        }
      }
      VEXIL_TRY(push_projections_into_input(count_only, m.input, std::move(st), ir, ex));
      if (narrowed) m.function = fresh_copy(f);
      return IR{std::move(m)};
    }
    case PlanFunctionKind::Explode: {
      for (const NameStr& c : *f.get_if<pf::Explode>()->columns) want_column_name(c.view(), st, ex);
      VEXIL_TRY(push_projections_into_input(count_only, m.input, std::move(st), ir, ex));
      m.function = fresh_copy(f);
      return IR{std::move(m)};
    }
    case PlanFunctionKind::Opaque:
      // Without this permission the function may read any column, so its input keeps them all;
      // with it, the general path below applies.
      if (!f.get_if<pf::Opaque>()->projection_pushdown) {
        return restart_projections_below(count_only, IR{std::move(m)}, st, ir, ex);
      }
      break;
    case PlanFunctionKind::Pipeline:
      panic("not implemented");
    default:
      break;
  }
  if (st.needed_columns.empty())
    return restart_projections_below(count_only, IR{std::move(m)}, st, ir, ex);
  // Counted before Unnest adds its own columns and before st is moved, so it holds just what the
  // nodes above asked for.
  const size_t arrived = st.needed_columns.size();
  const bool unnest = f.kind() == PlanFunctionKind::Unnest;
  // Unnest reads these columns even when nobody above names them.
  if (unnest) {
    for (const NameStr& c : *f.get_if<pf::Unnest>()->columns) {
      want_expr_columns(ex.add(ExprNode{an::Column{c}}), st, ex);
    }
  }
  VEXIL_ASSIGN_OR_RETURN(
      std::vector<Node> local,
      push_projections_into_input_split(count_only, m.input, std::move(st), unnest, ir, ex));
  m.function = fresh_copy(f);
  if (local.empty()) return IR{std::move(m)};
  const Node node = ir.add(IR{std::move(m)});
  // Fewer local columns than arrived means that the others come through from the input, and a bare
  // projection to the local ones would lose them. With 3 needed and 1 made here, 1 < 3 takes the
  // HStack, which keeps the rest; with 2 of 2 made here, the projection below is enough.
  if (local.size() < arrived) {
    std::vector<ExprIR> exprs;
    exprs.reserve(local.size());
    for (Node c : local) exprs.emplace_back(c, ExprOutputName::column_lhs(column_name(c, ex)));
    return builder_take_root(push_hstack(IrNodeBuilder{ex, ir, node}, std::move(exprs),
                                         ProjectionOptions{true, true, true}));
  }
  auto proj = builder_project_columns(IrNodeBuilder{ex, ir, node}, std::span<const Node>(local));
  if (!proj) panic(kUnwrapErr);
  return builder_take_root(*proj);
}

}  // namespace vexil::plan::detail
