/// CastEval: the input cast to a target type, with its constant folded once.
#include <mutex>

#include "vexil-core/chunked_array/list/list.h"
#include "vexil-core/frame/column/column_ops.h"
#include "vexil-core/frame/column/column_views.h"
#include "vexil-error/error.h"
#include "vexil-error/macros.h"
#include "vexil-expr/expressions/kinds.h"

namespace vexil::expr {

namespace {

// Evaluates the input expression and converts whatever comes back to the target type, through one
// private helper that applies the same type and cast mode on each path. Frame and partition
// results are cast as whole columns. Group results are cast in the form they arrive in, so lists
// stay lists, single values stay single values and literals stay literals. A constant input can
// also be folded ahead of evaluation; that result is kept in the node and is the only state that
// changes after construction.
class CastEval final : public PartitionedAggExpr {
 public:
  CastEval(EvalExprRef input, DataType dtype, CastMode mode, plan::Expr expr)
      : input_(std::move(input)), dtype_(std::move(dtype)), expr_(std::move(expr)), mode_(mode) {}

  const plan::Expr* source_expr() const override { return &expr_; }

  Result<Column> eval_on_frame(const DataFrame& frame, const RunState& state) const override {
    VEXIL_ASSIGN_OR_RETURN(Column c, input_->eval_on_frame(frame, state));
    return cast(c);
  }

  std::optional<Column> fold_constant_depth(uint8_t depth) const override {
    // The first request fixes the folded value, whatever depth later requests ask for.
    std::call_once(folded_once_, [&] { folded_ = fold(depth); });
    // By this point call_once has completed, in this thread or another, so the stored value is no
    // longer being written and can be copied out.
    return folded_;
  }

  Result<GroupEvalContext> eval_on_groups(const DataFrame& frame, const GroupIndexView& groups,
                                          const RunState& state) const override {
    VEXIL_ASSIGN_OR_RETURN(GroupEvalContext ctx, input_->eval_on_groups(frame, groups, state));
    switch (ctx.state()) {
      case AggState::AggregatedList: {
        // The inner values are cast in one pass; the lists keep their offsets and validity.
        VEXIL_ASSIGN_OR_RETURN(const ListColumn* lists, column_as_list(ctx.values()));
        // The cast sees the values of all lists as one Series, so [[1, 2], [3]] is converted as
        // [1, 2, 3] in a single call rather than list by list.
        VEXIL_ASSIGN_OR_RETURN(ListColumn out, list_apply_to_inner(*lists, [&](const Series& inner) -> Result<Series> {
                                 VEXIL_ASSIGN_OR_RETURN(Column c, cast(column_from_series(inner)));
                                 return c.materialized_series();
                               }));
        VEXIL_TRY(ctx.set_values(Column(wrap_column_as_series(std::move(out))), true, nullptr, false));
        return ctx;
      }
      case AggState::AggregatedScalar: {
        VEXIL_ASSIGN_OR_RETURN(Column c, cast(ctx.values()));
        VEXIL_TRY(ctx.set_values(std::move(c), true, nullptr, false));
        return ctx;
      }
      case AggState::NotAggregated:
      case AggState::Literal: {
        // The returned groups are not used. The call has to come before the values are flattened
        // and replaced, so that the groups are settled while the context still holds its old
        // values.
        ctx.current_groups();
        VEXIL_ASSIGN_OR_RETURN(Column c, cast(ctx.flat_values()));
        // A literal is stored back as a literal. Marked as ungrouped values instead, a one-row
        // constant would be taken for row data that has to match the groups.
        if (ctx.state() == AggState::Literal) {
          ctx.set_literal(std::move(c));
        } else {
          VEXIL_TRY(ctx.set_values(std::move(c), false, nullptr, false));
        }
        return ctx;
      }
    }
    VEXIL_UNREACHABLE();
  }

  // The cast changes only the type: the name comes from the input's field, and the input's own
  // type is dropped.
  Result<Field> output_field(const Schema& schema) const override {
    VEXIL_ASSIGN_OR_RETURN(Field f, input_->output_field(schema));
    return Field{std::move(f.name), dtype_};
  }

  void collect_input_columns(NameSet& names) const override { input_->collect_input_columns(names); }
  bool returns_scalar() const override { return input_->returns_scalar(); }

  Result<Column> aggregate_partition(const DataFrame& frame, const GroupIndexView& groups,
                                     const RunState& state) const override {
    VEXIL_ASSIGN_OR_RETURN(Column c, expect_partitioned(*input_).aggregate_partition(frame, groups, state));
    return cast(c);
  }

  Result<Column> finish_partitions(Column partitioned, const GroupIndexView& groups,
                                   const RunState& state) const override {
    return expect_partitioned(*input_).finish_partitions(std::move(partitioned), groups, state);
  }

 private:
  Result<Column> cast(const Column& c) const { return column_cast_with_options(c, dtype_, mode_); }

  // Depth limits how far folding descends, and each cast uses up one level. With depth 1, a cast
  // directly above another cast folds to nothing, because the inner one is asked with depth 0.
  // Testing for 0 first also keeps the unsigned subtraction from wrapping round to 255.
  std::optional<Column> fold(uint8_t depth) const {
    if (depth == 0) return std::nullopt;
    std::optional<Column> c = input_->fold_constant_depth(depth - 1);
    // Only a single value counts as a constant; an empty or longer column is left to normal
    // evaluation.
    if (!c || c->len() != 1) return std::nullopt;
    // A failing cast folds to nothing; evaluation reports the error later.
    Result<Column> out = cast(*c);
    if (!out.has_value()) return std::nullopt;
    return std::move(*out);
  }

  EvalExprRef input_;
  DataType dtype_;
  plan::Expr expr_;
  CastMode mode_;
  // Mutable because folding happens inside a const method. A once_flag can be neither copied nor
  // moved, so the node is built in place by make_shared.
  mutable std::once_flag folded_once_;
  mutable std::optional<Column> folded_;
};

}  // namespace

EvalExprRef make_cast_eval(EvalExprRef input, DataType dtype, CastMode mode, plan::Expr expr) {
  return std::make_shared<CastEval>(std::move(input), std::move(dtype), mode, std::move(expr));
}

}  // namespace vexil::expr
