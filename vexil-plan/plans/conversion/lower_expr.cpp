/// Expression lowering: query-language Expr trees become ExprNodes in the expression arena.
#include "vexil-plan/plans/conversion/lower_expr.h"

#include <type_traits>

#include "vexil-error/macros.h"
#include "vexil-plan/plans/aexpr/output_names.h"
#include "vexil-plan/plans/conversion/expr_traversal.h"
#include "vexil-utils/stack_guard.h"

namespace vexil::plan {

namespace {

// Turns an Expr tree into arena nodes, children before parents, and works out the output name on
// the way. lower_expr guards the stack and hands each node to lower_body, which moves the payload
// apart and lowers the children through lower_expr again. An ExprLoweringState travels along; its
// name is set only while it is still None, so the order in which children are lowered decides
// which one names the output. Function inputs are the exception, as each gets a state of its own.
// An error ends the lowering but leaves the nodes already added in the arena.
void name_once(ExprLoweringState& st, ExprOutputName name) {
  if (st.output_name.kind == ExprOutputName::Kind::None) st.output_name = std::move(name);
}

// Consumes the reference; a child that is also held elsewhere is copied, so the other holder's
// tree stays as it was.
Result<Node> lower_ref(ExprRef&& ref, NodeArena<ExprNode>& arena, ExprLoweringState& st) {
  return lower_expr(take_or_clone(std::move(ref)), arena, st);
}

Result<Node> lower_ref_materialized(ExprRef&& ref, NodeArena<ExprNode>& arena,
                                    ExprLoweringState& st) {
  return lower_expr_materialized(take_or_clone(std::move(ref)), arena, st);
}

// Matches only the two literal kinds whose number type is still open.
bool is_dynamic_number(const Expr& e) {
  const auto* l = e.get_if<ex::Literal>();
  return l && (l->value.kind() == LitKind::DynInt || l->value.kind() == LitKind::DynFloat);
}

// all_horizontal / any_horizontal over fewer than 128 inputs become a chain of logical operators.
std::optional<Expr> fold_horizontal(ex::Function& f) {
  // The tag is tested first because sub can be read as a Boolean function only under this tag.
  if (f.function.tag != FunctionKind::kBooleanTag) return std::nullopt;
  const auto sub = static_cast<FunctionKind::Boolean>(f.function.sub);
  const bool all = sub == FunctionKind::Boolean::AllHorizontal;
  if (!all && sub != FunctionKind::Boolean::AnyHorizontal) return std::nullopt;
  const size_t n = f.input.size();
  // Nothing has been moved out of f up to here, so the caller can still lower the function as it
  // is.
  if (n >= 128) return std::nullopt;
  // The neutral value of each operator: no inputs give true for all and false for any.
  if (n == 0) return Expr(ex::Literal{LitValue{litv::Boolean{all}}});
  // A lone input has no operator to make it boolean, so the cast does that.
  if (n == 1)
    return Expr(ex::Cast{share(std::move(f.input[0])), DataType::boolean(), CastOptions::NonStrict});
  const Operator op = all ? Operator::LogicalAnd : Operator::LogicalOr;
  // Builds to the left: inputs a, b, c become (a and b) and c. The inputs are moved out, so f must
  // not be used after this.
  Expr acc = std::move(f.input[0]);
  for (size_t i = 1; i < n; ++i)
    acc = Expr(ex::BinaryOp{share(std::move(acc)), op, share(std::move(f.input[i]))});
  return acc;
}

// Copies the first input's name into the caller's state, or names an input-less function.
void name_from_inputs(ExprLoweringState& st, const std::vector<ExprIR>& inputs,
                      std::string_view display) {
  // A name found earlier by the caller, such as an outer alias, stays.
  if (st.output_name.kind != ExprOutputName::Kind::None) return;
  if (!inputs.empty()) {
    st.output_name = inputs.front().output_name_inner();
  } else {
    st.output_name = ExprOutputName::literal_lhs(NameStr(display));
  }
}

// The input is lowered before the quantile, so the quantile can never name the output.
Result<Node> lower_agg(ex::Agg& a, NodeArena<ExprNode>& arena, ExprLoweringState& st) {
  Aggregation agg{lower_agg_kind(a.kind), Node{}, false, 0, Node{}, a.method};
  VEXIL_ASSIGN_OR_RETURN(agg.input, lower_ref_materialized(std::move(a.input), arena, st));
  switch (a.kind) {
    case AggKind::Min:
    case AggKind::Max:
    // One number, param, serves two purposes: here any nonzero value sets the flag, while for Std
    // and Var it is the ddof itself.
    case AggKind::Count: agg.flag = a.param != 0; break;
    case AggKind::Std:
    case AggKind::Var: agg.ddof = a.param; break;
    case AggKind::Quantile: {
      // Checked before the reference is taken, as the lowering below needs an expression to work
      // on.
      VEXIL_ENSURE(a.quantile != nullptr, InvalidOperation, "quantile aggregation without a quantile");
      VEXIL_ASSIGN_OR_RETURN(agg.quantile, lower_ref_materialized(std::move(a.quantile), arena, st));
      break;
    }
    default: break;
  }
  return arena.add(ExprNode{an::Agg{agg}});
}

Result<Node> lower_body(Expr e, NodeArena<ExprNode>& arena, ExprLoweringState& st) {
  const ExprKind kind = e.kind();
  // Prints the expression on demand, so it may be called only while the payload is whole; both
  // uses come before anything is moved out of e.
  auto refused = [&]() -> Result<Node> {
    return EngineError::invalid_operation("'Expr: {}' not allowed in this context/location",
                                          e.display());
  };
  switch (kind) {
    // These kinds have no arena node, so they must be replaced before lowering; one of them in a
    // lowered child fails the whole call.
    case ExprKind::Columns:
    case ExprKind::DtypeColumns:
    case ExprKind::IndexColumns:
    case ExprKind::Wildcard:
    case ExprKind::Exclude:
    case ExprKind::NameKeep:
    case ExprKind::Nth:
    case ExprKind::RenameAlias:
    case ExprKind::Subplan:
    case ExprKind::Selector: return refused();
    default: break;
  }
  auto& s = expr_storage_mut(e);
  switch (kind) {
    case ExprKind::Alias: {
      auto& p = std::get<ex::Alias>(s);
      // With aliases kept, the alias becomes a node and its name isn't recorded in the state: for
      // a aliased to b the state ends up with a.
      if (!st.strip_aliases) {
        VEXIL_ASSIGN_OR_RETURN(Node in, lower_ref(std::move(p.input), arena, st));
        return arena.add(ExprNode{an::Alias{in, std::move(p.name)}});
      }
      // The outer alias names the output before anything beneath it can.
      if (!st.ignore_alias_names) name_once(st, ExprOutputName::alias(std::move(p.name)));
      // No node is added for the alias. For a aliased to b and then to c, the result is the Column
      // node alone, named c, or a when alias names are ignored.
      return lower_ref(std::move(p.input), arena, st);
    }
    case ExprKind::Column: {
      auto& p = std::get<ex::Column>(s);
      // The name must be recorded before the next line moves it into the node.
      name_once(st, ExprOutputName::column_lhs(p.name));
      return arena.add(ExprNode{an::Column{std::move(p.name)}});
    }
    case ExprKind::Literal: {
      auto& p = std::get<ex::Literal>(s);
      // Reads the value, so it has to precede the move below.
      name_once(st, ExprOutputName::literal_lhs(lit_output_name(p.value)));
      return arena.add(ExprNode{an::Literal{std::move(p.value)}});
    }
    case ExprKind::BinaryOp: {
      auto& p = std::get<ex::BinaryOp>(s);
      // Left before right, so a + b is named a. Neither side is materialized, which leaves an open
      // number type in place within the operation.
      VEXIL_ASSIGN_OR_RETURN(Node l, lower_ref(std::move(p.left), arena, st));
      VEXIL_ASSIGN_OR_RETURN(Node r, lower_ref(std::move(p.right), arena, st));
      return arena.add(ExprNode{an::BinaryOp{l, p.op, r}});
    }
    case ExprKind::Cast: {
      auto& p = std::get<ex::Cast>(s);
      VEXIL_ASSIGN_OR_RETURN(Node in, lower_ref(std::move(p.input), arena, st));
      return arena.add(ExprNode{an::Cast{in, std::move(p.dtype), p.options}});
    }
    case ExprKind::Sort: {
      auto& p = std::get<ex::Sort>(s);
      VEXIL_ASSIGN_OR_RETURN(Node in, lower_ref(std::move(p.input), arena, st));
      return arena.add(ExprNode{an::Sort{in, p.options}});
    }
    case ExprKind::Gather: {
      auto& p = std::get<ex::Gather>(s);
      VEXIL_ASSIGN_OR_RETURN(Node in, lower_ref(std::move(p.expr), arena, st));
      // Lowered after the gathered expression so that the index can't name the output, and
      // materialized so that a plain number gets a concrete type.
      VEXIL_ASSIGN_OR_RETURN(Node idx, lower_ref_materialized(std::move(p.idx), arena, st));
      return arena.add(ExprNode{an::Gather{in, idx, p.returns_scalar}});
    }
    case ExprKind::SortBy: {
      auto& p = std::get<ex::SortBy>(s);
      VEXIL_ASSIGN_OR_RETURN(Node in, lower_ref(std::move(p.expr), arena, st));
      // The keys share the state, which the sorted expression has already named.
      VEXIL_ASSIGN_OR_RETURN(std::vector<Node> by, lower_expr_nodes(std::move(p.by), arena, st));
      return arena.add(ExprNode{an::SortBy{in, std::move(by), std::move(p.options)}});
    }
    case ExprKind::Agg: return lower_agg(std::get<ex::Agg>(s), arena, st);
    case ExprKind::Ternary: {
      auto& p = std::get<ex::Ternary>(s);
      // The truthy branch goes first because it names the output; the order here is separate from
      // the order of the node's fields below.
      VEXIL_ASSIGN_OR_RETURN(Node t, lower_ref(std::move(p.truthy), arena, st));
      VEXIL_ASSIGN_OR_RETURN(Node c, lower_ref_materialized(std::move(p.predicate), arena, st));
      VEXIL_ASSIGN_OR_RETURN(Node f, lower_ref(std::move(p.falsy), arena, st));
      return arena.add(ExprNode{an::Ternary{c, t, f}});
    }
    case ExprKind::Function: {
      auto& p = std::get<ex::Function>(s);
      // The folded tree is lowered from its root in the caller's state, so its first operand names
      // the output just as the first input would have.
      if (std::optional<Expr> folded = fold_horizontal(p))
        return lower_expr(std::move(*folded), arena, st);
      // The inputs are lowered in fresh states, so the caller's alias settings don't reach them:
      // even when alias names are ignored, a function of a aliased to b is named b.
      VEXIL_ASSIGN_OR_RETURN(std::vector<ExprIR> inputs, lower_expr_list(std::move(p.input), arena));
      // Must run before p.function is moved into the node, since the display name is derived from
      // it.
      name_from_inputs(st, inputs, function_kind_display(p.function));
      return arena.add(ExprNode{an::Function{std::move(inputs), std::move(p.function), p.options}});
    }
    case ExprKind::Explode: {
      auto& p = std::get<ex::Explode>(s);
      VEXIL_ASSIGN_OR_RETURN(Node in, lower_ref(std::move(p.input), arena, st));
      return arena.add(ExprNode{an::Explode{in}});
    }
    case ExprKind::Filter: {
      auto& p = std::get<ex::Filter>(s);
      VEXIL_ASSIGN_OR_RETURN(Node in, lower_ref(std::move(p.input), arena, st));
      // The condition comes second, so the filtered input names the output.
      VEXIL_ASSIGN_OR_RETURN(Node by, lower_ref(std::move(p.by), arena, st));
      return arena.add(ExprNode{an::Filter{in, by}});
    }
    case ExprKind::Window: {
      auto& p = std::get<ex::Window>(s);
      // Goes before the order-by and partition expressions, which share the state, so that the
      // function names the output.
      VEXIL_ASSIGN_OR_RETURN(Node f, lower_ref(std::move(p.function), arena, st));
      std::optional<std::pair<Node, SingleSortOptions>> order_by;
      if (p.order_by) {
        // Always lowered from a copy: the order-by expression stays with the Expr.
        VEXIL_ASSIGN_OR_RETURN(Node o, lower_expr(Expr(*p.order_by->first), arena, st));
        order_by.emplace(o, p.order_by->second);
      }
      // Partition keys are materialized one by one, so a plain number used as a key has a concrete
      // type.
      VEXIL_ASSIGN_OR_RETURN(std::vector<Node> parts,
                             lower_expr_nodes_materialized(std::move(p.partition_by), arena, st));
      return arena.add(ExprNode{an::Window{f, std::move(parts), std::move(order_by), p.options}});
    }
    case ExprKind::Slice: {
      auto& p = std::get<ex::Slice>(s);
      VEXIL_ASSIGN_OR_RETURN(Node in, lower_ref(std::move(p.input), arena, st));
      VEXIL_ASSIGN_OR_RETURN(Node off, lower_ref_materialized(std::move(p.offset), arena, st));
      VEXIL_ASSIGN_OR_RETURN(Node len, lower_ref_materialized(std::move(p.length), arena, st));
      return arena.add(ExprNode{an::Slice{in, off, len}});
    }
    case ExprKind::Len:
      name_once(st, ExprOutputName::literal_lhs(len_output_name()));
      return arena.add(ExprNode{an::Len{}});
    case ExprKind::OpaqueFunction: {
      auto& p = std::get<ex::OpaqueFunction>(s);
      VEXIL_ASSIGN_OR_RETURN(std::vector<ExprIR> inputs, lower_expr_list(std::move(p.input), arena));
      name_from_inputs(st, inputs, p.options.display_name);
      std::string_view display = p.options.display_name;
      return arena.add(ExprNode{an::OpaqueFunction{std::move(inputs), std::move(p.function),
                                                   std::move(p.output_type), p.options, display}});
    }
    // Reached with the payload still whole, so the message can show the expression.
    default: return refused();
  }
}

// Starts with no name, lets the lowering fill it in, and pairs the root node with whatever name
// was found.
Result<ExprIR> lower_with_state(Expr e, NodeArena<ExprNode>& arena, bool strip, bool ignore,
                                bool materialize) {
  ExprLoweringState st{ExprOutputName::none(), strip, ignore};
  Result<Node> n = materialize ? lower_expr_materialized(std::move(e), arena, st)
                               : lower_expr(std::move(e), arena, st);
  if (!n) return std::move(n).error();
  return ExprIR(*n, std::move(st.output_name));
}

}  // namespace

// The recursion between lower_body and its helpers comes back through here, so the stack is
// checked at each level.
Result<Node> lower_expr(Expr e, NodeArena<ExprNode>& arena, ExprLoweringState& state) {
  return stack_guard([&]() -> Result<Node> { return lower_body(std::move(e), arena, state); });
}

// Fixes an open number type only at the root or directly under one alias. The numbers in 1 + 2
// stay open, because the root is a BinaryOp, and so does a number under two aliases.
Result<Node> lower_expr_materialized(Expr e, NodeArena<ExprNode>& arena,
                                     ExprLoweringState& state) {
  if (is_dynamic_number(e)) {
    LitValue v = lit_materialize(e.get_if<ex::Literal>()->value);
    return lower_expr(Expr(ex::Literal{std::move(v)}), arena, state);
  }
  if (const auto* a = e.get_if<ex::Alias>(); a && is_dynamic_number(*a->input)) {
    LitValue v = lit_materialize(a->input->get_if<ex::Literal>()->value);
    // Builds a new alias rather than changing the shared input, so other holders keep the open
    // literal. The alias is kept so that lower_body still applies the state's alias settings to
    // it.
    return lower_expr(Expr(ex::Alias{share(Expr(ex::Literal{std::move(v)})), a->name}), arena, state);
  }
  return lower_expr(std::move(e), arena, state);
}

// The name collected in the state is dropped; use one of the ExprIR forms when it is needed.
Result<Node> lower_expr_to_node(Expr e, NodeArena<ExprNode>& arena) {
  ExprLoweringState st;
  return lower_expr_materialized(std::move(e), arena, st);
}

// A number at the root keeps its open type here, which is why expressions_to_schema materializes
// field types itself.
Result<ExprIR> lower_expr_to_expr_ir(Expr e, NodeArena<ExprNode>& arena) {
  return lower_with_state(std::move(e), arena, true, false, false);
}

// Drops aliases along with their names and materializes the root: a aliased to b is named a here,
// but b by lower_expr_to_expr_ir.
Result<ExprIR> lower_expr_to_expr_ir_unaliased(Expr e, NodeArena<ExprNode>& arena) {
  return lower_with_state(std::move(e), arena, true, true, true);
}

// Each expression has its own state and so its own name. The result matches the input in order and
// length, and the first error discards the list.
Result<std::vector<ExprIR>> lower_expr_list(std::vector<Expr> exprs, NodeArena<ExprNode>& arena) {
  std::vector<ExprIR> out;
  out.reserve(exprs.size());
  for (Expr& e : exprs) {
    VEXIL_ASSIGN_OR_RETURN(ExprIR ir, lower_expr_to_expr_ir(std::move(e), arena));
    out.push_back(std::move(ir));
  }
  return out;
}

Result<std::vector<ExprIR>> lower_expr_list_unaliased(std::vector<Expr> exprs,
                                                      NodeArena<ExprNode>& arena) {
  std::vector<ExprIR> out;
  out.reserve(exprs.size());
  for (Expr& e : exprs) {
    VEXIL_ASSIGN_OR_RETURN(ExprIR ir, lower_expr_to_expr_ir_unaliased(std::move(e), arena));
    out.push_back(std::move(ir));
  }
  return out;
}

// One state runs through the whole list, so at most one name comes out of it, and none if the
// caller's state already holds one.
Result<std::vector<Node>> lower_expr_nodes(std::vector<Expr> exprs, NodeArena<ExprNode>& arena,
                                           ExprLoweringState& state) {
  std::vector<Node> out;
  out.reserve(exprs.size());
  for (Expr& e : exprs) {
    VEXIL_ASSIGN_OR_RETURN(Node n, lower_expr(std::move(e), arena, state));
    out.push_back(n);
  }
  return out;
}

// Differs from lower_expr_nodes only in materializing each item's root; the state is shared in the
// same way.
Result<std::vector<Node>> lower_expr_nodes_materialized(std::vector<Expr> exprs,
                                                        NodeArena<ExprNode>& arena,
                                                        ExprLoweringState& state) {
  std::vector<Node> out;
  out.reserve(exprs.size());
  for (Expr& e : exprs) {
    VEXIL_ASSIGN_OR_RETURN(Node n, lower_expr_materialized(std::move(e), arena, state));
    out.push_back(n);
  }
  return out;
}

}  // namespace vexil::plan
