/// Factories of the EvalExpr kinds; each kind's class lives in its own source file.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "vexil-core/datatypes/dtype.h"
#include "vexil-core/datatypes/schema.h"
#include "vexil-expr/expressions/eval_expr.h"
#include "vexil-plan/dsl/expr.h"
#include "vexil-plan/plans/lit.h"
#include "vexil-utils/vx_str/name_str.h"

namespace vexil::expr {

/// The twenty binary operators in their fixed order (display texts: `binary_operator_text`).
enum class BinaryOperator : uint8_t {
  Equal, NullAwareEqual, NotEqual, NullAwareNotEqual, Less, LessEqual, Greater, GreaterEqual, Add, Subtract,
  Multiply, Divide, FloatDivide, FloorDivide, Remainder, BitAnd, BitOr, BitXor, BoolAnd, BoolOr,
};
/// Returns the operator's display text ("==", "//", "floor_div", ...).
std::string_view binary_operator_text(BinaryOperator op);
/// Applies `op` to two columns, without the length check of evaluation.
Result<Column> apply_binary_operator(const Column& left, const Column& right, BinaryOperator op);

/// The aggregations of AggregationEval, in their fixed order (display names: `group_agg_kind_name`).
enum class GroupAggKind : uint8_t {
  Min, NanMin, Max, NanMax, Median, Mean, First, Last, Sum, Groups, NUnique, Quantile, Count, Implode, Std, Var,
};
/// Returns the kind's display name ("min", "nan_min", ..., "count", "list", "std", "var").
std::string_view group_agg_kind_name(GroupAggKind kind);

/// An aggregation with its one-byte payload: `include_nulls` (0 or 1) of Count, `ddof` of Std and Var.
struct GroupAggSpec {
  GroupAggKind kind = GroupAggKind::Min;
  uint8_t param = 0;
};

/// A reference to the input column `name`; `schema` is the planning input schema (its positions are guesses).
EvalExprRef make_column_eval(NameStr name, plan::Expr expr, SchemaRef schema);
/// A constant.
EvalExprRef make_literal_eval(plan::LitValue value, plan::Expr expr);
/// The row count of the frame, or of each group.
EvalExprRef make_len_eval(plan::Expr expr);
/// `left op right`; `has_literal`, `allow_threading` and `returns_scalar` are the planner's flags.
EvalExprRef make_binary_eval(EvalExprRef left, BinaryOperator op, EvalExprRef right, plan::Expr expr,
                             bool has_literal, bool allow_threading, bool returns_scalar);
/// The input's result under a new name.
EvalExprRef make_alias_eval(EvalExprRef input, NameStr name, plan::Expr expr);
/// The aggregation `spec` of `input`. `field` is the output Field planned for the aggregation context (absent in
/// the default context); `single_pass` keeps whole-frame reductions in one piece.
EvalExprRef make_aggregation_eval(std::optional<Field> field, EvalExprRef input, GroupAggSpec spec, bool single_pass);
/// The input cast to `dtype` in `mode`.
EvalExprRef make_cast_eval(EvalExprRef input, DataType dtype, CastMode mode, plan::Expr expr);

/// The call of `function` on the results of `inputs`, planned from the function expression `expr` with its
/// `options` (call mode, flags, `check_output_length`); `allow_threading` and `node_is_scalar` are the planner's.
EvalExprRef make_apply_eval(std::vector<EvalExprRef> inputs, std::shared_ptr<const plan::ColumnFunction> function,
                            plan::Expr expr, const plan::FunctionOptions& options, bool allow_threading,
                            SchemaRef input_schema, bool node_is_scalar);

/// Decides from statistics whether `left op right` (planned from the binary expression `expr`) may hold for some
/// row of the batch: And and Or of two checkable sides combine their answers; a comparison of a plain column with
/// a constant compares the constant with the column's minimum and maximum. False only when the statistics prove
/// no row passes; a comparison that cannot be evaluated reads the batch. Fails only with the ColumnNotFound of a
/// column the statistics lack, or with an error of a nested checker.
Result<bool> binary_stats_may_match(const EvalExpr& left, const EvalExpr& right, BinaryOperator op,
                                    const plan::Expr& expr, const io::BatchStats& stats);

/// The scan statistics checker of the null tests "is_null" and "is_not_null" of a column; `expr` is the
/// function expression. Null for every other expression.
std::shared_ptr<const StatsChecker> make_null_count_checker(const plan::Expr& expr);

}  // namespace vexil::expr
