/// LenEval: the number of rows of the frame, or of each group, named "len".
#include "vexil-core/frame/column/column_group_agg.h"
#include "vexil-error/macros.h"
#include "vexil-expr/expressions/kinds.h"
#include "vexil-plan/plans/aexpr/output_names.h"

namespace vexil::expr {

namespace {

using plan::len_output_name;

// Counts rows without reading any column: a frame gives its height in a one-row UInt32 column,
// groups give one length each, in group order. The partitioned path runs in two steps:
// aggregate_partition counts each key's rows inside one partition by way of eval_on_groups, then
// finish_partitions sums those partial counts over the final groups. The results are named
// `len_output_name()`, as output_field promises.
class LenEval final : public PartitionedAggExpr {
 public:
  explicit LenEval(plan::Expr expr) : expr_(std::move(expr)) {}

  const plan::Expr* source_expr() const override { return &expr_; }

  Result<Column> eval_on_frame(const DataFrame& frame, const RunState&) const override {
    arrow::Vec<uint32_t> v;
    v.push_back(static_cast<uint32_t>(frame.height()));
    return column_from_series(wrap_column_as_series(IdxColumn::from_vec(len_output_name(), std::move(v))));
  }

  Result<GroupEvalContext> eval_on_groups(const DataFrame&, const GroupIndexView& groups,
                                          const RunState&) const override {
    arrow::Vec<uint32_t> v;
    v.reserve(groups.len());
    // Lengths come from the group index alone, so an empty group still gets its 0: groups of 3, 0
    // and 2 rows give [3, 0, 2].
    for (size_t g = 0; g < groups.len(); ++g) v.push_back(groups.group_len(g));
    Column c = column_from_series(wrap_column_as_series(IdxColumn::from_vec(len_output_name(), std::move(v))));
    return GroupEvalContext(std::move(c), groups, true);
  }

  Result<Field> output_field(const Schema&) const override { return Field{len_output_name(), DataType::uint32()}; }
  void collect_input_columns(NameSet&) const override {}
  bool returns_scalar() const override { return true; }

  Result<Column> aggregate_partition(const DataFrame& frame, const GroupIndexView& groups,
                                     const RunState& state) const override {
    VEXIL_ASSIGN_OR_RETURN(GroupEvalContext ctx, eval_on_groups(frame, groups, state));
    return ctx.values_by_group();
  }

  // `partitioned` holds counts, not rows, so they must be summed and not counted again: partials 3
  // and 4 of one key make 7, where a second count would give 2.
  Result<Column> finish_partitions(Column partitioned, const GroupIndexView& groups,
                                   const RunState&) const override {
    // The partial counts of a key add up to its row count.
    Column c = column_agg_sum(partitioned, *groups.as_index());
    c.rename(len_output_name());
    return c;
  }

 private:
  plan::Expr expr_;
};

}  // namespace

EvalExprRef make_len_eval(plan::Expr expr) { return std::make_shared<LenEval>(std::move(expr)); }

}  // namespace vexil::expr
