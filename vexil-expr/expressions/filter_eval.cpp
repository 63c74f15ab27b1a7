/// FilterEval: the rows of one expression's values where a Boolean expression holds, on frames and per group.
#include <optional>
#include <vector>

#include "vexil-core/chunked_array/builder/list/anonymous.h"
#include "vexil-core/chunked_array/list/list.h"
#include "vexil-core/frame/column/column_forward.h"
#include "vexil-core/frame/column/column_ops.h"
#include "vexil-core/frame/column/column_views.h"
#include "vexil-core/series/downcast.h"
#include "vexil-error/macros.h"
#include "vexil-expr/expressions/kinds.h"
#include "vexil-utils/worker_pool.h"

namespace vexil::expr {

namespace {

// Narrows every group to its rows whose mask value is true and valid; an emptied group keeps its first row.
GroupIndex narrow_groups(const GroupIndexView& groups, const std::vector<uint8_t>& keep) {
  // `keep` is read without a bounds check, so it must reach past the highest row of `groups`;
  // `narrow_groups_checked` pads it first.
  const size_t n = groups.len();
  GroupRowLists out;
  // Sizing both lists up front lets the parallel ranges write their own slots g without a lock.
  out.first_rows.resize(n);
  out.row_lists.resize(n);
  const bool slices = groups.is_slices();
  worker_pool().install([&] {
    worker_pool().parallel_for(
        0, n,
        [&](size_t lo, size_t hi) {
          std::vector<uint32_t> rows;
          for (size_t g = lo; g < hi; ++g) {
            rows.clear();
            if (slices) {
              // A slice is {first row, length}: {4, 3} covers rows 4 to 6, and if only row 5 is
              // kept the group becomes the row list [5].
              const GroupSlice s = groups.slices()[g];
              for (uint32_t r = s[0]; r < s[0] + s[1]; ++r)
                if (keep[r]) rows.push_back(r);
            } else {
              for (uint32_t r : groups.row_lists()[g])
                if (keep[r]) rows.push_back(r);
            }
            // The first row moves to the first kept one: rows [2, 5, 7] with 5 and 7 kept give 5,
            // and with none kept give 2 beside an empty list.
            out.first_rows[g] = rows.empty() ? groups.first_row(g) : rows[0];
            out.row_lists[g] = UnitVec<uint32_t>::from_vec(rows);
          }
        },
        256);
  });
  return GroupIndex{std::move(out)};
}

// Evaluates both inputs, then filters in one of two ways on groups. While both sides are flat rows
// or literals, `narrow` leaves the values alone and shrinks the group index. Once either side is
// aggregated, `filter_lists` builds new lists instead.
class FilterEval final : public EvalExpr {
 public:
  FilterEval(plan::Expr expr, EvalExprRef input, EvalExprRef by)
      : expr_(std::move(expr)), input_(std::move(input)), by_(std::move(by)) {}

  const plan::Expr* source_expr() const override { return &expr_; }

  Result<Column> eval_on_frame(const DataFrame& frame, const RunState& state) const override {
    std::optional<Result<Column>> in;
    std::optional<Result<Column>> by;
    // `join` returns after both tasks, so the optionals are filled when read; if both sides fail,
    // the input's error is the one returned.
    worker_pool().join([&] { in = input_->eval_on_frame(frame, state); },
                       [&] { by = by_->eval_on_frame(frame, state); });
    VEXIL_ASSIGN_OR_RETURN(Column values, std::move(*in));
    VEXIL_ASSIGN_OR_RETURN(Column mask_col, std::move(*by));
    VEXIL_ASSIGN_OR_RETURN(const BooleanColumn* mask, column_as_boolean(mask_col));
    return column_filter(values, *mask);
  }

  Result<GroupEvalContext> eval_on_groups(const DataFrame& frame, const GroupIndexView& groups,
                                          const RunState& state) const override {
    std::optional<Result<GroupEvalContext>> in;
    std::optional<Result<GroupEvalContext>> by;
    worker_pool().join([&] { in = input_->eval_on_groups(frame, groups, state); },
                       [&] { by = by_->eval_on_groups(frame, groups, state); });
    VEXIL_ASSIGN_OR_RETURN(GroupEvalContext ctx, std::move(*in));
    VEXIL_ASSIGN_OR_RETURN(GroupEvalContext mask_ctx, std::move(*by));
    // Flat rows of the two sides only line up under the same group view. If the views differ, both
    // sides are turned into per-group values, which makes both aggregated and so rules out
    // `narrow` below.
    if (ctx.raw_groups().full_index() != mask_ctx.raw_groups().full_index() ||
        ctx.raw_groups().start() != mask_ctx.raw_groups().start() ||
        ctx.raw_groups().len() != mask_ctx.raw_groups().len()) {
      VEXIL_TRY(ctx.values_by_group());
      VEXIL_TRY(mask_ctx.values_by_group());
    }
    if (!ctx.is_aggregated() && !mask_ctx.is_aggregated()) return narrow(std::move(ctx), mask_ctx);
    return filter_lists(std::move(ctx), mask_ctx);
  }

  // Filtering changes the row count, not the name or type.
  Result<Field> output_field(const Schema& schema) const override { return input_->output_field(schema); }

  void collect_input_columns(NameSet& names) const override {
    input_->collect_input_columns(names);
    by_->collect_input_columns(names);
  }

 private:
  Result<GroupEvalContext> narrow(GroupEvalContext ctx, const GroupEvalContext& mask_ctx) const {
    const GroupIndexView& groups = ctx.current_groups();
    const Column mask_col = mask_ctx.flat_values();
    VEXIL_ASSIGN_OR_RETURN(const BooleanColumn* mask, column_as_boolean(mask_col));
    const uint64_t trues = boolean_true_count(*mask);
    // Without a false or null mask value nothing is dropped, so the groups and the covers-all-rows
    // flag stay as they were.
    if (mask->null_count() == 0 && trues == mask->len()) return ctx;
    if (trues == 0) {
      GroupSlices empty;
      empty.slices.reserve(groups.len());
      // The group stays present with length 0: one whose first row is 8 becomes {8, 0}, so the
      // group count is unchanged.
      for (size_t g = 0; g < groups.len(); ++g) empty.slices.push_back({groups.first_row(g), 0});
      ctx.set_groups(GroupIndexView::share(GroupIndex{std::move(empty)}));
      ctx.set_covers_all_rows(false);
      return ctx;
    }
    std::vector<uint8_t> keep;
    keep.reserve(mask->len());
    // A null mask value counts as false and drops its row.
    for (const std::optional<bool>& v : mask->to_options()) keep.push_back(v.value_or(false) ? 1 : 0);
    // Rows the groups address beyond the mask (a broadcast one-row mask) are judged by its one value.
    GroupIndex narrowed = narrow_groups_checked(groups, keep);
    ctx.set_groups(GroupIndexView::share(std::move(narrowed)));
    ctx.set_covers_all_rows(false);
    return ctx;
  }

  static GroupIndex narrow_groups_checked(const GroupIndexView& groups, std::vector<uint8_t>& keep) {
    size_t max_row = 0;
    for (size_t g = 0; g < groups.len(); ++g) {
      if (groups.is_slices()) {
        const GroupSlice s = groups.slices()[g];
        // One past the last row of the slice: {3, 2} needs a mask of 5 entries.
        max_row = std::max<size_t>(max_row, size_t(s[0]) + s[1]);
      } else {
        for (uint32_t r : groups.row_lists()[g]) max_row = std::max<size_t>(max_row, size_t(r) + 1);
      }
    }
    // `narrow_groups` indexes `keep` by row, so a mask of several rows that ends too early is
    // padded with 0, which drops the rows past its end.
    if (keep.size() < max_row) keep.resize(max_row, keep.size() == 1 ? keep[0] : 0);
    return narrow_groups(groups, keep);
  }

  Result<GroupEvalContext> filter_lists(GroupEvalContext ctx, GroupEvalContext& mask_ctx) const {
    VEXIL_ASSIGN_OR_RETURN(std::vector<std::optional<Series>> masks, mask_ctx.group_values(false));
    VEXIL_ASSIGN_OR_RETURN(Column by_group, ctx.values_by_group());
    VEXIL_ASSIGN_OR_RETURN(const ListColumn* lists, column_as_list(by_group));
    const NameStr name(ctx.values().name());
    if (lists->is_empty()) {
      Series empty = series_full_null(name, 0, lists->dtype());
      VEXIL_TRY(ctx.set_values(Column(std::move(empty)), true, &expr_, false));
      ctx.set_pending_update(GroupUpdate::FromValueLengths);
      return ctx;
    }
    AnonymousListBuilder out(name, lists->len(), lists->dtype().inner());
    for (size_t g = 0; g < lists->len(); ++g) {
      std::optional<Series> row = list_row_series(*lists, g);
      // A group with no values or no mask yields a null list rather than being skipped, which
      // keeps row g of the result on group g.
      if (!row || g >= masks.size() || !masks[g]) {
        out.push_null_list();
        continue;
      }
      VEXIL_ASSIGN_OR_RETURN(const BooleanColumn* m, series_as_boolean(*masks[g]));
      VEXIL_ASSIGN_OR_RETURN(Column kept, column_filter(Column(*row), *m));
      VEXIL_TRY(out.push_series(kept.materialized_series()));
    }
    ListColumn filtered = out.finish();
    filtered.rename(name);
    VEXIL_TRY(ctx.set_values(Column(wrap_column_as_series(std::move(filtered))), true, &expr_, false));
    // Must follow `set_values`, whose group count goes through `current_groups` and clears a
    // pending update. The next read of the groups then takes their lengths from the filtered
    // lists.
    ctx.set_pending_update(GroupUpdate::FromValueLengths);
    return ctx;
  }

  plan::Expr expr_;
  EvalExprRef input_;
  EvalExprRef by_;
};

}  // namespace

// The type of `by` is not checked here; a mask that is not Boolean only comes to light on
// evaluation.
EvalExprRef make_filter_eval(EvalExprRef input, EvalExprRef by, plan::Expr expr) {
  return std::make_shared<FilterEval>(std::move(expr), std::move(input), std::move(by));
}

}  // namespace vexil::expr
