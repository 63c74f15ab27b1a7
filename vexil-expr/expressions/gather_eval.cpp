/// GatherEval: the values of one expression at the positions another gives, on frames and per group (five
/// paths chosen by the index's type and state).
#include <optional>
#include <vector>

#include "vexil-core/chunked_array/builder/list/anonymous.h"
#include "vexil-core/chunked_array/list/list.h"
#include "vexil-core/chunked_array/ops/gather/take.h"
#include "vexil-core/frame/column/column_forward.h"
#include "vexil-core/frame/column/column_ops.h"
#include "vexil-core/frame/column/column_views.h"
#include "vexil-core/series/negation.h"
#include "vexil-error/error.h"
#include "vexil-error/macros.h"
#include "vexil-expr/expressions/kinds.h"
#include "vexil-ops/chunked_array/list/namespace.h"

namespace vexil::expr {

namespace {

// Picks values by position. On a frame the index is turned into row positions, checked against the
// height and taken in one go. On groups the index decides the way: integers that may be negative
// go to `path_n`, one position per group to `path_s`, a literal to `path_l` and lists of positions
// to `path_p`. `path_s` and `path_l` translate positions within a group into flat rows, which only
// works while the values are not aggregated; otherwise they hand over to `path_x`, which gathers
// from the per-group lists.
class GatherEval final : public EvalExpr {
 public:
  GatherEval(plan::Expr expr, EvalExprRef input, EvalExprRef index, bool returns_scalar)
      : expr_(std::move(expr)), input_(std::move(input)), index_(std::move(index)),
        returns_scalar_(returns_scalar) {}

  const plan::Expr* source_expr() const override { return &expr_; }

  Result<Column> eval_on_frame(const DataFrame& frame, const RunState& state) const override {
    VEXIL_ASSIGN_OR_RETURN(Column values, input_->eval_on_frame(frame, state));
    VEXIL_ASSIGN_OR_RETURN(Column idx, index_->eval_on_frame(frame, state));
    // The height is passed along so that negative positions can be counted from the end: -1 on
    // five rows means row 4.
    VEXIL_ASSIGN_OR_RETURN(IdxColumn rows, index_to_row_positions(idx.materialized_series(), values.len()));
    // Has to come before the take: `column_take` returns a plain Column and so has no way to
    // report a row out of range.
    VEXIL_TRY(check_gather_bounds(rows, values.len()));
    return column_take(values, rows);
  }

  Result<GroupEvalContext> eval_on_groups(const DataFrame& frame, const GroupIndexView& groups,
                                          const RunState& state) const override {
    VEXIL_ASSIGN_OR_RETURN(GroupEvalContext ctx, input_->eval_on_groups(frame, groups, state));
    VEXIL_ASSIGN_OR_RETURN(GroupEvalContext idx, index_->eval_on_groups(frame, groups, state));
    const DataType dtype = idx.values().dtype();
    // An index that is already one list per group shows a List type, so the integer check is made
    // on its element type.
    if (dtype.is(DTag::List)) {
      if (!dtype.inner().is_integer()) {
        return EngineError::invalid_operation("expected numeric dtype as index, got {}", dtype.inner().debug());
      }
    } else if (!dtype.is_integer()) {
      return EngineError::invalid_operation("expected numeric dtype as index, got {}", dtype.debug());
    } else if (!index_surely_non_negative(idx.values().materialized_series())) {
      // Taken before the state is looked at: the paths below cast positions to uint32, which
      // cannot hold a negative one.
      return path_n(std::move(ctx), idx, groups.len());
    }
    switch (idx.state()) {
      case AggState::AggregatedScalar: {
        VEXIL_ASSIGN_OR_RETURN(Column pos, column_cast(idx.values(), DataType::uint32()));
        VEXIL_ASSIGN_OR_RETURN(const IdxColumn* p, column_as_uint32(pos));
        return path_s(std::move(ctx), *p);
      }
      case AggState::Literal: {
        VEXIL_ASSIGN_OR_RETURN(Column pos, column_cast(idx.values(), DataType::uint32()));
        VEXIL_ASSIGN_OR_RETURN(const IdxColumn* p, column_as_uint32(pos));
        return path_l(std::move(ctx), *p);
      }
      case AggState::NotAggregated: {
        // A gather planned to return one value per group cannot take an index that may hold
        // several positions per group.
        if (returns_scalar_) return EngineError::compute("expected single index");
        // Collects the flat positions into one list per group, the form `path_p` expects.
        VEXIL_ASSIGN_OR_RETURN(Column lists, idx.values_by_group());
        return path_p(std::move(ctx), lists);
      }
      case AggState::AggregatedList:
        if (returns_scalar_) return EngineError::compute("expected single index");
        // The index already holds one list of positions per group and needs no regrouping.
        return path_p(std::move(ctx), idx.values());
    }
    VEXIL_UNREACHABLE();
  }

  Result<Field> output_field(const Schema& schema) const override { return input_->output_field(schema); }

  void collect_input_columns(NameSet& names) const override {
    input_->collect_input_columns(names);
    index_->collect_input_columns(names);
  }

  // Fixed at planning. It also decides whether `store_per_group` wraps the values in lists and
  // whether an index of several positions is rejected.
  bool returns_scalar() const override { return returns_scalar_; }

 private:
  EngineError group_out_of_bounds() const {
    return EngineError::out_of_bounds("index out of bounds{}", origin_suffix(&expr_));
  }

  // Negative positions count from each group's end: the gather runs group by group.
  Result<GroupEvalContext> path_n(GroupEvalContext ctx, GroupEvalContext& idx, size_t n_groups) const {
    const NameStr name(ctx.values().name());
    const DataType inner = ctx.value_dtype();
    VEXIL_ASSIGN_OR_RETURN(std::vector<std::optional<Series>> values, ctx.group_values(false));
    VEXIL_ASSIGN_OR_RETURN(std::vector<std::optional<Series>> positions, idx.group_values(false));
    AnonymousListBuilder out(name, n_groups, inner);
    const size_t n = std::min(values.size(), positions.size());
    for (size_t g = 0; g < n; ++g) {
      // A group without values or without positions gives a null list, so the later groups keep
      // their row.
      if (!values[g] || !positions[g]) {
        out.push_null_list();
        continue;
      }
      // Positions are resolved against this group's own length: in groups of 3 and 5 values, -1
      // means position 2 and position 4.
      VEXIL_ASSIGN_OR_RETURN(IdxColumn rows, index_to_row_positions(*positions[g], values[g]->len()));
      VEXIL_ASSIGN_OR_RETURN(Series taken, values[g]->gather_by_column(rows));
      VEXIL_TRY(out.push_series(taken));
    }
    ListColumn lists = out.finish();
    lists.rename(name);
    ctx.set_state(AggState::AggregatedList, Column(wrap_column_as_series(std::move(lists))));
    return ctx;
  }

  // Stores one gathered value per group, as is or as one-element lists.
  Status store_per_group(GroupEvalContext& ctx, Column taken) const {
    // For a gather that is not scalar, values [7, 9] are stored as the lists [7] and [9], so
    // `set_values` marks them AggregatedList. Otherwise they stay plain rows, one per group.
    if (!returns_scalar_) taken = column_from_series(wrap_column_as_series(column_as_list_rows(taken)));
    return ctx.set_values(std::move(taken), true, &expr_, false);
  }

  // The flat row of position `p` in group g.
  static uint32_t row_at(const GroupIndexView& groups, size_t g, uint32_t p) {
    // Slice {10, 4} with p = 2 gives row 12; the row list [3, 8, 9] with p = 2 gives row 9.
    // Nothing is checked here, so callers compare p with the group's length first.
    if (groups.is_slices()) return groups.slices()[g][0] + p;
    return groups.row_lists()[g][p];
  }

  Result<GroupEvalContext> path_s(GroupEvalContext ctx, const IdxColumn& positions) const {
    if (ctx.is_aggregated()) return path_x(std::move(ctx), positions);
    const GroupIndexView& groups = ctx.current_groups();
    const std::vector<std::optional<uint32_t>> pos = positions.to_options();
    const size_t n = std::min(pos.size(), groups.len());
    for (size_t g = 0; g < n; ++g) {
      // Without this test a position past the group's end could reach a neighbour's row: in slice
      // {0, 2}, position 2 is row 2, which may belong to the next group. Null positions pass.
      if (pos[g] && *pos[g] >= groups.group_len(g)) return group_out_of_bounds();
    }
    std::vector<std::optional<uint32_t>> rows(n);
    for (size_t g = 0; g < n; ++g) {
      // A null position leaves its row null instead of failing the gather.
      if (pos[g]) rows[g] = row_at(groups, g, *pos[g]);
    }
    const IdxColumn take = IdxColumn::from_options(NameStr(), rows);
    const Column flat = ctx.flat_values();
    // The test above covers the group's length, this one the flat values, which can be shorter
    // than the rows the groups address, as with a one-row literal input.
    VEXIL_TRY(check_gather_bounds(take, flat.len()));
    VEXIL_TRY(store_per_group(ctx, column_take(flat, take)));
    return ctx;
  }

  Result<GroupEvalContext> path_l(GroupEvalContext ctx, const IdxColumn& positions) const {
    // Aggregated values are no longer addressed by the groups' rows: gather list by list.
    if (positions.len() != 1 || ctx.is_aggregated()) return path_x(std::move(ctx), positions);
    const std::optional<uint32_t> v = positions.get(0);
    // One null would apply to all groups, so it is an error here, unlike a null among the
    // per-group positions of `path_s`.
    if (!v) return EngineError::compute("cannot take by a null");
    const GroupIndexView& groups = ctx.current_groups();
    const size_t n = groups.len();
    for (size_t g = 0; g < n; ++g) {
      // All groups must be long enough, or the whole gather fails. An empty group fails for any
      // position, since 0 <= v holds even for v = 0.
      if (groups.group_len(g) <= *v) return group_out_of_bounds();
    }
    arrow::Vec<uint32_t> rows;
    rows.reserve(n);
    for (size_t g = 0; g < n; ++g) rows.push_back(row_at(groups, g, *v));
    const IdxColumn take = IdxColumn::from_vec(NameStr(), std::move(rows));
    // Safe to pair with the rows above because aggregated values left for `path_x` at the top;
    // these are still in the layout the groups address.
    const Column flat = ctx.flat_values();
    VEXIL_TRY(check_gather_bounds(take, flat.len()));
    VEXIL_TRY(store_per_group(ctx, column_take(flat, take)));
    ctx.set_pending_update(GroupUpdate::FromGroupLengths);
    return ctx;
  }

  Result<GroupEvalContext> path_x(GroupEvalContext ctx, const IdxColumn& positions) const {
    // `values_by_group` returns an AggregatedScalar as it is, not as lists, so it has to be turned
    // away before the list view is taken.
    if (ctx.state() == AggState::AggregatedScalar) {
      return EngineError::compute("cannot gather from an aggregated scalar value");
    }
    VEXIL_ASSIGN_OR_RETURN(Column by_group, ctx.values_by_group());
    VEXIL_ASSIGN_OR_RETURN(const ListColumn* lists, column_as_list(by_group));
    VEXIL_ASSIGN_OR_RETURN(ListColumn taken, ops::list_column_take_all(*lists, positions));
    VEXIL_TRY(ctx.set_values(column_from_series(wrap_column_as_series(std::move(taken))), true, &expr_, false));
    ctx.set_pending_update(GroupUpdate::FromGroupLengths);
    return ctx;
  }

  Result<GroupEvalContext> path_p(GroupEvalContext ctx, const Column& position_lists) const {
    if (ctx.state() == AggState::AggregatedScalar) {
      return EngineError::compute("cannot gather from an aggregated scalar value");
    }
    // Casting the whole column once gives the lists the uint32 elements that `series_as_uint32`
    // needs in the loop.
    VEXIL_ASSIGN_OR_RETURN(Column cast, column_cast(position_lists, DataType::list(DataType::uint32())));
    VEXIL_ASSIGN_OR_RETURN(const ListColumn* pos, column_as_list(cast));
    VEXIL_ASSIGN_OR_RETURN(Column by_group, ctx.values_by_group());
    VEXIL_ASSIGN_OR_RETURN(const ListColumn* lists, column_as_list(by_group));
    const NameStr name(ctx.values().name());
    AnonymousListBuilder out(name, lists->len(), lists->dtype().inner());
    for (size_t g = 0; g < lists->len(); ++g) {
      std::optional<Series> row = list_row_series(*lists, g);
      // Groups beyond the last list of positions are treated like groups whose list is null.
      std::optional<Series> p = g < pos->len() ? list_row_series(*pos, g) : std::nullopt;
      if (!row || !p) {
        out.push_null_list();
        continue;
      }
      VEXIL_ASSIGN_OR_RETURN(const IdxColumn* rows, series_as_uint32(*p));
      VEXIL_ASSIGN_OR_RETURN(Series taken, row->gather_by_column(*rows));
      VEXIL_TRY(out.push_series(taken));
    }
    ListColumn result = out.finish();
    result.rename(name);
    VEXIL_TRY(ctx.set_values(Column(wrap_column_as_series(std::move(result))), true, &expr_, false));
    // The number of positions, not the size of the group, sets the new length: values [a, b, c]
    // with positions [2, 0] become [c, a], of length 2. Set last, since `set_values` clears a
    // pending update.
    ctx.set_pending_update(GroupUpdate::FromValueLengths);
    return ctx;
  }

  plan::Expr expr_;
  EvalExprRef input_;
  EvalExprRef index_;
  bool returns_scalar_;
};

}  // namespace

EvalExprRef make_gather_eval(EvalExprRef input, EvalExprRef index, bool returns_scalar, plan::Expr expr) {
  return std::make_shared<GatherEval>(std::move(expr), std::move(input), std::move(index), returns_scalar);
}

}  // namespace vexil::expr
