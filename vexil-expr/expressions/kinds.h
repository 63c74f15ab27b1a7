/// Factories of the EvalExpr kinds; each kind's class lives in its own source file.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vexil-core/chunked_array/ops/sort/sort_options.h"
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
/// The quantile of `input` at the one number `quantile` yields, by `method`, over a frame or per group.
EvalExprRef make_quantile_eval(EvalExprRef input, EvalExprRef quantile, QuantileRule method);
/// The input cast to `dtype` in `mode`.
EvalExprRef make_cast_eval(EvalExprRef input, DataType dtype, CastMode mode, plan::Expr expr);

/// The rows of `input` where `by` is true (a Boolean mask).
EvalExprRef make_filter_eval(EvalExprRef input, EvalExprRef by, plan::Expr expr);
/// `when predicate then truthy otherwise falsy`; `parallel` evaluates the operands as a fork-join.
EvalExprRef make_ternary_eval(EvalExprRef predicate, EvalExprRef truthy, EvalExprRef falsy, plan::Expr expr,
                              bool parallel, bool returns_scalar);
/// The input's values sorted by themselves (per group: the group rows reordered).
EvalExprRef make_sort_eval(EvalExprRef input, SingleSortOptions options, plan::Expr expr);
/// The input's values at the positions `index` gives (per group: positions relative to each group).
EvalExprRef make_gather_eval(EvalExprRef input, EvalExprRef index, bool returns_scalar, plan::Expr expr);
/// The rows [offset, offset + length) of the input (per group: of every group).
EvalExprRef make_slice_eval(EvalExprRef input, EvalExprRef offset, EvalExprRef length, plan::Expr expr);
/// The input's values ordered by the keys `by`.
EvalExprRef make_sort_by_eval(EvalExprRef input, std::vector<EvalExprRef> by, SortMultipleOptions options,
                              plan::Expr expr);

/// The planned parts of a window function.
struct WindowSpec {
  /// The partition key expressions, in the order written.
  std::vector<EvalExprRef> partition_by;
  /// The expression ordering the rows inside each partition, with its options.
  std::optional<std::pair<EvalExprRef, SingleSortOptions>> order_by;
  /// The columns the function reads (sorted, distinct; "literal" or "len" when it reads none).
  std::vector<NameStr> apply_columns;
  /// The alias at the top of the function.
  std::optional<NameStr> out_name;
  /// The function without its top alias.
  plan::Expr function_expr;
  /// The function planned per group, alias included.
  EvalExprRef function;
  plan::WindowMapping mapping = plan::WindowMapping::GroupsToRows;
  /// The whole window expression.
  plan::Expr expr;
};
/// A window function: `function` per partition of the frame's rows, mapped back onto the rows.
EvalExprRef make_window_eval(WindowSpec spec);
/// Returns "groups_to_rows", "explode" or "join".
std::string_view window_mapping_name(plan::WindowMapping mapping);
/// Returns the text that sorts a window into a partition of the window runner: the partition keys' texts in
/// brackets, "_", the mapping's name, and the order-by suffix ("_VX_", its text, descending, "_", nulls_last).
std::string window_partition_key(const plan::ex::Window& window);

/// Returns `flags` when it has `n` entries, else `n` copies of its first entry (false when empty).
std::vector<bool> broadcast_sort_flags(const std::vector<bool>& flags, size_t n);
/// Reorders the rows of every group by the values of `key` at those rows (RowLists out, `sorted_by_first`
/// clear); an empty group fails with ComputeError "expressions in 'sort_by' produced a different number of
/// groups".
Result<GroupIndex> sort_groups_by_key(const GroupIndexView& groups, const Series& key, bool descending,
                                      bool nulls_last);
/// Returns the positions of a UInt32 column without nulls, chunk after chunk.
std::vector<uint32_t> idx_positions(const IdxColumn& idx);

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
