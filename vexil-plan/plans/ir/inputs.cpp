/// Generic access to IR nodes: inputs and expressions in their fixed orders, rebuilding a node,
/// the schemas a node reads, and ExprNode input replacement.
#include "vexil-plan/plans/ir/inputs.h"

#include "vexil-error/macros.h"
#include "vexil-plan/plans/aexpr/output_field.h"

namespace vexil::plan {

// For ExtContext this order differs from IR::inputs, which lists the input before the contexts.
// Lists meant for with_exprs_and_input must come from here or from copy_inputs.
std::vector<Node> get_inputs(const IR& node) {
  std::vector<Node> out;
  copy_inputs(node, out);
  return out;
}

void copy_exprs(const IR& node, std::vector<ExprIR>& out) {
  // Kinds without a branch, such as Slice or Union, add nothing. A kind that gains expressions
  // needs a branch here and a matching one in with_exprs_and_input, or the two orders drift apart.
  std::visit(
      [&]<class P>(const P& p) {
        if constexpr (std::is_same_v<P, ir::Filter>) {
          out.push_back(p.predicate);
        } else if constexpr (std::is_same_v<P, ir::Scan>) {
          // A scan yields zero or one expression, depending on whether it has a predicate.
          if (p.predicate) out.push_back(*p.predicate);
        } else if constexpr (std::is_same_v<P, ir::Select>) {
          out.insert(out.end(), p.expr.begin(), p.expr.end());
        } else if constexpr (std::is_same_v<P, ir::Sort>) {
          // The sort keys are listed for readers, but with_exprs_and_input does not write them
          // back.
          out.insert(out.end(), p.by_column.begin(), p.by_column.end());
        } else if constexpr (std::is_same_v<P, ir::GroupBy>) {
          out.insert(out.end(), p.keys.begin(), p.keys.end());
          // No marker separates the two lists: 2 keys and 3 aggregations give 5 entries, and only
          // the node's key count tells where to cut them apart.
          out.insert(out.end(), p.aggs.begin(), p.aggs.end());
        } else if constexpr (std::is_same_v<P, ir::Join>) {
          out.insert(out.end(), p.left_on.begin(), p.left_on.end());
          out.insert(out.end(), p.right_on.begin(), p.right_on.end());
        } else if constexpr (std::is_same_v<P, ir::HStack>) {
          out.insert(out.end(), p.exprs.begin(), p.exprs.end());
        } else if constexpr (std::is_same_v<P, ir::Invalid>) {
          VEXIL_UNREACHABLE();
        }
      },
      node.v);
}

std::vector<ExprIR> get_exprs(const IR& node) {
  std::vector<ExprIR> out;
  copy_exprs(node, out);
  return out;
}

namespace {

Node first_input(const std::vector<Node>& inputs) {
  VEXIL_ASSERT(!inputs.empty(), "called `Option::unwrap()` on a `None` value");
  return inputs.front();
}

// Serves ExtContext, whose own input comes after its contexts; for a list of one it equals
// first_input.
Node last_input(const std::vector<Node>& inputs) {
  VEXIL_ASSERT(!inputs.empty(), "called `Option::unwrap()` on a `None` value");
  return inputs.back();
}

// Splits `exprs` at `k`: the first k are the keys, the rest the other list.
std::pair<std::vector<ExprIR>, std::vector<ExprIR>> split_at(std::vector<ExprIR> exprs, size_t k) {
  // Beyond the end, the iterator arithmetic below would be undefined, so a list that is too short
  // stops here.
  VEXIL_ASSERT(k <= exprs.size(), "range end index out of range for slice");
  std::vector<ExprIR> rest(std::make_move_iterator(exprs.begin() + static_cast<ptrdiff_t>(k)),
                           std::make_move_iterator(exprs.end()));
  // Only ever shrinks, because k is at most the size, so the filler ExprIR satisfies the signature
  // and is never stored. With 5 entries and k = 2, the last 3 have moved to `rest` and 2 remain.
  exprs.resize(k, ExprIR(Node{}, ExprOutputName::none()));
  return {std::move(exprs), std::move(rest)};
}

}  // namespace

IR with_exprs_and_input(const IR& node, std::vector<ExprIR> exprs, std::vector<Node> inputs) {
  return std::visit(
      [&]<class P>(const P& p) -> IR {
        // Starting from a full copy carries over every field not assigned below, including options
        // and stored schemas. The schema is not recomputed, so new expressions must produce the
        // same names and types unless the caller replaces it.
        P out = p;
        if constexpr (std::is_same_v<P, ir::Slice> || std::is_same_v<P, ir::Cache> ||
                      std::is_same_v<P, ir::Distinct> || std::is_same_v<P, ir::MapFunction> ||
                      std::is_same_v<P, ir::Sort>) {
          out.input = first_input(inputs);
        } else if constexpr (std::is_same_v<P, ir::Filter>) {
          out.input = first_input(inputs);
          VEXIL_ASSERT(!exprs.empty(), "called `Option::unwrap()` on a `None` value");
          // A filter takes one predicate; given several expressions, it uses the last.
          out.predicate = std::move(exprs.back());
        } else if constexpr (std::is_same_v<P, ir::Scan>) {
          // A scan can lose or change its predicate here but not gain one: without an existing
          // predicate, `exprs` is ignored.
          if (p.predicate) {
            if (exprs.empty()) out.predicate.reset();
            else out.predicate = std::move(exprs.back());
          }
        } else if constexpr (std::is_same_v<P, ir::SimpleProjection> || std::is_same_v<P, ir::Sink>) {
          out.input = last_input(inputs);
        } else if constexpr (std::is_same_v<P, ir::Select>) {
          out.input = first_input(inputs);
          out.expr = std::move(exprs);
        } else if constexpr (std::is_same_v<P, ir::HStack>) {
          out.input = first_input(inputs);
          out.exprs = std::move(exprs);
        } else if constexpr (std::is_same_v<P, ir::GroupBy>) {
          out.input = first_input(inputs);
          // The cut uses the old node's key count, so the new list must hold as many keys as
          // before. With one key fewer, the first aggregation would land among the keys.
          auto [keys, aggs] = split_at(std::move(exprs), p.keys.size());
          out.keys = std::move(keys);
          out.aggs = std::move(aggs);
        } else if constexpr (std::is_same_v<P, ir::Join>) {
          // Checked by hand because both elements are read by index; inputs beyond the second are
          // ignored.
          VEXIL_ASSERT(inputs.size() >= 2, "index out of bounds: the len is less than 2");
          out.input_left = inputs[0];
          out.input_right = inputs[1];
          auto [left, right] = split_at(std::move(exprs), p.left_on.size());
          out.left_on = std::move(left);
          out.right_on = std::move(right);
        } else if constexpr (std::is_same_v<P, ir::Union> || std::is_same_v<P, ir::HConcat>) {
          // The whole list replaces the old one, so the number of inputs may change.
          out.inputs = std::move(inputs);
        } else if constexpr (std::is_same_v<P, ir::ExtContext>) {
          // The input has to be read before `pop_back` removes it. From [c1, c2, in], `in` becomes
          // the input and [c1, c2] the contexts.
          out.input = last_input(inputs);
          inputs.pop_back();
          out.contexts = std::move(inputs);
        } else if constexpr (std::is_same_v<P, ir::Invalid>) {
          VEXIL_UNREACHABLE();
        }
        // Kinds with no branch above, such as DataFrameScan, come back as plain copies and ignore
        // both arguments.
        return IR{std::move(out)};
      },
      node.v);
}

Result<SchemaRef> ir_input_schema(const IR& node, const NodeArena<IR>& arena) {
  // Takes the full file schema even when the scan has a narrower `output_schema`, which
  // ir_output_schema would prefer.
  if (const auto* s = node.get_if<ir::Scan>()) return s->file_info.schema;
  if (const auto* s = node.get_if<ir::DataFrameScan>()) return s->schema;
  VEXIL_ASSERT(node.kind() != IRKind::Invalid, "internal error: entered unreachable code");
  std::vector<Node> in;
  copy_inputs(node, in);
  if (in.empty()) return SchemaRef();
  // ExtContext lists its contexts first; the schema it reads is that of its own input.
  if (const auto* e = node.get_if<ir::ExtContext>()) return ir_output_schema(e->input, arena);
  // For a Join this is the left side; for Union and HConcat it is the first input.
  return ir_output_schema(in.front(), arena);
}

// Differs from ir_input_schema in two cases: a scan answers with its output schema, narrowed if
// one is set, and any other node without inputs panics instead of giving null.
Result<SchemaRef> node_input_schema(Node node, const NodeArena<IR>& arena) {
  const IR& n = arena.get(node);
  if (n.kind() == IRKind::Scan || n.kind() == IRKind::DataFrameScan)
    return ir_output_schema(node, arena);
  std::vector<Node> in;
  copy_inputs(n, in);
  VEXIL_ASSERT(!in.empty(), "called `Option::unwrap()` on a `None` value");
  if (const auto* e = n.get_if<ir::ExtContext>()) return ir_output_schema(e->input, arena);
  return ir_output_schema(in.front(), arena);
}

std::vector<Node> agg_inputs(const Aggregation& agg) {
  // The same order in which replace_expr_inputs reads them back for an aggregation.
  if (agg.kind == AggregationKind::Quantile) return {agg.input, agg.quantile};
  return {agg.input};
}

ExprNode replace_expr_inputs(const ExprNode& e, std::span<const Node> in) {
  // Bounds-checked access, so a list that is too short panics instead of reading past its end.
  auto at = [&](size_t i) {
    VEXIL_ASSERT(i < in.size(), "index out of bounds");
    return in[i];
  };
  // Works on a copy, so the original stays intact; kinds without a branch below are returned
  // unchanged.
  ExprNode out = e;
  std::visit(
      [&]<class P>(P& p) {
        if constexpr (std::is_same_v<P, an::Explode> || std::is_same_v<P, an::Alias> ||
                      std::is_same_v<P, an::Cast> || std::is_same_v<P, an::Sort>) {
          p.input = at(0);
        } else if constexpr (std::is_same_v<P, an::BinaryOp>) {
          p.left = at(0);
          p.right = at(1);
        } else if constexpr (std::is_same_v<P, an::Gather>) {
          p.input = at(0);
          p.index = at(1);
        } else if constexpr (std::is_same_v<P, an::Filter>) {
          p.input = at(0);
          p.by = at(1);
        } else if constexpr (std::is_same_v<P, an::SortBy>) {
          p.input = at(0);
          // Everything after the first entry becomes a sort key, so the number of keys may change.
          // The `at(0)` above guarantees that `begin() + 1` is within the list.
          p.by.assign(in.begin() + 1, in.end());
        } else if constexpr (std::is_same_v<P, an::Agg>) {
          p.agg.input = at(0);
          if (p.agg.kind == AggregationKind::Quantile) p.agg.quantile = at(1);
        } else if constexpr (std::is_same_v<P, an::Ternary>) {
          // The condition comes last, after both branches; passing it first would swap the roles
          // without any error.
          p.if_true = at(0);
          p.if_false = at(1);
          p.condition = at(2);
        } else if constexpr (std::is_same_v<P, an::Function> ||
                             std::is_same_v<P, an::OpaqueFunction>) {
          // Unlike the other kinds, the count must match exactly, because each existing argument
          // is updated in place and keeps its output name.
          VEXIL_ASSERT(in.size() == p.inputs.size(), "assertion `left == right` failed");
          for (size_t i = 0; i < in.size(); ++i) {
            p.inputs[i].set_node(in[i]);
            // The cached type described the old node and could be wrong for the new one.
            p.inputs[i].reset_dtype();
          }
        } else if constexpr (std::is_same_v<P, an::Window>) {
          p.function = at(0);
          size_t end = in.size();
          if (p.order_by) {
            // Without this check a single entry would serve as both function and order key, and
            // the partition range would end before it begins.
            VEXIL_ASSERT(in.size() >= 2, "index out of bounds");
            p.order_by->first = in[--end];
          }
          // The layout is function, partition keys, then the order key if there is one. For [f,
          // p1, p2, o] with an order key, `end` drops from 4 to 3 and the partition keys are p1
          // and p2.
          p.partition_by.assign(in.begin() + 1, in.begin() + static_cast<ptrdiff_t>(end));
        } else if constexpr (std::is_same_v<P, an::Slice>) {
          p.input = at(0);
          p.offset = at(1);
          p.length = at(2);
        }
      },
      out.v);
  return out;
}

Result<DataType> expr_node_dtype(Node node, const Schema& schema, FieldContext ctx,
                                 const NodeArena<ExprNode>& arena) {
  return expr_node_output_dtype(arena.get(node), schema, ctx, arena);
}

}  // namespace vexil::plan
