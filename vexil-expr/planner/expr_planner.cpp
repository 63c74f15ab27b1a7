/// The expression planner: chooses an EvalExpr kind per ExprNode, tracks the implode and window facts and the
/// depth budget of a planning run.
#include "vexil-expr/planner/expr_planner.h"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

#include "vexil-core/frame/column/column_forward.h"
#include "vexil-error/env.h"
#include "vexil-plan/dsl/expr_dyn_fn.h"
#include "vexil-error/error.h"
#include "vexil-error/macros.h"
#include "vexil-expr/expressions/kinds.h"
#include "vexil-plan/dsl/function_expr/dispatch.h"
#include "vexil-plan/plans/aexpr/output_field.h"
#include "vexil-plan/plans/optimizer/to_expr.h"
#include "vexil-utils/env_switches.h"
#include "vexil-utils/stack_guard.h"

namespace vexil::expr {

namespace {

using plan::ExprNode;
using plan::ExprNodeKind;
using plan::Node;
using Arena = plan::NodeArena<ExprNode>;

// Used by read_max_expr_depth when the environment variable is not set.
constexpr uint16_t kDefaultMaxExprDepth = 512;

// Tells from the plan alone whether a node yields a single value, without evaluating it. Node
// kinds not listed, such as columns, sorts, filters and windows, count as not scalar. The answer
// is handed to the binary, ternary and function evaluators.
bool is_scalar_node(Node n, const Arena& arena) {
  return stack_guard([&]() -> bool {
    const ExprNode& e = arena.get(n);
    switch (e.kind()) {
      case ExprNodeKind::Literal: {
        const auto k = e.get_if<plan::an::Literal>()->value.kind();
        // A Series or Range literal can hold many values, so neither is treated as a scalar
        // although both are literals.
        return k != plan::LitKind::Series && k != plan::LitKind::Range;
      }
      case ExprNodeKind::Agg:
      case ExprNodeKind::Len:
        return true;
      case ExprNodeKind::Alias: return is_scalar_node(e.get_if<plan::an::Alias>()->input, arena);
      case ExprNodeKind::Cast: return is_scalar_node(e.get_if<plan::an::Cast>()->input, arena);
      case ExprNodeKind::BinaryOp: {
        const auto* b = e.get_if<plan::an::BinaryOp>();
        return is_scalar_node(b->left, arena) && is_scalar_node(b->right, arena);
      }
      case ExprNodeKind::Ternary: {
        const auto* t = e.get_if<plan::an::Ternary>();
        return is_scalar_node(t->if_true, arena) && is_scalar_node(t->if_false, arena);
      }
      case ExprNodeKind::Function:
      case ExprNodeKind::OpaqueFunction: {
        const auto* f = e.get_if<plan::an::Function>();
        const auto* o = e.get_if<plan::an::OpaqueFunction>();
        const plan::FunctionOptions& opts = f ? f->options : o->options;
        const std::vector<plan::ExprIR>& inputs = f ? f->inputs : o->inputs;
        // The order of these tests matters. A function that returns a scalar qualifies whatever
        // its inputs are, and one that changes the length is ruled out even on scalar inputs.
        // Otherwise the output follows the inputs: one non-scalar input makes it non-scalar, and
        // no inputs at all make it scalar.
        if (opts.flags & plan::FunctionOptions::kReturnsScalar) return true;
        if (opts.flags & plan::FunctionOptions::kChangesLength) return false;
        for (const plan::ExprIR& in : inputs)
          if (!is_scalar_node(in.node(), arena)) return false;
        return true;
      }
      default:
        return false;
    }
  });
}

CastMode cast_mode(plan::CastOptions o) {
  switch (o) {
    case plan::CastOptions::Strict: return CastMode::Strict;
    case plan::CastOptions::NonStrict: return CastMode::NonStrict;
    case plan::CastOptions::Overflowing: return CastMode::Overflowing;
  }
  return CastMode::NonStrict;
}

// A budget of 0 means no check. With a budget of 2 the first node lowers it to 1 and the second to
// 0, which emits the warning; from then on the first test returns early, so the warning is not
// repeated while the budget stays at 0. Planning continues either way.
void spend_depth(ExprPlanState& state) {
  if (state.depth_budget == 0) return;
  if (--state.depth_budget == 0) {
    emit_warning(fmt::format("encountered expression deeper than {} elements; this may overflow the stack, "
                             "consider refactoring",
                             state.depth_limit),
                 WarningKind::UserWarning);
  }
}

// Translates a plan aggregation into the evaluator's kind plus one small parameter. The flag
// selects the NaN variants for Min and Max but becomes the parameter for Count, while Std and Var
// pass their ddof. A new AggregationKind needs a case here or it ends in the unreachable branch.
GroupAggSpec agg_spec(const plan::Aggregation& agg) {
  using K = plan::AggregationKind;
  switch (agg.kind) {
    case K::Min: return {agg.flag ? GroupAggKind::NanMin : GroupAggKind::Min};
    case K::Max: return {agg.flag ? GroupAggKind::NanMax : GroupAggKind::Max};
    case K::Median: return {GroupAggKind::Median};
    case K::NUnique: return {GroupAggKind::NUnique};
    case K::First: return {GroupAggKind::First};
    case K::Last: return {GroupAggKind::Last};
    case K::Mean: return {GroupAggKind::Mean};
    case K::Implode: return {GroupAggKind::Implode};
    case K::Sum: return {GroupAggKind::Sum};
    case K::Count: return {GroupAggKind::Count, uint8_t(agg.flag ? 1 : 0)};
    case K::Std: return {GroupAggKind::Std, agg.ddof};
    case K::Var: return {GroupAggKind::Var, agg.ddof};
    case K::AggGroups: return {GroupAggKind::Groups};
    case K::Quantile: return {GroupAggKind::Quantile};
  }
  VEXIL_UNREACHABLE();
}

Result<EvalExprRef> plan_agg(Node node, const plan::Aggregation& agg, PlanContext context, const Arena& arena,
                             const SchemaRef& schema, ExprPlanState& state) {
  VEXIL_ASSIGN_OR_RETURN(EvalExprRef input, plan_node(agg.input, context, arena, schema, state));
  // The input has been planned by now, so has_implode can report an implode beneath this
  // aggregation. The test must come before the flag is set below; otherwise a lone implode would
  // reject itself.
  if (state.has_implode && context == PlanContext::Aggregation) {
    return EngineError::invalid_operation("'implode' followed by an aggregation is not allowed");
  }
  if (agg.kind == plan::AggregationKind::Implode) state.has_implode = true;
  // Quantile has a second expression to plan, the quantile itself, so it gets its own evaluator
  // and skips the generic path below.
  if (agg.kind == plan::AggregationKind::Quantile) {
    VEXIL_ASSIGN_OR_RETURN(EvalExprRef q, plan_node(agg.quantile, context, arena, schema, state));
    return make_quantile_eval(std::move(input), std::move(q), agg.method);
  }
  // Outside an aggregation context no output field is computed and the evaluator may use threads
  // if the state permits. In an aggregation context the field is resolved from the schema, where
  // an error can stop planning, and threading is turned off.
  if (context == PlanContext::Default) {
    if (agg.kind == plan::AggregationKind::AggGroups) {
      return EngineError::invalid_operation("agg groups expression only supported in aggregation context");
    }
    return make_aggregation_eval(std::nullopt, std::move(input), agg_spec(agg), state.allow_threading);
  }
  VEXIL_ASSIGN_OR_RETURN(Field field, plan::expr_node_output_field(arena.get(node), *schema,
                                                                   plan::FieldContext::Aggregation, arena));
  return make_aggregation_eval(std::move(field), std::move(input), agg_spec(agg), false);
}

// The leaf column names under `root`, sorted and distinct, or "literal" / "len" when it reads no column.
Result<std::vector<NameStr>> window_apply_columns(Node root, const Arena& arena) {
  std::vector<NameStr> names;
  bool literal = false;
  bool len = false;
  // An explicit stack replaces recursion, so the depth of the expression costs heap memory and not
  // call stack.
  std::vector<Node> stack{root};
  while (!stack.empty()) {
    const ExprNode& n = arena.get(stack.back());
    stack.pop_back();
    if (const auto* c = n.get_if<plan::an::Column>()) names.push_back(c->name);
    literal |= n.kind() == ExprNodeKind::Literal;
    len |= n.kind() == ExprNodeKind::Len;
    n.inputs(stack);
  }
  // Sorting comes first because unique drops just adjacent duplicates: b, a, b becomes a, b, b and
  // then a, b.
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  // Column names win over the fallbacks. For `a + 1` the result is "a" although a literal was
  // seen, and "literal" wins over "len" when both occur without a column.
  if (!names.empty()) return names;
  if (literal) return std::vector<NameStr>{NameStr("literal")};
  if (len) return std::vector<NameStr>{NameStr("len")};
  return EngineError::compute(
      "cannot apply a window function, did not find a root column; this is likely due to a syntax error in this "
      "expression: {}",
      plan::expr_node_to_expr(root, arena).display());
}

// Fills a WindowSpec with both forms of the window: planned evaluators to run, and rebuilt
// expressions from which WindowEval reads its facts, its cache key and its output field.
Result<EvalExprRef> plan_window(Node node, const plan::an::Window& w, const Arena& arena, const SchemaRef& schema,
                                ExprPlanState& state) {
  state.has_windows = state.has_window = true;
  WindowSpec spec;
  // Planned for aggregation because WindowEval runs the function through eval_on_groups. The node
  // still includes its alias here; the alias is peeled off just for function_expr below.
  VEXIL_ASSIGN_OR_RETURN(spec.function, plan_node(w.function, PlanContext::Aggregation, arena, schema, state));
  if (w.order_by) {
    VEXIL_ASSIGN_OR_RETURN(EvalExprRef order,
                           plan_node(w.order_by->first, PlanContext::Aggregation, arena, schema, state));
    spec.order_by.emplace(std::move(order), w.order_by->second);
  }
  Node function = w.function;
  // One outer alias is removed and kept as the output name. WindowEval::output_field derives the
  // field from the bare function and then applies this name.
  if (const auto* a = arena.get(function).get_if<plan::an::Alias>()) {
    spec.out_name = a->name;
    function = a->input;
  }
  spec.function_expr = plan::expr_node_to_expr(function, arena);
  spec.expr = plan::expr_node_to_expr(node, arena);
  // Set a second time because planning the function or the order key can pass through reset_local,
  // as plan_function does for its inputs.
  state.has_windows = state.has_window = true;
  for (Node k : w.partition_by) {
    // Partition keys are planned from a fresh local state, so flags raised by the function or by
    // an earlier key do not affect the next one.
    state.reset_local();
    VEXIL_ASSIGN_OR_RETURN(EvalExprRef key, plan_node(k, PlanContext::Aggregation, arena, schema, state));
    spec.partition_by.push_back(std::move(key));
  }
  VEXIL_ASSIGN_OR_RETURN(spec.apply_columns, window_apply_columns(function, arena));
  spec.mapping = w.options.mapping;
  return make_window_eval(std::move(spec));
}

// Plans built-in and opaque functions alike: exactly one of f and o is set, and the options and
// inputs are read from whichever it is.
Result<EvalExprRef> plan_function(Node node, PlanContext context, const Arena& arena, const SchemaRef& schema,
                                  ExprPlanState& state) {
  const ExprNode& e = arena.get(node);
  const auto* f = e.get_if<plan::an::Function>();
  const auto* o = e.get_if<plan::an::OpaqueFunction>();
  const plan::FunctionOptions& options = f ? f->options : o->options;
  const std::vector<plan::ExprIR>& inputs = f ? f->inputs : o->inputs;
  const bool scalar = is_scalar_node(node, arena);
  const plan::FieldContext field_context =
      context == PlanContext::Aggregation ? plan::FieldContext::Aggregation : plan::FieldContext::Default;
  // The field itself is dropped. The call is made so that a type error in the function stops
  // planning before its inputs are planned.
  VEXIL_TRY(plan::expr_node_output_field(e, *schema, field_context, arena));
  const bool reduces_groups = options.has(plan::FunctionOptions::kReturnsScalar) &&
                              options.group_call_mode() == plan::GroupCallMode::PerGroup;
  // Read before the loop, since reset_local runs ahead of each input and the window flag of the
  // surrounding expression could no longer be read from the state afterwards.
  const bool had_window = state.has_window;
  std::vector<EvalExprRef> planned;
  planned.reserve(inputs.size());
  for (const plan::ExprIR& in : inputs) {
    state.reset_local();
    // Inputs go through build_eval_expr and not plan_node because an ExprIR can carry its own
    // output name, which has to be applied as an alias.
    VEXIL_ASSIGN_OR_RETURN(EvalExprRef p, build_eval_expr(in, context, arena, schema, state));
    // has_implode was reset before this input, so it speaks for this input alone. An imploded
    // input is refused in an aggregation context if the function reduces groups to a scalar or was
    // reached with the window flag set.
    if ((reduces_groups || had_window) && state.has_implode && context == PlanContext::Aggregation) {
      return EngineError::invalid_operation("'implode' followed by an aggregation is not allowed");
    }
    planned.push_back(std::move(p));
  }
  // A built-in function is turned into a column function here, while an opaque one already carries
  // its own, which is shared and not rebuilt.
  std::shared_ptr<const plan::ColumnFunction> function =
      f ? plan::function_kind_to_column_function(f->function) : o->function;
  return make_apply_eval(std::move(planned), std::move(function), plan::expr_node_to_expr(node, arena), options,
                         state.allow_threading, schema, scalar);
}

// The column function of an Explode node: the first input's lists flattened.
class ExplodeFunction final : public plan::ColumnFunction {
 public:
  Result<std::optional<Column>> call_columns(std::span<Column> inputs) const override {
    return explode_function(inputs);
  }
};

// The function holds no state, so one instance, built on the first call, serves all Explode nodes.
std::shared_ptr<const plan::ColumnFunction> explode_column_function() {
  static const std::shared_ptr<const plan::ColumnFunction> f = std::make_shared<ExplodeFunction>();
  return f;
}

// Maps a node to its evaluator, planning the inputs first and passing the shared state along.
// Recursion goes back through plan_node, not straight into this function, so that each level
// passes through stack_guard.
Result<EvalExprRef> plan_node_inner(Node node, PlanContext context, const Arena& arena, const SchemaRef& schema,
                                    ExprPlanState& state) {
  spend_depth(state);
  const ExprNode& e = arena.get(node);
  // Rebuilds the expression tree for this node when called. It is a lambda so that branches which
  // do not need the source, such as aggregations and windows, do not pay for it.
  auto source = [&] { return plan::expr_node_to_expr(node, arena); };
  switch (e.kind()) {
    case ExprNodeKind::Alias: {
      const auto& a = *e.get_if<plan::an::Alias>();
      VEXIL_ASSIGN_OR_RETURN(EvalExprRef input, plan_node(a.input, context, arena, schema, state));
      return make_alias_eval(std::move(input), a.name, source());
    }
    case ExprNodeKind::Column:
      return make_column_eval(e.get_if<plan::an::Column>()->name, source(), schema);
    case ExprNodeKind::Literal:
      // Left in the state for the parent: the binary branch passes it to its evaluator, and the
      // ternary branch counts it.
      state.has_literal = true;
      return make_literal_eval(e.get_if<plan::an::Literal>()->value, source());
    case ExprNodeKind::BinaryOp: {
      const auto& b = *e.get_if<plan::an::BinaryOp>();
      const bool scalar = is_scalar_node(node, arena);
      VEXIL_ASSIGN_OR_RETURN(EvalExprRef l, plan_node(b.left, context, arena, schema, state));
      VEXIL_ASSIGN_OR_RETURN(EvalExprRef r, plan_node(b.right, context, arena, schema, state));
      // The two operator lists share one order.
      return make_binary_eval(std::move(l), static_cast<BinaryOperator>(b.op), std::move(r), source(),
                              state.has_literal, state.allow_threading, scalar);
    }
    case ExprNodeKind::Cast: {
      const auto& c = *e.get_if<plan::an::Cast>();
      VEXIL_ASSIGN_OR_RETURN(EvalExprRef input, plan_node(c.input, context, arena, schema, state));
      return make_cast_eval(std::move(input), c.dtype, cast_mode(c.options), source());
    }
    case ExprNodeKind::Agg:
      return plan_agg(node, e.get_if<plan::an::Agg>()->agg, context, arena, schema, state);
    case ExprNodeKind::Slice: {
      const auto& s = *e.get_if<plan::an::Slice>();
      VEXIL_ASSIGN_OR_RETURN(EvalExprRef input, plan_node(s.input, context, arena, schema, state));
      VEXIL_ASSIGN_OR_RETURN(EvalExprRef offset, plan_node(s.offset, context, arena, schema, state));
      VEXIL_ASSIGN_OR_RETURN(EvalExprRef length, plan_node(s.length, context, arena, schema, state));
      // Tested after the input, offset and length are planned, so an implode in one of the three
      // is caught. Outside an aggregation context the slice is allowed.
      if (state.has_implode && context == PlanContext::Aggregation) {
        return EngineError::invalid_operation("'implode' followed by a slice during aggregation is not allowed");
      }
      return make_slice_eval(std::move(input), std::move(offset), std::move(length), source());
    }
    case ExprNodeKind::Window:
      return plan_window(node, *e.get_if<plan::an::Window>(), arena, schema, state);
    case ExprNodeKind::Len:
      return make_len_eval(source());
    case ExprNodeKind::Explode: {
      const plan::FieldContext field_context =
          context == PlanContext::Aggregation ? plan::FieldContext::Aggregation : plan::FieldContext::Default;
      // Run for its error alone: an input that cannot be exploded under this schema should fail
      // while planning, before an evaluator exists.
      VEXIL_TRY(plan::expr_node_output_field(e, *schema, field_context, arena));
      VEXIL_ASSIGN_OR_RETURN(EvalExprRef input,
                             plan_node(e.get_if<plan::an::Explode>()->input, context, arena, schema, state));
      // Explode has no function options of its own in the plan, so they are made up here for the
      // general apply evaluator. It is applied group by group, and it is marked as not scalar
      // because one list can turn into many rows.
      plan::FunctionOptions options;
      options.collect_groups = plan::ApplyKind::GroupWise;
      options.flags = plan::FunctionOptions::kAllowGroupEval;
      options.check_output_length = true;
      std::vector<EvalExprRef> inputs{std::move(input)};
      return make_apply_eval(std::move(inputs), explode_column_function(), source(), options, state.allow_threading,
                             schema, false);
    }
    case ExprNodeKind::Sort: {
      const auto& s = *e.get_if<plan::an::Sort>();
      VEXIL_ASSIGN_OR_RETURN(EvalExprRef input, plan_node(s.input, context, arena, schema, state));
      return make_sort_eval(std::move(input), s.options, source());
    }
    case ExprNodeKind::Gather: {
      const auto& g = *e.get_if<plan::an::Gather>();
      VEXIL_ASSIGN_OR_RETURN(EvalExprRef input, plan_node(g.input, context, arena, schema, state));
      VEXIL_ASSIGN_OR_RETURN(EvalExprRef index, plan_node(g.index, context, arena, schema, state));
      return make_gather_eval(std::move(input), std::move(index), g.returns_scalar, source());
    }
    case ExprNodeKind::SortBy: {
      const auto& sb = *e.get_if<plan::an::SortBy>();
      VEXIL_ASSIGN_OR_RETURN(EvalExprRef input, plan_node(sb.input, context, arena, schema, state));
      std::vector<EvalExprRef> by;
      by.reserve(sb.by.size());
      for (Node k : sb.by) {
        // Reset per key, so that flags raised by the input or by one sort key are not carried into
        // the next.
        state.reset_local();
        VEXIL_ASSIGN_OR_RETURN(EvalExprRef key, plan_node(k, context, arena, schema, state));
        by.push_back(std::move(key));
      }
      return make_sort_by_eval(std::move(input), std::move(by), sb.sort_options, source());
    }
    case ExprNodeKind::Filter: {
      const auto& f = *e.get_if<plan::an::Filter>();
      VEXIL_ASSIGN_OR_RETURN(EvalExprRef input, plan_node(f.input, context, arena, schema, state));
      VEXIL_ASSIGN_OR_RETURN(EvalExprRef by, plan_node(f.by, context, arena, schema, state));
      return make_filter_eval(std::move(input), std::move(by), source());
    }
    case ExprNodeKind::Ternary: {
      const auto& t = *e.get_if<plan::an::Ternary>();
      const bool scalar = is_scalar_node(node, arena);
      int literals = 0;
      EvalExprRef parts[3];
      const Node nodes[3] = {t.condition, t.if_true, t.if_false};
      for (int i = 0; i < 3; ++i) {
        // Without this reset a literal in the condition would still be flagged for the two
        // branches, and the count below would be too high.
        state.reset_local();
        VEXIL_ASSIGN_OR_RETURN(parts[i], plan_node(nodes[i], context, arena, schema, state));
        literals += state.has_literal ? 1 : 0;
      }
      // Threading is given up once two of the three parts contain a literal. With condition `x >
      // 1`, value 2 and otherwise `b`, the condition and the value both count, so it is off; with
      // a plain column as the condition the count is 1 and threading stays as the state allows.
      return make_ternary_eval(std::move(parts[0]), std::move(parts[1]), std::move(parts[2]), source(),
                               state.allow_threading && literals < 2, scalar);
    }
    case ExprNodeKind::OpaqueFunction:
    case ExprNodeKind::Function: return plan_function(node, context, arena, schema, state);
  }
  VEXIL_UNREACHABLE();
}

}  // namespace

// An unset variable gives the default and text that is not a decimal number gives an error. A
// number above 65535 does not fit the type and becomes 0, the value at which spend_depth does
// nothing: 70000 gives 0, while 600 is kept as it is.
Result<uint16_t> read_max_expr_depth() {
  std::optional<std::string> text = env_text("VEXIL_MAX_EXPR_DEPTH");
  if (!text) return kDefaultMaxExprDepth;
  auto v = parse_u64_decimal(*text);
  if (!v) return EngineError::compute("could not parse 'max_expr_depth': {}", *text);
  return *v > UINT16_MAX ? uint16_t{0} : static_cast<uint16_t>(*v);
}

// The entry point for planning one node, and the one the recursive calls use. An expression's
// nesting decides how deep the calls go, which is why each level is wrapped in stack_guard.
Result<EvalExprRef> plan_node(Node node, PlanContext context, const Arena& arena, const SchemaRef& schema,
                              ExprPlanState& state) {
  return stack_guard([&] { return plan_node_inner(node, context, arena, schema, state); });
}

Result<EvalExprRef> build_eval_expr(const plan::ExprIR& expr, PlanContext context, const Arena& arena,
                                    const SchemaRef& schema, ExprPlanState& state) {
  VEXIL_ASSIGN_OR_RETURN(EvalExprRef out, plan_node(expr.node(), context, arena, schema, state));
  // The output name is kept beside the node and not inside it, so a renamed expression needs an
  // alias evaluator around the planned one. The source expression given to it is the node without
  // that name. Other kinds of output name leave the evaluator as planned.
  if (expr.output_name_inner().kind == plan::ExprOutputName::Kind::Alias) {
    return make_alias_eval(std::move(out), expr.output_name_inner().name, plan::expr_node_to_expr(expr.node(), arena));
  }
  return out;
}

// Plans the expressions in order and stops at the first error, dropping those already planned. An
// empty span gives an empty vector and leaves the state untouched.
Result<std::vector<EvalExprRef>> build_eval_exprs(std::span<const plan::ExprIR> exprs, PlanContext context,
                                                  const Arena& arena, const SchemaRef& schema,
                                                  ExprPlanState& state) {
  std::vector<EvalExprRef> out;
  out.reserve(exprs.size());
  for (const plan::ExprIR& e : exprs) {
    // Starts each expression with fresh local flags, so an implode or literal in one does not
    // restrict the next. After the call the local flags describe the last expression.
    state.reset_local();
    VEXIL_ASSIGN_OR_RETURN(EvalExprRef p, build_eval_expr(e, context, arena, schema, state));
    out.push_back(std::move(p));
  }
  return out;
}

}  // namespace vexil::expr
