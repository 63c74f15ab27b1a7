/// AliasEval: the input's result under a new output name.
#include "vexil-error/macros.h"
#include "vexil-expr/expressions/kinds.h"

namespace vexil::expr {

namespace {

Column renamed(Column c, const NameStr& name) {
  c.rename(name);
  return c;
}

// Each evaluation runs the input and renames what comes back, leaving values and dtype untouched.
// Whether the result is a literal or a scalar is answered by the input.
class AliasEval final : public PartitionedAggExpr {
 public:
  AliasEval(EvalExprRef input, NameStr name, plan::Expr expr)
      : expr_(std::move(expr)), input_(std::move(input)), name_(std::move(name)) {}

  const plan::Expr* source_expr() const override { return &expr_; }

  Result<Column> eval_on_frame(const DataFrame& frame, const RunState& state) const override {
    VEXIL_ASSIGN_OR_RETURN(Column c, input_->eval_on_frame(frame, state));
    return renamed(std::move(c), name_);
  }

  std::optional<Column> fold_constant_depth(uint8_t depth) const override {
    // The test must come before the subtraction, because zero minus one would wrap to 255 in the
    // unsigned byte. One level is spent here, so the search through nested expressions ends.
    if (depth == 0) return std::nullopt;
    std::optional<Column> c = input_->fold_constant_depth(depth - 1);
    if (!c) return std::nullopt;
    return renamed(std::move(*c), name_);
  }

  Result<GroupEvalContext> eval_on_groups(const DataFrame& frame, const GroupIndexView& groups,
                                          const RunState& state) const override {
    VEXIL_ASSIGN_OR_RETURN(GroupEvalContext ctx, input_->eval_on_groups(frame, groups, state));
    // The state is saved before the values are taken out, since it decides how the renamed column
    // is put back.
    const AggState was = ctx.state();
    Column c = renamed(ctx.take_values(), name_);
    // A literal has to stay a literal, so that its length is not taken for a row count; other
    // states go through set_values, which is told whether the column is already aggregated.
    if (was == AggState::Literal) {
      ctx.set_literal(std::move(c));
    } else {
      const bool aggregated = was == AggState::AggregatedList || was == AggState::AggregatedScalar;
      VEXIL_TRY(ctx.set_values(std::move(c), aggregated, &expr_, false));
    }
    return ctx;
  }

  Result<Field> output_field(const Schema& schema) const override {
    VEXIL_ASSIGN_OR_RETURN(Field f, input_->output_field(schema));
    return Field{name_, std::move(f.dtype)};
  }

  void collect_input_columns(NameSet& names) const override {
    input_->collect_input_columns(names);
    // The new name joins the input's names, so the set is not limited to columns that the input
    // reads.
    names.insert(name_);
  }

  bool is_literal_value() const override { return input_->is_literal_value(); }
  bool returns_scalar() const override { return input_->returns_scalar(); }

  Result<Column> aggregate_partition(const DataFrame& frame, const GroupIndexView& groups,
                                     const RunState& state) const override {
    VEXIL_ASSIGN_OR_RETURN(Column c, expect_partitioned(*input_).aggregate_partition(frame, groups, state));
    return renamed(std::move(c), name_);
  }

  Result<Column> finish_partitions(Column partitioned, const GroupIndexView& groups,
                                   const RunState& state) const override {
    // The name is set again after finishing, so the output does not depend on the input keeping
    // the partial column's name.
    VEXIL_ASSIGN_OR_RETURN(Column c,
                           expect_partitioned(*input_).finish_partitions(std::move(partitioned), groups, state));
    return renamed(std::move(c), name_);
  }

 private:
  plan::Expr expr_;
  EvalExprRef input_;
  NameStr name_;
};

}  // namespace

EvalExprRef make_alias_eval(EvalExprRef input, NameStr name, plan::Expr expr) {
  return std::make_shared<AliasEval>(std::move(input), std::move(name), std::move(expr));
}

}  // namespace vexil::expr
