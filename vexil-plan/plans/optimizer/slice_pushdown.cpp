/// Slice pushdown over plans and into expressions.
#include "vexil-plan/plans/optimizer/slice_pushdown.h"

#include "vexil-core/frame/rows.h"
#include "vexil-error/macros.h"
#include "vexil-error/panic.h"
#include "vexil-plan/plans/aexpr/properties.h"
#include "vexil-plan/plans/functions/plan_function.h"
#include "vexil-plan/plans/ir/inputs.h"
#include "vexil-utils/stack_guard.h"

namespace vexil::plan {
namespace {

SliceArgs args_of(const PendingSlice& s) { return {s.offset, s.len}; }

// The node moves to a new slot and the returned Slice goes into the old one when the caller writes
// it back, so parents that hold the old index now see the Slice.
IR slice_above(IR node, const PendingSlice& s, NodeArena<IR>& ir) {
  const Node n = ir.add(std::move(node));
  return IR{ir::Slice{n, s.offset, s.len}};
}

// The cast of a null pointer is null, so a join without such options answers false.
bool has_cross_predicate(const ir::Join& j) {
  return dynamic_cast<const CrossJoinOptions*>(j.options->options.get()) != nullptr;
}

// Range and Series literals can hold many rows, so they count as ordinary operands that must be
// sliced.
bool is_scalar_literal(const ExprNode& e) {
  const auto* l = e.get_if<an::Literal>();
  return l != nullptr && l->value.kind() != LitKind::Range && l->value.kind() != LitKind::Series;
}

// The apply kind alone is not enough: a call that changes the length or returns a scalar has no
// row i that depends on input row i, and slicing its inputs would give other rows.
bool elementwise_call(const FunctionOptions& o) {
  return o.collect_groups == ApplyKind::ElementWise &&
         (o.flags & (FunctionOptions::kChangesLength | FunctionOptions::kReturnsScalar)) == 0;
}

}  // namespace

// Starts with no limit; limits arise only at the Slice nodes met on the way down.
Result<IR> SliceRule::optimize(IR root, NodeArena<IR>& ir_arena, NodeArena<ExprNode>& expr_arena) {
  return slice_pushdown(std::move(root), std::nullopt, ir_arena, expr_arena);
}

// Walks the plan from the top, carrying at most one limit. A case can hand `pending` to its
// inputs, store it in the node's own options or put a Slice back above the node; a path that drops
// it would return too many rows. Nodes travel by value: the caller takes one out of its slot and
// writes the result back to the same slot, so the indices held by parents stay valid.
Result<IR> SliceRule::slice_pushdown(IR node, std::optional<PendingSlice> pending,
                                     NodeArena<IR>& ir, NodeArena<ExprNode>& ex) {
  return stack_guard([&]() -> Result<IR> {
    // Each input receives `in` (the same pending slice, or none).
    auto visit_inputs = [&](const IR& n, std::optional<PendingSlice> in) -> Status {
      for (Node input : get_inputs(n)) {
        IR taken = ir.take(input);
        VEXIL_ASSIGN_OR_RETURN(IR out, slice_pushdown(std::move(taken), in, ir, ex));
        ir.replace(input, std::move(out));
      }
      return {};
    };
    auto push_to_inputs = [&](IR n) -> Result<IR> {
      VEXIL_TRY(visit_inputs(n, pending));
      return n;
    };
    // The limit stays above this node while the inputs are walked without one, so slices further
    // down can still move.
    auto restart = [&](IR n) -> Result<IR> {
      VEXIL_TRY(visit_inputs(n, std::nullopt));
      if (!pending) return n;
      return slice_above(std::move(n), *pending, ir);
    };
    // Unlike `restart`, this leaves the inputs unvisited.
    auto stop = [&](IR n) -> IR {
      if (!pending) return n;
      return slice_above(std::move(n), *pending, ir);
    };
    // The node's one input is optimised without a slice; the node then takes the pending one.
    auto absorb = [&](IR n, Node input) -> Result<IR> {
      IR taken = ir.take(input);
      VEXIL_ASSIGN_OR_RETURN(IR out, slice_pushdown(std::move(taken), std::nullopt, ir, ex));
      ir.replace(input, std::move(out));
      return n;
    };

    switch (node.kind()) {
      case IRKind::Slice: {
        const ir::Slice s = *node.get_if<ir::Slice>();
        IR input = ir.take(s.input);
        // This node's own limit starts a new push and the Slice node itself goes; where the limit
        // can sink no further, the recursion puts a Slice back. Limits are not merged: with offset
        // 2, len 3 over offset 10, len 5, the inner one travels on and the outer one becomes a
        // Slice over the result.
        VEXIL_ASSIGN_OR_RETURN(
            IR out, slice_pushdown(std::move(input), PendingSlice{s.offset, s.len}, ir, ex));
        if (!pending) return out;
        ir.replace(s.input, std::move(out));
        return IR{ir::Slice{s.input, pending->offset, pending->len}};
      }
      case IRKind::Filter:
      case IRKind::Cache:
        return restart(std::move(node));
      case IRKind::Scan: {
        if (!pending) return node;
        auto& scan = *node.get_if<ir::Scan>();
        // A predicate must see every row first; a limit the scan has already stays its own.
        if (scan.predicate.has_value() || scan.file_options.slice.has_value())
          return stop(std::move(node));
        // Takes the offset and length as they are, negative offsets included, so no Slice remains
        // above.
        if (std::holds_alternative<ScanKind::Parquet>(scan.scan_type.v)) {
          scan.file_options.slice = args_of(*pending);
          return node;
        }
        if (const auto* csv = std::get_if<ScanKind::Csv>(&scan.scan_type.v)) {
          // The reader's own row limit comes first, and the slice must apply to the rows it
          // leaves.
          if (csv->options.n_rows.has_value()) return stop(std::move(node));
          if (second_streaming_) {
            scan.file_options.slice = args_of(*pending);
            return node;
          }
          // An offset from the end needs the total row count, which a read from the start does not
          // know in advance.
          if (pending->offset < 0) return stop(std::move(node));
          // The reader reads from the start through the last row needed.
          scan.file_options.slice =
              SliceArgs{0, static_cast<uint64_t>(pending->offset) + pending->len};
          // With offset 10 and len 5 the scan gets {0, 15}, and this Slice then drops the first 10
          // rows. The sum is made in 64 bits, so adding the 32-bit length cannot overflow.
          return slice_above(std::move(node), *pending, ir);
        }
        // The remaining formats take a limit only from the first row; with any other offset the
        // Slice stays above.
        if (pending->offset == 0) {
          scan.file_options.slice = SliceArgs{0, pending->len};
          return node;
        }
        return stop(std::move(node));
      }
      case IRKind::DataFrameScan: {
        if (!pending) return node;
        auto& d = *node.get_if<ir::DataFrameScan>();
        // The rows are cut here, during optimisation, into a new frame; other holders of the old
        // shared frame still see all its rows.
        d.df = std::make_shared<const DataFrame>(frame_slice(*d.df, pending->offset, pending->len));
        return node;
      }
      case IRKind::SimpleProjection:
        return push_to_inputs(std::move(node));
      case IRKind::Select: {
        if (!pending) return push_to_inputs(std::move(node));
        const ElementwiseProjection p =
            check_elementwise_projection(node.get_if<ir::Select>()->expr, ex, scratch_);
        // Element-wise expressions make row i from row i, so slicing first gives the same rows.
        // Without a column, as in a select of one literal, the output height does not follow the
        // input: offset 1 must remove the single row, but a slice below would leave it.
        if (p.elementwise && p.uses_column) return push_to_inputs(std::move(node));
        return restart(std::move(node));
      }
      case IRKind::HStack: {
        if (!pending) return push_to_inputs(std::move(node));
        const auto& h = *node.get_if<ir::HStack>();
        const ElementwiseProjection p = check_elementwise_projection(h.exprs, ex, scratch_);
        // A schema longer than the expression list means some input column passes through and sets
        // the height. With 3 columns and 1 literal expression, the slice can therefore still go
        // below.
        if (p.elementwise && (p.uses_column || h.schema->len() > h.exprs.size())) {
          return push_to_inputs(std::move(node));
        }
        return restart(std::move(node));
      }
      case IRKind::Sort: {
        auto& s = *node.get_if<ir::Sort>();
        if (!pending || s.slice.has_value()) return restart(std::move(node));
        // Which rows come first is known only after ordering, so the sort takes the limit and its
        // input must deliver every row.
        s.slice = args_of(*pending);
        return absorb(std::move(node), s.input);
      }
      case IRKind::GroupBy: {
        auto& g = *node.get_if<ir::GroupBy>();
        if (!pending || (g.options && g.options->slice.has_value()))
          return restart(std::move(node));
        // The options are shared, so the slice goes into a copy and other holders keep theirs
        // unchanged; a null pointer starts from the defaults.
        auto options = g.options ? std::make_shared<GroupbyOptions>(*g.options)
                                 : std::make_shared<GroupbyOptions>();
        options->slice = args_of(*pending);
        g.options = std::move(options);
        return absorb(std::move(node), g.input);
      }
      case IRKind::Distinct: {
        auto& d = *node.get_if<ir::Distinct>();
        if (!pending || d.options.slice.has_value()) return restart(std::move(node));
        d.options.slice = args_of(*pending);
        return absorb(std::move(node), d.input);
      }
      case IRKind::Join: {
        auto& j = *node.get_if<ir::Join>();
        if (!pending || streaming_ || has_cross_predicate(j) || j.options->args.slice.has_value()) {
          return restart(std::move(node));
        }
        const Node left = j.input_left;
        const Node right = j.input_right;
        // The number of output rows follows from neither side alone, so the join holds the limit
        // and both inputs are walked without one.
        make_join_options_unique(j.options)->args.slice = args_of(*pending);
        IR l = ir.take(left);
        VEXIL_ASSIGN_OR_RETURN(IR lo, slice_pushdown(std::move(l), std::nullopt, ir, ex));
        ir.replace(left, std::move(lo));
        return absorb(std::move(node), right);
      }
      case IRKind::MapFunction: {
        const PlanFunction& f = *node.get_if<ir::MapFunction>()->function;
        // Explode can turn one row into several, and a row index numbers the rows it receives.
        // With offset 10 pushed below the index, the first row kept would be numbered as if it
        // were the first of all.
        if (f.kind() == PlanFunctionKind::Explode || !f.allows_predicate_pushdown() ||
            f.kind() == PlanFunctionKind::RowIndex || f.kind() == PlanFunctionKind::FastCount) {
          return restart(std::move(node));
        }
        return push_to_inputs(std::move(node));
      }
      case IRKind::Union: {
        auto& u = *node.get_if<ir::Union>();
        if (!pending) return node;
        if (u.options.slice.has_value()) return stop(std::move(node));
        // With len 5, no input can contribute more than its first 5 rows, but three inputs may
        // still give 15 together, so the Union needs the limit as well. With another offset, the
        // input in which the kept rows begin depends on the heights of those before it.
        if (pending->offset == 0) {
          for (Node input : u.inputs) {
            IR taken = ir.take(input);
            VEXIL_ASSIGN_OR_RETURN(
                IR out, slice_pushdown(std::move(taken), PendingSlice{0, pending->len}, ir, ex));
            ir.replace(input, std::move(out));
          }
        }
        u.options.slice = args_of(*pending);
        if (streaming_) return slice_above(std::move(node), *pending, ir);
        return node;
      }
      case IRKind::HConcat:
        // Inputs of different heights are padded after slicing: a slice from the end of each
        // input would pick rows the concatenation does not hold there.
        if (pending && pending->offset < 0) return restart(std::move(node));
        // Columns stand side by side, so the same offset from the start cuts every input at the
        // same row.
        return push_to_inputs(std::move(node));
      case IRKind::ExtContext:
      case IRKind::Sink:
        return stop(std::move(node));
      case IRKind::Invalid:
        break;
    }
    VEXIL_UNREACHABLE();
  });
}

// Moves the slice down one level per call: `(a + b).slice(1, 2)` becomes `a.slice(1, 2) +
// b.slice(1, 2)`, and the new slices sink further only when the rule is applied to them.
Result<std::optional<ExprNode>> SliceRule::rewrite_expr(NodeArena<ExprNode>& ex, Node expr_node,
                                                        NodeArena<IR>&, Node) {
  const auto* s = ex.get(expr_node).get_if<an::Slice>();
  if (s == nullptr) return std::optional<ExprNode>();
  // A copy, as `x` is below, so that nothing used later refers into the arena while `sliced` adds
  // nodes to it. All new slices share the same offset and length nodes.
  const an::Slice slice = *s;
  auto sliced = [&](Node in) {
    return ex.add(ExprNode{an::Slice{in, slice.offset, slice.length}});
  };
  // A scalar operand other than a literal would lose its one value; a literal is carried whole.
  // Answers whether the operands allow the rewrite and at least one of them is sliced.
  auto operands_allow = [&](std::span<const Node> operands) {
    bool any_sliced = false;
    for (Node o : operands) {
      if (is_scalar_literal(ex.get(o))) continue;
      // In `x + x.sum()` with offset 1, slicing the sum would leave it empty.
      if (returns_single_value(o, ex)) return false;
      any_sliced = true;
    }
    // False for literals alone and for no operands at all, where the rewrite would lose the slice
    // altogether.
    return any_sliced;
  };
  auto slice_operand = [&](Node o) { return is_scalar_literal(ex.get(o)) ? o : sliced(o); };

  const ExprNode x = ex.get(slice.input);
  switch (x.kind()) {
    case ExprNodeKind::Alias:
    case ExprNodeKind::Cast: {
      scratch_.clear();
      expr_node_push_inputs(x, scratch_);
      VEXIL_ASSERT(!scratch_.empty(), "an alias or cast has an input");
      // Alias and cast keep the number of rows, even for a single value, so no operand check is
      // needed. The scratch stack is shared with the plan walk and is left empty.
      const Node y = scratch_.front();
      scratch_.clear();
      const Node inputs[] = {sliced(y)};
      return std::optional<ExprNode>(replace_expr_inputs(x, inputs));
    }
    case ExprNodeKind::BinaryOp: {
      const auto& b = *x.get_if<an::BinaryOp>();
      const Node operands[] = {b.left, b.right};
      if (!operands_allow(operands)) return std::optional<ExprNode>();
      const Node l = slice_operand(b.left);
      const Node r = slice_operand(b.right);
      return std::optional<ExprNode>(ExprNode{an::BinaryOp{l, b.op, r}});
    }
    case ExprNodeKind::Ternary: {
      const auto& t = *x.get_if<an::Ternary>();
      const Node operands[] = {t.condition, t.if_true, t.if_false};
      if (!operands_allow(operands)) return std::optional<ExprNode>();
      const Node if_true = slice_operand(t.if_true);
      const Node if_false = slice_operand(t.if_false);
      const Node condition = slice_operand(t.condition);
      return std::optional<ExprNode>(ExprNode{an::Ternary{condition, if_true, if_false}});
    }
    case ExprNodeKind::Function:
    case ExprNodeKind::OpaqueFunction: {
      const auto* f = x.get_if<an::Function>();
      const auto* o = x.get_if<an::OpaqueFunction>();
      const FunctionOptions& options = f ? f->options : o->options;
      const std::vector<ExprIR>& inputs = f ? f->inputs : o->inputs;
      if (!elementwise_call(options)) return std::optional<ExprNode>();
      std::vector<Node> operands;
      operands.reserve(inputs.size());
      for (const ExprIR& e : inputs) operands.push_back(e.node());
      if (!operands_allow(operands)) return std::optional<ExprNode>();
      ExprNode out = x;
      std::vector<ExprIR>& out_inputs =
          f ? out.get_if<an::Function>()->inputs : out.get_if<an::OpaqueFunction>()->inputs;
      for (ExprIR& e : out_inputs) {
        // Only the node under the argument is exchanged; its dtype is reset along with it because
        // it belonged to the unsliced node.
        e.set_node(slice_operand(e.node()));
        e.reset_dtype();
      }
      return std::optional<ExprNode>(std::move(out));
    }
    default:
      // Scalar literals keep their slice: slicing one value can leave no row.
      return std::optional<ExprNode>();
  }
}

}  // namespace vexil::plan
