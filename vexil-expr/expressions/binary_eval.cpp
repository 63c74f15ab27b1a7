/// BinaryEval: two operands combined by a comparison, arithmetic, bitwise or logical operator, on frames,
/// per group and per partition.
#include <fmt/format.h>

#include "vexil-core/chunked_array/builder/list/anonymous.h"
#include "vexil-core/chunked_array/list/list.h"
#include "vexil-core/frame/column/column_views.h"
#include "vexil-core/frame/column/column_binary.h"
#include "vexil-core/frame/column/column_ops.h"
#include "vexil-core/series/comparison.h"
#include "vexil-error/error.h"
#include "vexil-error/macros.h"
#include "vexil-expr/expressions/kinds.h"
#include "vexil-plan/plans/conversion/expr_schema.h"
#include "vexil-utils/worker_pool.h"

namespace vexil::expr {

// Evaluates both operand expressions and hands the two results to apply_binary_operator, which
// picks the comparison, arithmetic or bitwise kernel. On a frame the operands give whole columns,
// whose lengths are checked first. On groups the aggregation states of the two sides choose
// between one flat run, one run over the values inside lists, and a run for each group; the result
// goes back into the left context, which carries the groups onward. Partitioned aggregation
// combines the operands' partition results directly. The operator texts are indexed by the
// operator's numeric value, so their order must follow the enum.
std::string_view binary_operator_text(BinaryOperator op) {
  static constexpr std::string_view kTexts[] = {
      "==", "==v", "!=", "!=v", "<", "<=", ">", ">=", "+", "-", "*", "//", "/", "floor_div", "%", "&", "|", "^",
      "&", "|",
  };
  return kTexts[static_cast<size_t>(op)];
}

namespace {

Result<Column> compare_columns(const Column& l, const Column& r, CompareOp op) {
  // A Scalar side takes part as one row, which the comparison broadcasts; it is never expanded first.
  auto side = [](const Column& c) { return c.is_scalar() ? c.as_scalar()->single_value_series() : c.materialized_series(); };
  VEXIL_ASSIGN_OR_RETURN(BooleanColumn mask, series_compare(side(l), side(r), op));
  if (l.is_scalar() && r.is_scalar() && mask.len() == 1) {
    return Column(ScalarColumn::from_value_series(wrap_column_as_series(std::move(mask)), l.len()));
  }
  return column_from_series(wrap_column_as_series(std::move(mask)));
}

// Decides whether FloatDivide passes the operands on in their own types. The test is not
// symmetric: a float on the left is enough, a float on the right alone is not. So Float32 / Int64
// goes through as it is, while Int64 / Float32 has both sides cast to Float64 first.
bool divides_as_is(const DataType& l, const DataType& r) {
  const DTag lt = l.tag();
  const DTag rt = r.tag();
  const bool left_ok = l.is_float() || lt == DTag::Date || lt == DTag::Datetime || lt == DTag::Duration ||
                       lt == DTag::List;
  const bool right_ok = rt == DTag::List || rt == DTag::Date || rt == DTag::Datetime || rt == DTag::Duration ||
                        rt == DTag::Time;
  return left_ok || right_ok;
}

}  // namespace

/// Applies `op` to two columns (no length check: the callers check or broadcast).
Result<Column> apply_binary_operator(const Column& l, const Column& r, BinaryOperator op) {
  switch (op) {
    case BinaryOperator::Equal: return compare_columns(l, r, CompareOp::Equal);
    case BinaryOperator::NullAwareEqual: return compare_columns(l, r, CompareOp::NullAwareEqual);
    case BinaryOperator::NotEqual: return compare_columns(l, r, CompareOp::NotEqual);
    case BinaryOperator::NullAwareNotEqual: return compare_columns(l, r, CompareOp::NullAwareNotEqual);
    case BinaryOperator::Less: return compare_columns(l, r, CompareOp::Less);
    case BinaryOperator::LessEqual: return compare_columns(l, r, CompareOp::LessEqual);
    case BinaryOperator::Greater: return compare_columns(l, r, CompareOp::Greater);
    case BinaryOperator::GreaterEqual: return compare_columns(l, r, CompareOp::GreaterEqual);
    case BinaryOperator::Add: return column_arith(l, r, ArithKind::Add);
    case BinaryOperator::Subtract: return column_arith(l, r, ArithKind::Subtract);
    case BinaryOperator::Multiply: return column_arith(l, r, ArithKind::Multiply);
    case BinaryOperator::Divide: return column_arith(l, r, ArithKind::Divide);
    case BinaryOperator::Remainder: return column_arith(l, r, ArithKind::Remainder);
    case BinaryOperator::FloatDivide: {
      if (divides_as_is(l.dtype(), r.dtype())) return column_arith(l, r, ArithKind::Divide);
      // Casting before the division keeps the fraction for integers: 7 / 2 is computed as 7.0 /
      // 2.0 and gives 3.5.
      VEXIL_ASSIGN_OR_RETURN(Column lf, column_cast(l, DataType::float64()));
      VEXIL_ASSIGN_OR_RETURN(Column rf, column_cast(r, DataType::float64()));
      return column_arith(lf, rf, ArithKind::Divide);
    }
    case BinaryOperator::FloorDivide:
      // No floor division of columns exists; refuse it as an error rather than stopping the run.
      return EngineError::invalid_operation("floor division (`floor_div`) of columns is not supported");
    case BinaryOperator::BitAnd: return column_bitwise(l, r, BitOp::And);
    case BinaryOperator::BitOr: return column_bitwise(l, r, BitOp::Or);
    case BinaryOperator::BitXor: return column_bitwise(l, r, BitOp::Xor);
    case BinaryOperator::BoolAnd:
    case BinaryOperator::BoolOr: {
      // The logical operators reduce both sides to Boolean and then share the bitwise kernel. The
      // cast matters for integers: 2 and 1 share no bit, so a plain bitwise And gives 0, while as
      // truth values both are true and so is the result.
      VEXIL_ASSIGN_OR_RETURN(Column lb, column_cast(l, DataType::boolean()));
      VEXIL_ASSIGN_OR_RETURN(Column rb, column_cast(r, DataType::boolean()));
      return column_bitwise(lb, rb, op == BinaryOperator::BoolAnd ? BitOp::And : BitOp::Or);
    }
  }
  VEXIL_UNREACHABLE();
}

namespace {

// No member is mutable and the evaluating methods are const, so a run leaves nothing behind in the
// node; intermediate results live in the columns and contexts passed between the methods.
class BinaryEval final : public PartitionedAggExpr, public StatsChecker {
 public:
  BinaryEval(EvalExprRef left, BinaryOperator op, EvalExprRef right, plan::Expr expr, bool has_literal,
             bool allow_threading, bool returns_scalar)
      : left_(std::move(left)), right_(std::move(right)), expr_(std::move(expr)), op_(op),
        has_literal_(has_literal), allow_threading_(allow_threading), returns_scalar_(returns_scalar) {}

  const plan::Expr* source_expr() const override { return &expr_; }

  Result<Column> eval_on_frame(const DataFrame& frame, const RunState& state) const override {
    // Both results start empty. Each branch below either fills both or returns early with the left
    // error, so the unwrapping after the branches never meets an empty one.
    std::optional<Result<Column>> lr;
    std::optional<Result<Column>> rr;
    if (state.has_window()) {
      // Window operands must not share cached window results with a sibling: one after the other on a split.
      RunState split = state.split();
      split.clear_cache_window();
      lr = left_->eval_on_frame(frame, split);
      // In the two sequential branches a failing left operand ends the evaluation before the right
      // one starts.
      if (!lr->has_value()) return std::move(*lr);
      rr = right_->eval_on_frame(frame, split);
    } else if (!allow_threading_ || has_literal_) {
      lr = left_->eval_on_frame(frame, state);
      if (!lr->has_value()) return std::move(*lr);
      rr = right_->eval_on_frame(frame, state);
    } else {
      // join returns once both tasks are done, which is what makes capturing the locals by
      // reference valid. Here the right side is evaluated even if the left one fails; the left
      // error is still the one reported, because it is unwrapped first.
      worker_pool().join([&] { lr = left_->eval_on_frame(frame, state); },
                         [&] { rr = right_->eval_on_frame(frame, state); });
    }
    VEXIL_ASSIGN_OR_RETURN(Column l, std::move(*lr));
    VEXIL_ASSIGN_OR_RETURN(Column r, std::move(*rr));
    // A side with one row may be broadcast, so lengths 5 and 1 pass and 5 and 3 are refused. The
    // check belongs here because apply_binary_operator makes none of its own.
    if (l.len() != r.len() && l.len() != 1 && r.len() != 1) {
      return EngineError::shape_mismatch("cannot evaluate two Series of different lengths ({} and {}){}", l.len(),
                                         r.len(), origin_suffix(&expr_));
    }
    return apply_binary_operator(l, r, op_);
  }

  Result<GroupEvalContext> eval_on_groups(const DataFrame& frame, const GroupIndexView& groups,
                                          const RunState& state) const override {
    std::optional<Result<GroupEvalContext>> lr;
    std::optional<Result<GroupEvalContext>> rr;
    worker_pool().join([&] { lr = left_->eval_on_groups(frame, groups, state); },
                       [&] { rr = right_->eval_on_groups(frame, groups, state); });
    VEXIL_ASSIGN_OR_RETURN(GroupEvalContext l, std::move(*lr));
    VEXIL_ASSIGN_OR_RETURN(GroupEvalContext r, std::move(*rr));
    // Both states are read before either context is moved into one of the helpers below.
    const AggState ls = l.state();
    const AggState rs = r.state();
    // A literal counts as a unit when it holds exactly one value. Only such a literal can be
    // paired with ungrouped rows, since one value fits groups of whatever size.
    const bool l_unit = ls == AggState::Literal && l.values().len() == 1;
    const bool r_unit = rs == AggState::Literal && r.values().len() == 1;
    using S = AggState;
    if (ls == S::Literal && rs == S::Literal) return both_literal(std::move(l), std::move(r));
    // One value per group on the left meets the same form or a literal on the right, so a single
    // run over the values is enough, and the result is marked as aggregated.
    if (ls == S::AggregatedScalar && (rs == S::AggregatedScalar || rs == S::Literal)) {
      return element_wise(std::move(l), r, true);
    }
    if (ls == S::Literal && rs == S::AggregatedScalar) return element_wise(std::move(l), r, true);
    // Ungrouped values are combined row for row and stay ungrouped. A literal of three values
    // against such a side is not a unit, so it fails this test and drops to per_group.
    if ((ls == S::NotAggregated && (rs == S::NotAggregated || r_unit)) || (l_unit && rs == S::NotAggregated)) {
      return element_wise(std::move(l), r, false);
    }
    if (ls == S::AggregatedList && rs == S::AggregatedList) return list_wise(std::move(l), r);
    // Takes the mixes left over, such as ungrouped values against one value per group: a group
    // holding [1, 3] minus its value 2 gives the list [-1, 1].
    return per_group(std::move(l), std::move(r));
  }

  // The field is derived from the whole expression, not from the fields of the two operands.
  Result<Field> output_field(const Schema& schema) const override {
    return plan::expr_to_field(expr_, schema, plan::FieldContext::Default);
  }

  void collect_input_columns(NameSet& names) const override {
    left_->collect_input_columns(names);
    right_->collect_input_columns(names);
  }

  bool returns_scalar() const override { return returns_scalar_; }

  const StatsChecker* as_stats_checker() const override { return this; }

  Result<bool> may_match(const io::BatchStats& stats) const override {
    return binary_stats_may_match(*left_, *right_, op_, expr_, stats);
  }

  // Both operands must themselves support partitioned aggregation. Their columns are combined
  // without a length check here, so they have to arrive with matching lengths or with one row on a
  // side.
  Result<Column> aggregate_partition(const DataFrame& frame, const GroupIndexView& groups,
                                     const RunState& state) const override {
    VEXIL_ASSIGN_OR_RETURN(Column l, expect_partitioned(*left_).aggregate_partition(frame, groups, state));
    VEXIL_ASSIGN_OR_RETURN(Column r, expect_partitioned(*right_).aggregate_partition(frame, groups, state));
    return apply_binary_operator(l, r, op_);
  }

 private:
  // Takes the left values out of their context, runs the operator and puts the result back in
  // their place. On an error the emptied context is dropped with the call, so callers never see it
  // half updated. The caller chooses `aggregated`, because the states of both sides decide it.
  Result<GroupEvalContext> element_wise(GroupEvalContext l, const GroupEvalContext& r, bool aggregated) const {
    Column lv = l.take_values();
    VEXIL_ASSIGN_OR_RETURN(Column out, apply_binary_operator(lv, r.values(), op_));
    VEXIL_TRY(l.set_values(std::move(out), aggregated, &expr_, false));
    return l;
  }

  // Both sides one list per group: the operator runs once over the flat values, the left lists' offsets kept.
  Result<GroupEvalContext> list_wise(GroupEvalContext l, const GroupEvalContext& r) const {
    // Values pair up by their position in the flat data, so both sides need the same list lengths
    // group by group. For Add, [[1, 2], [3]] and [[10, 20], [30]] run as [1, 2, 3] + [10, 20, 30],
    // and the result [11, 22, 33] is cut by the left offsets into [[11, 22], [33]].
    VEXIL_ASSIGN_OR_RETURN(const ListColumn* left, column_as_list(l.values()));
    VEXIL_ASSIGN_OR_RETURN(const ListColumn* right, column_as_list(r.values()));
    const Series right_inner = list_get_inner(right->rechunk());
    VEXIL_ASSIGN_OR_RETURN(
        ListColumn out, list_apply_to_inner(left->rechunk(), [&](const Series& inner) -> Result<Series> {
          VEXIL_ASSIGN_OR_RETURN(Column c, apply_binary_operator(column_from_series(inner),
                                                                 column_from_series(right_inner), op_));
          // The left offsets are reused unchanged, so a result of another length would place
          // values in the wrong groups or leave offsets pointing past the end.
          if (c.len() != inner.len()) {
            return EngineError::compute("the function should apply element-wise, it removed elements instead");
          }
          return c.materialized_series();
        }));
    VEXIL_TRY(l.set_values(Column(wrap_column_as_series(std::move(out))), true, &expr_, false));
    return l;
  }

  // Any other mix: the operator runs group by group and the results become one list per group.
  Result<GroupEvalContext> per_group(GroupEvalContext l, GroupEvalContext r) const {
    VEXIL_ASSIGN_OR_RETURN(std::vector<std::optional<Series>> lv, l.group_values(false));
    VEXIL_ASSIGN_OR_RETURN(std::vector<std::optional<Series>> rv, r.group_values(false));
    const size_t n = std::min(lv.size(), rv.size());
    AnonymousListBuilder out(NameStr(l.values().name()), n, std::nullopt);
    for (size_t g = 0; g < n; ++g) {
      // A group missing on either side yields a null list. It still takes its slot, which keeps
      // the output lists aligned with the group numbers.
      if (!lv[g] || !rv[g]) {
        out.push_null_list();
        continue;
      }
      // An error in one group ends the whole evaluation; the lists built so far are discarded.
      VEXIL_ASSIGN_OR_RETURN(Column c, apply_binary_operator(column_from_series(*lv[g]), column_from_series(*rv[g]), op_));
      VEXIL_TRY(out.push_series(c.materialized_series()));
    }
    ListColumn lists = out.finish();
    lists.rename(NameStr(l.values().name()));
    // A result list can differ in length from the rows its group had before, so the groups have to
    // be derived again from the lengths of the new lists.
    l.set_pending_update(GroupUpdate::FromValueLengths);
    l.set_state(AggState::AggregatedList, Column(wrap_column_as_series(std::move(lists))));
    return l;
  }

  // With two literals the operator runs just once, and its result is then spread over the groups.
  // Both contexts must describe the same number of groups, as that count sets the output length.
  Result<GroupEvalContext> both_literal(GroupEvalContext l, GroupEvalContext r) const {
    const size_t n = l.current_groups().len();
    VEXIL_ENSURE(n == r.current_groups().len(), ComputeError, "lhs and rhs should have same group length");
    VEXIL_ASSIGN_OR_RETURN(Column out,
                           apply_binary_operator(column_rechunk(l.values()), column_rechunk(r.values()), op_));
    // An empty result takes this branch too and gives each group an empty list. With two groups, a
    // result [1, 2, 3] becomes [[1, 2, 3], [1, 2, 3]].
    if (out.len() != 1) {
      // Every group holds the whole result as its list.
      Series lists = wrap_column_as_series(series_implode(out.materialized_series())).impl().repeat_value_at(0, n);
      l.set_pending_update(GroupUpdate::FromValueLengths);
      VEXIL_TRY(l.set_values(Column(std::move(lists)), true, &expr_, false));
      return l;
    }
    // A one-value result becomes a Scalar column of n rows, one per group, so the value is not
    // written out n times. A result that is already Scalar only needs its length changed.
    Column per_group = out.is_scalar() ? Column(out.as_scalar()->resize(n))
                                       : Column(ScalarColumn::from_value_series(out.materialized_series(), n));
    VEXIL_TRY(l.set_values(std::move(per_group), true, &expr_, false));
    return l;
  }

  EvalExprRef left_;
  EvalExprRef right_;
  plan::Expr expr_;
  BinaryOperator op_;
  bool has_literal_;
  bool allow_threading_;
  bool returns_scalar_;
};

}  // namespace

EvalExprRef make_binary_eval(EvalExprRef left, BinaryOperator op, EvalExprRef right, plan::Expr expr,
                             bool has_literal, bool allow_threading, bool returns_scalar) {
  return std::make_shared<BinaryEval>(std::move(left), op, std::move(right), std::move(expr), has_literal,
                                      allow_threading, returns_scalar);
}

}  // namespace vexil::expr
