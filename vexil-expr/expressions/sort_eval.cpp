/// SortEval: the values of one expression in sorted order; per group the group rows are reordered, not the
/// values.
#include <mutex>
#include <optional>
#include <vector>

#include "vexil-core/frame/column/column_forward.h"
#include "vexil-core/frame/column/column_ops.h"
#include "vexil-core/frame/column/column_views.h"
#include "vexil-core/frame/sort.h"
#include "vexil-error/macros.h"
#include "vexil-expr/expressions/kinds.h"
#include "vexil-ops/chunked_array/list/namespace.h"
#include "vexil-utils/worker_pool.h"

namespace vexil::expr {

std::vector<uint32_t> idx_positions(const IdxColumn& idx) {
  std::vector<uint32_t> out;
  out.reserve(idx.len());
  idx.for_each_chunk([&](const arrow::PrimitiveArray<uint32_t>& a) {
    const auto v = a.values().span();
    out.insert(out.end(), v.begin(), v.end());
  });
  return out;
}

namespace {

class SortEval final : public EvalExpr {
 public:
  SortEval(plan::Expr expr, EvalExprRef input, SingleSortOptions options)
      : expr_(std::move(expr)), input_(std::move(input)), options_(options) {}

  const plan::Expr* source_expr() const override { return &expr_; }

  Result<Column> eval_on_frame(const DataFrame& frame, const RunState& state) const override {
    VEXIL_ASSIGN_OR_RETURN(Column c, input_->eval_on_frame(frame, state));
    return column_sort(c, options_);
  }

  Result<GroupEvalContext> eval_on_groups(const DataFrame& frame, const GroupIndexView& groups,
                                          const RunState& state) const override {
    VEXIL_ASSIGN_OR_RETURN(GroupEvalContext ctx, input_->eval_on_groups(frame, groups, state));
    if (ctx.state() == AggState::AggregatedList) {
      VEXIL_ASSIGN_OR_RETURN(const ListColumn* lists, column_as_list(ctx.values()));
      VEXIL_ASSIGN_OR_RETURN(ListColumn sorted, ops::list_sort(*lists, options_));
      VEXIL_TRY(ctx.set_values(Column(wrap_column_as_series(std::move(sorted))), true, &expr_, false));
      return ctx;
    }
    const Column to_sort = ctx.flat_values();
    SingleSortOptions group_options = options_;
    group_options.multithreaded = false;
    const GroupIndexView& current = ctx.current_groups();
    const size_t n = current.len();
    GroupRowLists out;
    out.first_rows.resize(n);
    out.row_lists.resize(n);
    // A failed sort (a stopped one fails) ends its range of groups; the first one is the result.
    std::mutex error_mu;
    std::optional<EngineError> error;
    auto fail = [&](EngineError e) {
      const std::lock_guard lock(error_mu);
      if (!error) error = std::move(e);
    };
    worker_pool().install([&] {
      worker_pool().parallel_for(
          0, n,
          [&](size_t lo, size_t hi) {
            std::vector<uint32_t> rows;
            for (size_t g = lo; g < hi; ++g) {
              rows.clear();
              if (current.is_slices()) {
                const GroupSlice s = current.slices()[g];
                Result<IdxColumn> order =
                    column_arg_sort(column_slice(to_sort, s[0], s[1]), group_options);
                if (!order) return fail(std::move(order).error());
                for (uint32_t p : idx_positions(*order)) rows.push_back(s[0] + p);
                out.first_rows[g] = rows.empty() ? s[0] : rows[0];
              } else {
                const UnitVec<uint32_t>& list = current.row_lists()[g];
                std::span<const uint32_t> r(list.data(), list.len());
                Result<IdxColumn> order =
                    column_arg_sort(column_take_slice_unchecked(to_sort, r), group_options);
                if (!order) return fail(std::move(order).error());
                for (uint32_t p : idx_positions(*order)) rows.push_back(r[p]);
                out.first_rows[g] = rows.empty() ? current.first_row(g) : rows[0];
              }
              out.row_lists[g] = UnitVec<uint32_t>::from_vec(rows);
            }
          },
          64);
    });
    if (error) return std::move(*error);
    ctx.set_groups(GroupIndexView::share(GroupIndex{std::move(out)}));
    return ctx;
  }

  Result<Field> output_field(const Schema& schema) const override { return input_->output_field(schema); }
  void collect_input_columns(NameSet& names) const override { input_->collect_input_columns(names); }

 private:
  plan::Expr expr_;
  EvalExprRef input_;
  SingleSortOptions options_;
};

}  // namespace

EvalExprRef make_sort_eval(EvalExprRef input, SingleSortOptions options, plan::Expr expr) {
  return std::make_shared<SortEval>(std::move(expr), std::move(input), options);
}

}  // namespace vexil::expr
