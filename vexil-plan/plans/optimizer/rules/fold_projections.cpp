/// Projection and cache folding rule.
#include "vexil-plan/plans/optimizer/rules/fold_projections.h"

#include <algorithm>
#include <limits>
#include <string_view>
#include <vector>

#include "vexil-plan/plans/ir/builder_ops.h"

namespace vexil::plan {

// Removes projections that change nothing and merges stacked projections and caches.
// `rewrite_plan` picks the fold by node kind, and `select_only_` limits it to Selects. Both
// projection folds share `settled_`: a Select found there is skipped, while a SimpleProjection
// found there gets a looser comparison over a Cache. Names are compared up to the shorter schema,
// so the caller checks the lengths first.
bool names_differ(const Schema& a, const Schema& b) {
  const size_t n = std::min(a.len(), b.len());
  for (size_t i = 0; i < n; ++i) {
    if (a.get_at_index(i)->name != b.get_at_index(i)->name) return true;
  }
  return false;
}

std::optional<IR> FoldProjectionsRule::fold_select(const ir::Select& s, NodeArena<IR>& ir,
                                                   NodeArena<ExprNode>& ex, Node node) {
  if (ir.get(s.input).kind() == IRKind::ExtContext) {
    settled_.insert(node);
    return std::nullopt;
  }
  if (settled_.contains(node)) return std::nullopt;
  std::vector<NameStr> names;
  names.reserve(s.expr.size());
  for (const ExprIR& e : s.expr) {
    // One computed or aliased expression keeps the whole Select: [a, b] becomes a
    // SimpleProjection, but [a, b as c] stays and is settled.
    if (ex.get(e.node()).kind() != ExprNodeKind::Column ||
        e.output_name_inner().kind == ExprOutputName::Kind::Alias) {
      settled_.insert(node);
      return std::nullopt;
    }
    names.push_back(e.output_name());
  }
  // An empty Select is replaced by its input itself.
  if (names.empty()) return ir.take(s.input);
  auto proj = push_simple_projection(IrNodeBuilder{ex, ir, s.input}, std::move(names));
  if (!proj) return std::nullopt;
  // The built node is taken out of its own slot, since the rule stack writes the answer into the
  // visited one.
  return ir.take(proj->root);
}

std::optional<IR> FoldProjectionsRule::fold_simple_projection(const ir::SimpleProjection& p,
                                                              NodeArena<IR>& ir, Node node) {
  const IR& input = ir.get(p.input);
  if (const auto* inner = input.get_if<ir::SimpleProjection>()) {
    // The outer columns win: [a] over [c, a] over X becomes [a] over X.
    return IR{ir::SimpleProjection{inner->input, p.columns}};
  }
  auto in_schema = ir_output_schema(p.input, ir);
  if (!in_schema) return std::nullopt;
  const SchemaRef& in = *in_schema;
  // A node is settled only after a full schema comparison has failed, so this name-only test
  // applies from a later offer on.
  if (input.kind() == IRKind::Cache && settled_.contains(node)) {
    // A cache's consumers only need the names to agree.
    if (in->len() == p.columns->len() && !names_differ(*in, *p.columns)) return input;
    return std::nullopt;
  }
  // Comparing the pointers first spares the full comparison when both share one schema.
  if (in == p.columns || *in == *p.columns) return input;
  settled_.insert(node);
  return std::nullopt;
}

Result<std::optional<IR>> FoldProjectionsRule::rewrite_plan(NodeArena<IR>& ir_arena,
                                                            NodeArena<ExprNode>& expr_arena,
                                                            Node node) {
  const IR& n = ir_arena.get(node);
  if (const auto* s = n.get_if<ir::Select>()) {
    // Copied because folding adds and takes arena nodes while `s` points into a slot.
    const ir::Select sel = *s;
    return fold_select(sel, ir_arena, expr_arena, node);
  }
  if (select_only_) return std::optional<IR>();
  if (const auto* p = n.get_if<ir::SimpleProjection>()) {
    const ir::SimpleProjection proj = *p;
    return fold_simple_projection(proj, ir_arena, node);
  }
  if (const auto* c = n.get_if<ir::Cache>()) {
    if (const auto* inner = ir_arena.get(c->input).get_if<ir::Cache>()) {
      // Summed in 64 bits and capped: 4,294,967,295 plus 1 stays at 4,294,967,295 instead of
      // wrapping to 0.
      const uint64_t hits = uint64_t{c->cache_hits} + inner->cache_hits;
      const uint32_t capped = uint32_t(std::min<uint64_t>(hits, std::numeric_limits<uint32_t>::max()));
      return std::optional<IR>(IR{ir::Cache{inner->input, inner->id, capped}});
    }
  }
  return std::optional<IR>();
}

}  // namespace vexil::plan
