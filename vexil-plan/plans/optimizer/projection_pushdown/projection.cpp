/// Projection pushdown through Select, SimpleProjection and HStack.
#include <utility>

#include "vexil-error/macros.h"
#include "vexil-error/panic.h"
#include "vexil-plan/plans/aexpr/properties.h"
#include "vexil-plan/plans/ir/builder_ops.h"
#include "vexil-plan/plans/optimizer/projection_pushdown/rules_internal.h"

namespace vexil::plan::detail {
namespace {

// An empty schema is asked for index 0, so the lookup reports the error; len - 1 would wrap around
// on the unsigned zero.
Result<NameStr> last_column(const Schema& s) {
  const size_t len = s.len();
  VEXIL_ASSIGN_OR_RETURN(auto e, s.try_get_at_index(len == 0 ? 0 : len - 1));
  return NameStr(e.name);
}

// The column a row count reads: the cheapest one to produce for the input's kind.
Result<std::optional<NameStr>> count_column(Node input, const NodeArena<IR>& ir,
                                            const NodeArena<ExprNode>& ex) {
  VEXIL_ASSIGN_OR_RETURN(SchemaRef in, ir_output_schema(input, ir));
  // No column can be chosen; the caller then falls back to the Len expression itself.
  if (in->empty()) return std::optional<NameStr>();
  const IR& node = ir.get(input);
  if (const auto* s = node.get_if<ir::Scan>()) {
    // The output schema, when set, takes precedence over the full file schema, so the column
    // chosen is one the scan still yields.
    return last_column(s->output_schema ? *s->output_schema : *s->file_info.schema);
  }
  if (const auto* d = node.get_if<ir::DataFrameScan>()) {
    return last_column(d->output_schema ? *d->output_schema : *d->schema);
  }
  const std::vector<ExprIR>* exprs = nullptr;
  if (const auto* s = node.get_if<ir::Select>()) exprs = &s->expr;
  if (const auto* h = node.get_if<ir::HStack>()) exprs = &h->exprs;
  if (exprs) {
    for (const ExprIR& e : *exprs) {
      // A single-value expression does not show the height of the input, so the first row-shaped
      // one is chosen. If there is none, the last column of the schema serves.
      if (!returns_single_value(e.node(), ex)) return e.output_name();
    }
  }
  return last_column(*in);
}

}  // namespace

// Turns the set needed of this node into the set needed of its input. The expressions worth
// keeping gather in `local`, the input is rewritten in its slot, and the node is rebuilt over it
// from `local`, as a SimpleProjection when column_projection is set and as a Select otherwise.
Result<IR> push_projections_through_select(bool& count_only, Node input, std::vector<ExprIR> exprs,
                                           ProjectionState st, bool column_projection,
                                           NodeArena<IR>& ir, NodeArena<ExprNode>& ex) {
  std::vector<ExprIR> local;
  if (exprs.size() == 1 && ex.get(exprs[0].node()).kind() == ExprNodeKind::Len) {
    // Count-only form: read one column so that the row count is known.
    VEXIL_ASSIGN_OR_RETURN(std::optional<NameStr> chosen, count_column(input, ir, ex));
    const Node read = chosen ? ex.add(ExprNode{an::Column{*chosen}}) : exprs[0].node();
    // The arriving names describe this node's output; the count needs just the one column, so they
    // are replaced and not extended.
    st.needed_columns.clear();
    st.needed_names.clear();
    want_expr_columns(read, st, ex);
    local.push_back(std::move(exprs[0]));
    // The flag is shared by reference through the whole run and is set before the input is
    // visited, so the rules below can see it.
    count_only = true;
  } else {
    std::optional<ExprIR> first_multi;
    bool keeps_rows = false;
    NameSet created;
    std::vector<ExprIR> kept;
    for (ExprIR& e : exprs) {
      const bool single = returns_single_value(e.node(), ex);
      // Copied, since `e` may be moved into `kept` below, and recorded before the needed check so
      // that an expression dropped there can still be brought back.
      if (!first_multi && !single) first_multi = e;
      const ExprOutputName& name = e.output_name_inner();
      if (name.kind == ExprOutputName::Kind::None) continue;
      // A literal or alias gives its output a new name; other kinds pass on the name of a column
      // that is read.
      if (name.kind == ExprOutputName::Kind::LiteralLhs || name.kind == ExprOutputName::Kind::Alias) {
        created.insert(name.name);
      }
      if (st.needed_columns.empty() || st.needed_names.contains(name.name.view())) {
        if (!single) keeps_rows = true;
        kept.push_back(std::move(e));
      }
    }
    // Names this node creates are not asked of its input.
    if (!created.empty()) {
      if (!st.needed_names.empty()) {
        for (const NameStr& n : created) st.needed_names.erase(n);
      }
      std::erase_if(st.needed_columns,
                    [&](Node n) { return created.contains(column_node_name(n, ex).view()); });
    }
    // Wanting must follow the erasure above. For (a + 1) aliased to a, the output name a is erased
    // first and the column a is then asked for again; in the other order the input would lose a
    // column that the expression reads.
    for (ExprIR& e : kept) {
      want_expr_columns(e.node(), st, ex);
      local.push_back(std::move(e));
    }
    // A node that keeps only reductions still keeps one row-shaped expression, so its height
    // stays that of its input.
    if (first_multi && !keeps_rows) {
      // For the select [a.sum(), b] with only a needed, the sum alone would give one row, so b is
      // read and kept as well.
      want_expr_columns(first_multi->node(), st, ex);
      local.push_back(std::move(*first_multi));
    }
  }
  // group_by_rule drops unused aggregations only once this count is above zero.
  st.projections_passed += 1;
  VEXIL_TRY(push_projections_into_input(count_only, input, std::move(st), ir, ex));
  if (column_projection && !local.empty()) {
    std::vector<NameStr> names;
    names.reserve(local.size());
    for (const ExprIR& e : local) names.push_back(e.output_name());
    VEXIL_ASSIGN_OR_RETURN(IrNodeBuilder proj,
                           push_simple_projection(IrNodeBuilder{ex, ir, input}, std::move(names)));
    return ir.take(proj.root);
  }
  return finish_with_select(input, std::move(local), ir, ex);
}

// Drops the expressions whose output nobody needs, adds what the remaining ones read, and passes
// on only what the input can supply. With an empty needed set, every expression stays.
Result<IR> push_projections_through_with_columns(bool& count_only, Node input,
                                                 std::vector<ExprIR> exprs,
                                                 ProjectionOptions options, ProjectionState st,
                                                 NodeArena<IR>& ir, NodeArena<ExprNode>& ex) {
  if (!st.needed_columns.empty()) {
    std::erase_if(exprs, [&](const ExprIR& e) {
      return !st.needed_names.contains(e.output_name().view());
    });
    // Nothing is left to add, so the node disappears and its rewritten input takes its place.
    if (exprs.empty()) {
      VEXIL_TRY(push_projections_into_input(count_only, input, std::move(st), ir, ex));
      return ir.take(input);
    }
    // Runs after the pruning, so dropped expressions do not keep columns alive.
    for (const ExprIR& e : exprs) want_expr_columns(e.node(), st, ex);
  }
  VEXIL_ASSIGN_OR_RETURN(SchemaRef in, ir_output_schema(input, ir));
  // The needed set still holds names that this node creates. With input columns a and b, c = b + 1
  // and needed [a, c], the set is now a, c and b; c is absent from the input and comes from the
  // HStack. The schema must be read before the push, which empties the slot for a while and may
  // narrow the input.
  WantedSplit split = split_wanted_by_schema(st.needed_columns, *in, ex, true);
  ProjectionState pushed{std::move(split.pushed), std::move(split.pushed_names),
                         st.projections_passed};
  VEXIL_TRY(push_projections_into_input(count_only, input, std::move(pushed), ir, ex));
  return ir.take(push_hstack(IrNodeBuilder{ex, ir, input}, std::move(exprs), options).root);
}

}  // namespace vexil::plan::detail
