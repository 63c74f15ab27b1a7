/// SortByEval: the values of one expression ordered by one or more key expressions, on frames and within
/// groups, and the per-group single-key reordering the window kind shares.
#include <optional>
#include <vector>

#include "vexil-core/chunked_array/builder/list/anonymous.h"
#include "vexil-core/chunked_array/list/list.h"
#include "vexil-core/frame/column/column_forward.h"
#include "vexil-core/frame/column/column_ops.h"
#include "vexil-core/frame/column/column_views.h"
#include "vexil-core/frame/sort.h"
#include "vexil-core/series/series_impl.h"
#include "vexil-error/error.h"
#include "vexil-error/macros.h"
#include "vexil-expr/expressions/kinds.h"
#include "vexil-utils/worker_pool.h"

namespace vexil::expr {

std::vector<bool> broadcast_sort_flags(const std::vector<bool>& flags, size_t n) {
  if (flags.size() == n) return flags;
  return std::vector<bool>(n, flags.empty() ? false : bool(flags[0]));
}

namespace {

EngineError different_groups() {
  return EngineError::compute("expressions in 'sort_by' produced a different number of groups");
}

// The rows of group g of `groups`, as positions of the flat values.
std::vector<uint32_t> group_rows(const GroupIndexView& groups, size_t g) {
  if (groups.is_slices()) {
    const GroupSlice s = groups.slices()[g];
    std::vector<uint32_t> rows(s[1]);
    for (uint32_t i = 0; i < s[1]; ++i) rows[i] = s[0] + i;
    return rows;
  }
  const UnitVec<uint32_t>& r = groups.row_lists()[g];
  return std::vector<uint32_t>(r.data(), r.data() + r.len());
}

// Reorders every group by `order(g, rows)` (positions into `rows`), in parallel, keeping group order.
template <class Order>
Result<GroupIndex> reorder_groups(const GroupIndexView& groups, Order&& order) {
  const size_t n = groups.len();
  GroupRowLists out;
  out.first_rows.resize(n);
  out.row_lists.resize(n);
  std::vector<std::optional<EngineError>> errors(n);
  worker_pool().install([&] {
    worker_pool().parallel_for(
        0, n,
        [&](size_t lo, size_t hi) {
          for (size_t g = lo; g < hi; ++g) {
            std::vector<uint32_t> rows = group_rows(groups, g);
            // An empty group (a filter kept none of its rows) is given back empty.
            if (rows.empty()) {
              out.first_rows[g] = groups.first_row(g);
              continue;
            }
            Result<std::vector<uint32_t>> pos = order(rows);
            if (!pos) {
              errors[g] = std::move(pos).error();
              return;
            }
            std::vector<uint32_t> sorted;
            sorted.reserve(pos->size());
            for (uint32_t p : *pos) sorted.push_back(rows[p]);
            out.first_rows[g] = sorted.empty() ? groups.first_row(g) : sorted[0];
            out.row_lists[g] = UnitVec<uint32_t>::from_vec(sorted);
          }
        },
        64);
  });
  for (auto& e : errors)
    if (e) return std::move(*e);
  return GroupIndex{std::move(out)};
}

Column physical_key(const Column& c) {
  const DTag t = c.dtype().tag();
  if (t == DTag::Categorical || t == DTag::Enum) return c;
  return column_to_physical(c);
}

}  // namespace

Result<GroupIndex> sort_groups_by_key(const GroupIndexView& groups, const Series& key, bool descending,
                                      bool nulls_last) {
  const Series one = key.rechunk();
  SingleSortOptions options;
  options.descending = descending;
  options.nulls_last = nulls_last;
  options.multithreaded = false;
  return reorder_groups(
      groups, [&](const std::vector<uint32_t>& rows) -> Result<std::vector<uint32_t>> {
        VEXIL_ASSIGN_OR_RETURN(IdxColumn order,
                               one.gather_by_slice_unchecked(rows).impl().sort_indices(options));
        return idx_positions(order);
      });
}

namespace {

class SortByEval final : public EvalExpr {
 public:
  SortByEval(plan::Expr expr, EvalExprRef input, std::vector<EvalExprRef> by, SortMultipleOptions options)
      : options_(std::move(options)), expr_(std::move(expr)), input_(std::move(input)), by_(std::move(by)) {}

  const plan::Expr* source_expr() const override { return &expr_; }

  Result<Column> eval_on_frame(const DataFrame& frame, const RunState& state) const override {
    if (by_.empty()) return input_->eval_on_frame(frame, state);
    std::optional<Result<Column>> in;
    std::optional<Result<IdxColumn>> order;
    worker_pool().join([&] { in = input_->eval_on_frame(frame, state); },
                       [&] { order = frame_order(frame, state); });
    VEXIL_ASSIGN_OR_RETURN(IdxColumn perm, std::move(*order));
    VEXIL_ASSIGN_OR_RETURN(Column values, std::move(*in));
    if (perm.len() != values.len()) {
      return EngineError::shape_mismatch(
          "`sort_by` produced different length ({}) than the Series that has to be sorted ({}){}", perm.len(),
          values.len(), origin_suffix(&expr_));
    }
    return column_take(values, perm);
  }

  Result<GroupEvalContext> eval_on_groups(const DataFrame& frame, const GroupIndexView& groups,
                                          const RunState& state) const override {
    VEXIL_ASSIGN_OR_RETURN(GroupEvalContext ctx, input_->eval_on_groups(frame, groups, state));
    if (by_.empty()) return ctx;
    const std::vector<bool> descending = broadcast_sort_flags(options_.descending, by_.size());
    const std::vector<bool> nulls_last = broadcast_sort_flags(options_.nulls_last, by_.size());
    std::vector<GroupEvalContext> keys;
    keys.reserve(by_.size());
    for (const EvalExprRef& k : by_) {
      VEXIL_ASSIGN_OR_RETURN(GroupEvalContext kc, k->eval_on_groups(frame, groups, state));
      keys.push_back(std::move(kc));
    }
    const size_t input_len = ctx.flat_values().len();
    std::vector<Series> key_series;
    for (const GroupEvalContext& kc : keys) {
      Series s = physical_key(kc.flat_values()).materialized_series();
      if (s.len() != input_len) {
        return EngineError::compute(
            "the expression in `sort_by` argument must result in the same length\n\nError originated in "
            "expression: '{}'",
            expr_display(&expr_));
      }
      key_series.push_back(std::move(s));
    }
    const bool reordered = keys[0].pending_update() != GroupUpdate::None;
    GroupIndex sorted;
    if (by_.size() == 1) {
      if (ctx.pending_update() != GroupUpdate::None) return slow_path(std::move(ctx), keys[0], descending[0]);
      if (ctx.state() == AggState::AggregatedScalar || keys[0].state() == AggState::AggregatedScalar) {
        return EngineError::compute("cannot sort_by an aggregated scalar value");
      }
      const GroupIndexView& kg = keys[0].current_groups();
      const GroupIndexView& ig = ctx.current_groups();
      const size_t n = std::min(kg.len(), ig.len());
      for (size_t g = 0; g < n; ++g) {
        if (kg.group_len(g) != ig.group_len(g)) return different_groups();
      }
      VEXIL_ASSIGN_OR_RETURN(sorted, sort_groups_by_key(kg, key_series[0], descending[0], nulls_last[0]));
    } else {
      const GroupIndexView& kg = keys[0].current_groups();
      SortMultipleOptions group_options = options_;
      group_options.descending = descending;
      group_options.nulls_last = nulls_last;
      group_options.limit = std::nullopt;
      VEXIL_ASSIGN_OR_RETURN(
          sorted, reorder_groups(kg, [&](const std::vector<uint32_t>& rows) -> Result<std::vector<uint32_t>> {
            const Series first = key_series[0].gather_by_slice_unchecked(rows);
            std::vector<Column> rest;
            for (size_t k = 1; k < key_series.size(); ++k)
              rest.emplace_back(key_series[k].gather_by_slice_unchecked(rows));
            VEXIL_ASSIGN_OR_RETURN(IdxColumn order, first.impl().arg_sort_multiple(rest, group_options));
            return idx_positions(order);
          }));
    }
    if (reordered) {
      VEXIL_ASSIGN_OR_RETURN(Column lists, ctx.values_by_group());
      VEXIL_ASSIGN_OR_RETURN(Column flat, column_explode(lists));
      VEXIL_TRY(ctx.set_values(std::move(flat), false, nullptr, false));
    }
    ctx.set_groups(GroupIndexView::share(std::move(sorted)));
    return ctx;
  }

  Result<Field> output_field(const Schema& schema) const override { return input_->output_field(schema); }

  void collect_input_columns(NameSet& names) const override {
    input_->collect_input_columns(names);
    for (const EvalExprRef& k : by_) k->collect_input_columns(names);
  }

 private:
  Result<IdxColumn> frame_order(const DataFrame& frame, const RunState& state) const {
    if (by_.size() == 1) {
      VEXIL_ASSIGN_OR_RETURN(Column key, by_[0]->eval_on_frame(frame, state));
      SingleSortOptions o;
      o.descending = options_.descending.empty() ? false : bool(options_.descending[0]);
      o.nulls_last = options_.nulls_last.empty() ? false : bool(options_.nulls_last[0]);
      o.multithreaded = options_.multithreaded;
      o.maintain_order = options_.maintain_order;
      o.limit = options_.limit;
      return column_arg_sort(key, o);
    }
    std::vector<Column> keys;
    for (const EvalExprRef& k : by_) {
      VEXIL_ASSIGN_OR_RETURN(Column c, k->eval_on_frame(frame, state));
      keys.push_back(physical_key(c));
    }
    size_t broadcast_len = 1;
    bool needs_broadcast = false;
    for (size_t i = 0; i < keys.size(); ++i) {
      const size_t m = keys[i].len();
      if (m == 1 && broadcast_len != 1) {
        if (!by_[i]->returns_scalar()) {
          return EngineError::shape_mismatch("non-scalar expression produces broadcasting column");
        }
        keys[i] = column_repeat_first_value(keys[i], broadcast_len);
      } else if (m != broadcast_len) {
        if (broadcast_len != 1) {
          return EngineError::shape_mismatch(
              "`sort_by` produced different length ({}) than earlier Series' length in `by` ({})", broadcast_len,
              m);
        }
        broadcast_len = m;
        if (i != 0) needs_broadcast = true;
      }
    }
    if (needs_broadcast) {
      for (Column& k : keys)
        if (k.len() != broadcast_len) k = column_repeat_first_value(k, broadcast_len);
    }
    SortMultipleOptions o = options_;
    o.descending = broadcast_sort_flags(options_.descending, keys.size());
    o.nulls_last = broadcast_sort_flags(options_.nulls_last, keys.size());
    std::vector<Column> rest(keys.begin() + 1, keys.end());
    return keys[0].materialized_series().impl().arg_sort_multiple(rest, o);
  }

  Result<GroupEvalContext> slow_path(GroupEvalContext ctx, GroupEvalContext& key, bool descending) const {
    if (ctx.state() == AggState::AggregatedScalar || key.state() == AggState::AggregatedScalar) {
      return EngineError::compute("cannot sort_by an aggregated scalar value");
    }
    VEXIL_ASSIGN_OR_RETURN(Column in_col, ctx.values_by_group());
    VEXIL_ASSIGN_OR_RETURN(Column key_col, key.values_by_group());
    VEXIL_ASSIGN_OR_RETURN(const ListColumn* in_lists, column_as_list(in_col));
    VEXIL_ASSIGN_OR_RETURN(const ListColumn* key_lists, column_as_list(key_col));
    const size_t n = in_lists->len();
    std::vector<std::optional<Series>> rows(n);
    std::vector<std::optional<EngineError>> errors(n);
    SingleSortOptions o;
    o.descending = descending;
    o.multithreaded = false;
    worker_pool().install([&] {
      worker_pool().parallel_for_each(n, [&](size_t g) {
        std::optional<Series> v = list_row_series(*in_lists, g);
        std::optional<Series> k = g < key_lists->len() ? list_row_series(*key_lists, g) : std::nullopt;
        if (!v || !k) return;
        if (v->len() != k->len()) {
          errors[g] = EngineError::compute("series lengths don't match in 'sort_by' expression");
          return;
        }
        Result<IdxColumn> order = k->impl().sort_indices(o);
        if (!order) {
          errors[g] = std::move(order).error();
          return;
        }
        rows[g] = v->gather_by_column_unchecked(*order);
      });
    });
    for (auto& e : errors)
      if (e) return std::move(*e);
    const NameStr name(in_lists->name());
    AnonymousListBuilder out(name, n, in_lists->dtype().inner());
    for (auto& r : rows) {
      if (r) {
        VEXIL_TRY(out.push_series(*r));
      } else {
        out.push_null_list();
      }
    }
    ListColumn lists = out.finish();
    lists.rename(name);
    VEXIL_TRY(ctx.set_values(column_from_series(wrap_column_as_series(std::move(lists))), true, &expr_, false));
    return ctx;
  }

  SortMultipleOptions options_;
  plan::Expr expr_;
  EvalExprRef input_;
  std::vector<EvalExprRef> by_;
};

}  // namespace

EvalExprRef make_sort_by_eval(EvalExprRef input, std::vector<EvalExprRef> by, SortMultipleOptions options,
                              plan::Expr expr) {
  return std::make_shared<SortByEval>(std::move(expr), std::move(input), std::move(by), std::move(options));
}

}  // namespace vexil::expr
