/// Output-field resolution of ExprNode trees.
#include "vexil-plan/plans/aexpr/output_field.h"

#include <type_traits>

#include "vexil-core/datatypes/supertype.h"
#include "vexil-error/macros.h"
#include "vexil-plan/dsl/expr_dyn_fn.h"
#include "vexil-plan/dsl/function_expr/schema.h"
#include "vexil-plan/plans/aexpr/result_types.h"
#include "vexil-utils/stack_guard.h"

namespace vexil::plan {
namespace {

// Works out the name and type an expression yields by recursing from the root: resolve_field
// guards the stack, resolve_impl picks the rule for the node kind, and resolve_node leads back for
// an operand. A flag passed by reference travels along and tells whether the value is still a list
// per group; nodes that yield one value per group clear it. expr_node_output_field sets its
// starting value and wraps the final type in List when it is still set. The first error ends the
// resolution.
Result<Field> resolve_node(Node n, const ResolveState& st, bool& flag) {
  return resolve_field(st.arena.get(n), st, flag);
}
// For operands whose list state must not reach the caller: the flag they set is dropped.
Result<Field> resolve_own(Node n, const ResolveState& st) {
  bool own = false;
  return resolve_node(n, st, own);
}
Status validate_side(Node n, const ResolveState& st) {
  // With validate off, side operands go unchecked; with it on, only their errors count, since
  // their types do not shape the result.
  if (!st.validate) return {};
  return validate_input(n, st.arena, st.schema);
}

bool is_comparison_or_logical(Operator op) {
  switch (op) {
    case Operator::Eq:
    case Operator::EqValidity:
    case Operator::NotEq:
    case Operator::NotEqValidity:
    case Operator::Lt:
    case Operator::LtEq:
    case Operator::Gt:
    case Operator::GtEq:
    case Operator::LogicalAnd:
    case Operator::LogicalOr:
      return true;
    default:
      return false;
  }
}

ArithmeticFamily family_of(Operator op) {
  switch (op) {
    case Operator::Plus:
      return ArithmeticFamily::Add;
    case Operator::Minus:
      return ArithmeticFamily::Sub;
    case Operator::Multiply:
      return ArithmeticFamily::Mul;
    default:
      return ArithmeticFamily::Other;
  }
}

Result<Field> agg_field(const Aggregation& agg, const ResolveState& st, bool& flag) {
  // Resolved before the kind is looked at, so an unknown column fails even for Count, whose type
  // does not depend on the input.
  VEXIL_ASSIGN_OR_RETURN(Field f, resolve_own(agg.input, st));
  switch (agg.kind) {
    case AggregationKind::Min:
    case AggregationKind::Max:
    case AggregationKind::First:
    case AggregationKind::Last:
      // One value per group remains, so the flag is cleared: Min over an Int64 column in the
      // Aggregation context yields Int64, not List(Int64).
      flag = false;
      return f;
    case AggregationKind::Sum:
      flag = false;
      f.dtype = sum_result_dtype(f.dtype);
      return f;
    case AggregationKind::Mean:
    case AggregationKind::Median:
      flag = false;
      // The middle of two neighbouring days falls at noon, which Date cannot hold, hence the
      // Datetime in milliseconds.
      if (f.dtype.is(DTag::Date)) {
        f.dtype = DataType::datetime(TimeUnit::Milliseconds);
      } else {
        float_result_type(f);
      }
      return f;
    case AggregationKind::Std:
    case AggregationKind::Var:
    case AggregationKind::Quantile:
      flag = false;
      float_result_type(f);
      return f;
    case AggregationKind::NUnique:
    case AggregationKind::Count:
      flag = false;
      f.dtype = DataType::uint32();
      return f;
    case AggregationKind::Implode:
      f.dtype = DataType::list(std::move(f.dtype));
      return f;
    case AggregationKind::AggGroups:
      flag = true;
      f.dtype = DataType::list(DataType::uint32());
      return f;
  }
  VEXIL_UNREACHABLE();
}

Result<Field> ternary_field(const an::Ternary& t, const ResolveState& st, bool& flag) {
  // Each branch works on its own copy of the flag. With one shared flag, a literal in the then
  // branch would clear it before the otherwise column is resolved.
  bool t_flag = flag;
  bool f_flag = flag;
  VEXIL_ASSIGN_OR_RETURN(Field then_f, resolve_node(t.if_true, st, t_flag));
  VEXIL_ASSIGN_OR_RETURN(Field other_f, resolve_node(t.if_false, st, f_flag));
  // A Null then branch adds no type information, so the other branch's type is taken as is; the
  // name stays that of the then branch in either case.
  if (then_f.dtype.is(DTag::Null)) {
    then_f.dtype = other_f.dtype;
  } else {
    VEXIL_ASSIGN_OR_RETURN(then_f.dtype, supertype_or_error(then_f.dtype, other_f.dtype));
  }
  flag = t_flag || f_flag;
  return then_f;
}

// Function and OpaqueFunction share the input, error and flag rules; only the final output-field
// service differs.
template <class P>
Result<Field> function_field(const P& p, const ResolveState& st, bool& flag) {
  VEXIL_ASSIGN_OR_RETURN(std::vector<Field> fields, function_input_fields(p.inputs, st, flag));
  if (fields.empty()) {
    if constexpr (std::is_same_v<P, an::Function>) {
      return EngineError::compute("expression: '{}' didn't get any inputs", function_kind_display(p.function));
    } else {
      return EngineError::compute("expression: '{}' didn't get any inputs", p.display_name);
    }
  }
  Field out;
  if constexpr (std::is_same_v<P, an::Function>) {
    VEXIL_ASSIGN_OR_RETURN(out, function_kind_output_field(p.function, st.schema, st.context, fields));
  } else {
    VEXIL_ENSURE(p.output_type != nullptr, ComputeError, "opaque function '{}' has no output type",
                 p.display_name);
    VEXIL_ASSIGN_OR_RETURN(out, p.output_type->output_field(st.schema, st.context, fields));
  }
  const FunctionOptions& o = p.options;
  // A scalar result wins over the other options. Otherwise a function that works on whole groups
  // or changes the length turns even a scalar input into a list per group, but only in the
  // Aggregation context; with none of these options the first input's flag stands.
  if (o.has(FunctionOptions::kReturnsScalar)) {
    flag = false;
  } else if (o.collect_groups == ApplyKind::GroupWise || o.has(FunctionOptions::kChangesLength)) {
    if (st.context == FieldContext::Aggregation) flag = true;
  }
  return out;
}

Result<Field> resolve_impl(const ExprNode& e, const ResolveState& st, bool& flag) {
  return std::visit(
      [&]<class P>(const P& p) -> Result<Field> {
        if constexpr (std::is_same_v<P, an::Len>) {
          flag = false;
          return Field{NameStr("len"), DataType::uint32()};
        } else if constexpr (std::is_same_v<P, an::Window>) {
          // Raised before the function is resolved, so a plain Int64 column with Join mapping
          // comes out as List(Int64) even in the Default context.
          if (p.options.mapping == WindowMapping::Join) flag = true;
          if (st.validate) {
            for (Node k : p.partition_by) VEXIL_TRY(validate_input(k, st.arena, st.schema));
            if (p.order_by) VEXIL_TRY(validate_input(p.order_by->first, st.arena, st.schema));
          }
          return resolve_node(p.function, st, flag);
        } else if constexpr (std::is_same_v<P, an::Explode>) {
          VEXIL_ASSIGN_OR_RETURN(Field f, resolve_own(p.input, st));
          if (f.dtype.is(DTag::List)) {
            // The element type is taken into its own object first, as the assignment replaces the
            // list type it comes from.
            DataType inner = f.dtype.inner();
            f.dtype = std::move(inner);
          }
          return f;
        } else if constexpr (std::is_same_v<P, an::Alias>) {
          VEXIL_ASSIGN_OR_RETURN(Field f, resolve_node(p.input, st, flag));
          f.name = p.name;
          return f;
        } else if constexpr (std::is_same_v<P, an::Column>) {
          // The flag is left as it came in: under Aggregation a bare column stays a list per
          // group.
          if (auto f = schema_get_field(st.schema, p.name.view())) return std::move(*f);
          return EngineError::column_not_found("{}", p.name.view());
        } else if constexpr (std::is_same_v<P, an::Literal>) {
          flag = false;
          return Field{lit_output_name(p.value), lit_dtype(p.value)};
        } else if constexpr (std::is_same_v<P, an::BinaryOp>) {
          if (is_comparison_or_logical(p.op)) {
            VEXIL_ASSIGN_OR_RETURN(Field f, resolve_node(p.left, st, flag));
            f.dtype = DataType::boolean();
            return f;
          }
          // Division has its own type rule and must be taken out before the arithmetic one, where
          // family_of would file it under Other.
          if (p.op == Operator::TrueDivide) {
            return true_division_output_field(p.left, p.right, st, flag);
          }
          return arithmetic_output_field(p.left, p.right, p.op, st, flag);
        } else if constexpr (std::is_same_v<P, an::Cast>) {
          VEXIL_ASSIGN_OR_RETURN(Field f, resolve_node(p.input, st, flag));
          f.dtype = p.dtype;
          return f;
        } else if constexpr (std::is_same_v<P, an::Sort> || std::is_same_v<P, an::SortBy>) {
          return resolve_node(p.input, st, flag);
        } else if constexpr (std::is_same_v<P, an::Gather>) {
          VEXIL_TRY(validate_side(p.index, st));
          // The input is resolved with a flag of its own, so only returns_scalar changes the
          // caller's. Under Aggregation an Int64 column gives Int64 when it is set and List(Int64)
          // when not.
          if (p.returns_scalar) flag = false;
          return resolve_own(p.input, st);
        } else if constexpr (std::is_same_v<P, an::Filter>) {
          VEXIL_TRY(validate_side(p.by, st));
          return resolve_node(p.input, st, flag);
        } else if constexpr (std::is_same_v<P, an::Slice>) {
          VEXIL_TRY(validate_side(p.offset, st));
          VEXIL_TRY(validate_side(p.length, st));
          return resolve_node(p.input, st, flag);
        } else if constexpr (std::is_same_v<P, an::Agg>) {
          return agg_field(p.agg, st, flag);
        } else if constexpr (std::is_same_v<P, an::Ternary>) {
          return ternary_field(p, st, flag);
        } else {
          // A new payload without its own branch stops the build here.
          static_assert(std::is_same_v<P, an::Function> || std::is_same_v<P, an::OpaqueFunction>);
          return function_field(p, st, flag);
        }
      },
      e.v);
}

}  // namespace

Result<Field> resolve_field(const ExprNode& e, const ResolveState& state, bool& per_group_list) {
  return stack_guard([&] { return resolve_impl(e, state, per_group_list); });
}

Result<Field> expr_node_output_field(const ExprNode& e, const Schema& schema, FieldContext ctx,
                                     const NodeArena<ExprNode>& arena) {
  const ResolveState st{schema, arena, ctx, true};
  bool flag = ctx == FieldContext::Aggregation;
  VEXIL_ASSIGN_OR_RETURN(Field f, resolve_field(e, st, flag));
  // The wrap is the last step, so the rules work on element types: a Cast of a column to Float64
  // under Aggregation sets Float64 and only here becomes List(Float64).
  if (flag) f.dtype = DataType::list(std::move(f.dtype));
  return f;
}

Result<DataType> expr_node_output_dtype(const ExprNode& e, const Schema& schema, FieldContext ctx,
                                        const NodeArena<ExprNode>& arena) {
  VEXIL_ASSIGN_OR_RETURN(Field f, expr_node_output_field(e, schema, ctx, arena));
  return std::move(f.dtype);
}

Status validate_input(Node n, const NodeArena<ExprNode>& arena, const Schema& schema) {
  const ResolveState st{schema, arena, FieldContext::Default, true};
  bool flag = false;
  VEXIL_TRY(resolve_field(arena.get(n), st, flag));
  return {};
}

Result<std::vector<Field>> function_input_fields(std::span<const ExprIR> inputs,
                                                 const ResolveState& state, bool& per_group_list) {
  std::vector<Field> out;
  out.reserve(inputs.size());
  for (size_t i = 0; i < inputs.size(); ++i) {
    bool own = false;
    // Only the first input speaks for the whole call; the others get a fresh flag each time round,
    // so a literal second argument cannot clear the first one's state.
    bool& flag = i == 0 ? per_group_list : own;
    // The node is resolved anew instead of through ExprIR::field, whose cached type may already be
    // wrapped in List and which reports no flag.
    VEXIL_ASSIGN_OR_RETURN(Field f, resolve_node(inputs[i].node(), state, flag));
    // output_name panics on an unnamed input, so inputs must be named before they come here.
    f.name = inputs[i].output_name();
    out.push_back(std::move(f));
  }
  return out;
}

void float_result_type(Field& f) { f.dtype = float_result_dtype(f.dtype); }

Result<Field> arithmetic_output_field(Node left, Node right, Operator op, const ResolveState& state,
                                      bool& per_group_list) {
  VEXIL_ASSIGN_OR_RETURN(Field l, resolve_node(left, state, per_group_list));
  VEXIL_ASSIGN_OR_RETURN(Field r, resolve_node(right, state, per_group_list));
  // The result keeps the left operand's name. The literal test looks at the node itself, so a
  // literal under a Cast or Alias counts as an ordinary operand.
  VEXIL_ASSIGN_OR_RETURN(
      l.dtype, arithmetic_result_dtype(family_of(op), operator_text(op), l.dtype, r.dtype,
                                       is_literal_node(left, state.arena),
                                       is_literal_node(right, state.arena)));
  return l;
}

Result<Field> true_division_output_field(Node left, Node right, const ResolveState& state,
                                         bool& per_group_list) {
  VEXIL_ASSIGN_OR_RETURN(Field l, resolve_node(left, state, per_group_list));
  VEXIL_ASSIGN_OR_RETURN(Field r, resolve_node(right, state, per_group_list));
  VEXIL_ASSIGN_OR_RETURN(l.dtype, true_division_result_dtype(l.dtype, r.dtype));
  return l;
}

}  // namespace vexil::plan
