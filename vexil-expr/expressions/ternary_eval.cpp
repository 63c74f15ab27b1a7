/// TernaryEval: when/then/otherwise, row by row, on frames, per group (four strategies chosen by the operand
/// states) and per partition.
#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "vexil-core/chunked_array/builder/list/anonymous.h"
#include "vexil-core/chunked_array/list/list.h"
#include "vexil-core/frame/column/column_forward.h"
#include "vexil-core/frame/column/column_ops.h"
#include "vexil-core/frame/column/column_views.h"
#include "vexil-core/frame/column/list_column_ops.h"
#include "vexil-core/series/downcast.h"
#include "vexil-error/error.h"
#include "vexil-error/macros.h"
#include "vexil-error/panic.h"
#include "vexil-expr/expressions/kinds.h"
#include "vexil-utils/diagnostics.h"
#include "vexil-utils/worker_pool.h"

namespace vexil::expr {

namespace {

Result<Column> zip(const Column& truthy, const Column& mask_col, const Column& falsy) {
  VEXIL_ASSIGN_OR_RETURN(const BooleanColumn* mask, column_as_boolean(mask_col));
  return column_zip_with(truthy, *mask, falsy);
}

void verbose_line(const RunState& state, std::string_view text) {
  if (state.verbose()) write_diagnostic(text);
}

class TernaryEval final : public PartitionedAggExpr {
 public:
  TernaryEval(EvalExprRef predicate, EvalExprRef truthy, EvalExprRef falsy, plan::Expr expr, bool parallel,
              bool returns_scalar)
      : predicate_(std::move(predicate)), truthy_(std::move(truthy)), falsy_(std::move(falsy)),
        expr_(std::move(expr)), parallel_(parallel), returns_scalar_(returns_scalar) {}

  const plan::Expr* source_expr() const override { return &expr_; }

  Result<Column> eval_on_frame(const DataFrame& frame, const RunState& state) const override {
    RunState split = state.split();
    split.clear_cache_window();
    VEXIL_ASSIGN_OR_RETURN(Column mask, predicate_->eval_on_frame(frame, split));
    VEXIL_TRY(column_as_boolean(mask));
    std::optional<Result<Column>> t;
    std::optional<Result<Column>> f;
    if (parallel_) {
      worker_pool().join([&] { t = truthy_->eval_on_frame(frame, split); },
                         [&] { f = falsy_->eval_on_frame(frame, split); });
    } else {
      t = truthy_->eval_on_frame(frame, split);
      f = falsy_->eval_on_frame(frame, split);
    }
    VEXIL_ASSIGN_OR_RETURN(Column tv, std::move(*t));
    VEXIL_ASSIGN_OR_RETURN(Column fv, std::move(*f));
    return zip(tv, mask, fv);
  }

  Result<GroupEvalContext> eval_on_groups(const DataFrame& frame, const GroupIndexView& groups,
                                          const RunState& state) const override {
    std::optional<Result<GroupEvalContext>> pr;
    std::optional<Result<GroupEvalContext>> tr;
    std::optional<Result<GroupEvalContext>> fr;
    if (parallel_) {
      worker_pool().join([&] { pr = predicate_->eval_on_groups(frame, groups, state); },
                         [&] {
                           worker_pool().join([&] { tr = truthy_->eval_on_groups(frame, groups, state); },
                                              [&] { fr = falsy_->eval_on_groups(frame, groups, state); });
                         });
    } else {
      pr = predicate_->eval_on_groups(frame, groups, state);
      tr = truthy_->eval_on_groups(frame, groups, state);
      fr = falsy_->eval_on_groups(frame, groups, state);
    }
    VEXIL_ASSIGN_OR_RETURN(GroupEvalContext p, std::move(*pr));
    VEXIL_ASSIGN_OR_RETURN(GroupEvalContext t, std::move(*tr));
    VEXIL_ASSIGN_OR_RETURN(GroupEvalContext f, std::move(*fr));

    std::array<GroupEvalContext*, 3> ops = {&p, &t, &f};
    bool non_unit_literal = false;
    bool aggregated = false;
    bool changed = false;
    for (GroupEvalContext* c : ops) {
      if (c->is_literal() && c->values().len() != 1) non_unit_literal = true;
      if (c->is_aggregated()) aggregated = true;
      if (c->state() == AggState::NotAggregated && !c->covers_all_rows()) changed = true;
    }
    if (non_unit_literal) {
      verbose_line(state, "ternary agg: finish as iters due to non-unit literal\n");
      return per_group(std::move(p), std::move(t), std::move(f));
    }
    if (!aggregated && !changed) {
      verbose_line(state, "ternary agg: finish all not-aggregated or unit literal\n");
      VEXIL_ASSIGN_OR_RETURN(Column out, zip(t.values(), p.values(), f.values()));
      for (GroupEvalContext* c : ops) {
        if (c->state() == AggState::NotAggregated) {
          GroupEvalContext result = std::move(*c);
          result.set_state(AggState::NotAggregated, std::move(out));
          return result;
        }
      }
      t.set_state(AggState::Literal, std::move(out));
      return t;
    }
    for (GroupEvalContext* c : ops) {
      if (c->state() == AggState::NotAggregated) VEXIL_TRY(c->values_by_group());
    }
    std::vector<GroupEvalContext*> non_literal;
    for (GroupEvalContext* c : ops)
      if (!c->is_literal()) non_literal.push_back(c);
    const AggState first_state = non_literal.front()->state();
    const bool mixed = std::any_of(non_literal.begin(), non_literal.end(),
                                   [&](GroupEvalContext* c) { return c->state() != first_state; });
    if (mixed) {
      verbose_line(state, "ternary agg: finish as iters due to mix of AggregatedScalar and AggregatedList\n");
      return per_group(std::move(p), std::move(t), std::move(f));
    }
    if (first_state == AggState::AggregatedScalar) {
      verbose_line(state, "ternary agg: finish AggregatedScalar\n");
      VEXIL_ASSIGN_OR_RETURN(Column out, zip(t.values(), p.values(), f.values()));
      GroupEvalContext result = std::move(*non_literal.front());
      result.set_state(AggState::AggregatedScalar, std::move(out));
      return result;
    }
    VEXIL_ASSERT(first_state == AggState::AggregatedList, "internal error: entered unreachable code");
    verbose_line(state, "ternary agg: finish AggregatedList\n");
    return list_finish(p, t, f, non_literal);
  }

  Result<Field> output_field(const Schema& schema) const override { return truthy_->output_field(schema); }

  void collect_input_columns(NameSet& names) const override {
    predicate_->collect_input_columns(names);
    truthy_->collect_input_columns(names);
    falsy_->collect_input_columns(names);
  }

  bool returns_scalar() const override { return returns_scalar_; }

  Result<Column> aggregate_partition(const DataFrame& frame, const GroupIndexView& groups,
                                     const RunState& state) const override {
    const PartitionedAggExpr& t = expect_partitioned(*truthy_);
    const PartitionedAggExpr& f = expect_partitioned(*falsy_);
    const PartitionedAggExpr& p = expect_partitioned(*predicate_);
    VEXIL_ASSIGN_OR_RETURN(Column tv, t.aggregate_partition(frame, groups, state));
    VEXIL_ASSIGN_OR_RETURN(Column fv, f.aggregate_partition(frame, groups, state));
    VEXIL_ASSIGN_OR_RETURN(Column pv, p.aggregate_partition(frame, groups, state));
    return zip(tv, pv, fv);
  }

 private:
  // Every non-literal operand holds one list per group with the same offsets: one zip over the flat values.
  Result<GroupEvalContext> list_finish(GroupEvalContext& p, GroupEvalContext& t, GroupEvalContext& f,
                                       const std::vector<GroupEvalContext*>& non_literal) const {
    std::vector<ListColumn> lists;
    for (GroupEvalContext* c : non_literal) {
      VEXIL_ASSIGN_OR_RETURN(const ListColumn* l, column_as_list(c->values()));
      lists.push_back(l->rechunk());
    }
    auto offsets_of = [](const ListColumn& l) -> std::vector<int64_t> {
      if (l.n_chunks() == 0) return {0};
      const auto span = l.chunk(0).offsets().span();
      std::vector<int64_t> out(span.begin(), span.end());
      const int64_t base = out.empty() ? 0 : out[0];
      for (int64_t& o : out) o -= base;
      return out;
    };
    const std::vector<int64_t> first_offsets = offsets_of(lists[0]);
    for (size_t i = 1; i < lists.size(); ++i) {
      if (offsets_of(lists[i]) != first_offsets) {
        return EngineError::shape_mismatch(
            "shapes of `self`, `mask` and `other` are not suitable for `zip_with` operation");
      }
    }
    auto flat = [&](GroupEvalContext& c) -> Column {
      if (c.is_literal()) return c.values();
      for (size_t i = 0; i < non_literal.size(); ++i) {
        if (non_literal[i] == &c) {
          const ListColumn& l = lists[i];
          const auto span = l.n_chunks() == 0 ? std::span<const int64_t>() : l.chunk(0).offsets().span();
          Series inner = list_get_inner(l);
          if (!span.empty()) inner = inner.slice(span.front(), uint64_t(span.back() - span.front()));
          return Column(std::move(inner));
        }
      }
      VEXIL_UNREACHABLE();
    };
    VEXIL_ASSIGN_OR_RETURN(Column out, zip(flat(t), flat(p), flat(f)));
    const Series values = out.materialized_series().rechunk();
    const ListColumn& base = lists[0];
    const auto span = base.n_chunks() == 0 ? std::span<const int64_t>() : base.chunk(0).offsets().span();
    std::vector<uint32_t> lengths;
    for (size_t i = 1; i < span.size(); ++i) lengths.push_back(uint32_t(span[i] - span[i - 1]));
    GroupEvalContext result = std::move(*non_literal.front());
    const NameStr name(t.values().name().empty() ? result.values().name() : t.values().name());
    Column lists_col = lists_from_lengths(values, lengths, name);
    result.set_state(AggState::AggregatedList, std::move(lists_col));
    return result;
  }

  // Builds a List column whose row i holds the next lengths[i] values.
  static Column lists_from_lengths(const Series& values, const std::vector<uint32_t>& lengths, NameStr name) {
    GroupSlices slices;
    slices.slices.reserve(lengths.size());
    uint32_t at = 0;
    for (uint32_t n : lengths) {
      slices.slices.push_back({at, n});
      at += n;
    }
    Result<Column> lists = column_group_list(Column(values), GroupIndex{std::move(slices)});
    VEXIL_ASSERT(lists.has_value(), "assertion failed: grouping flat values into lists succeeds");
    Column out = std::move(*lists);
    out.rename(std::move(name));
    return out;
  }

  // The fallback: the three operands zipped group by group.
  Result<GroupEvalContext> per_group(GroupEvalContext p, GroupEvalContext t, GroupEvalContext f) const {
    auto unit = [](const GroupEvalContext& c) {
      return c.state() == AggState::AggregatedScalar || (c.is_literal() && c.values().len() == 1);
    };
    const bool all_scalar = unit(p) && unit(t) && unit(f);
    VEXIL_ASSIGN_OR_RETURN(std::vector<std::optional<Series>> tv, t.group_values(false));
    VEXIL_ASSIGN_OR_RETURN(std::vector<std::optional<Series>> fv, f.group_values(false));
    VEXIL_ASSIGN_OR_RETURN(std::vector<std::optional<Series>> pv, p.group_values(false));
    const size_t n = std::min({tv.size(), fv.size(), pv.size()});
    const NameStr name(t.values().name());
    AnonymousListBuilder out(name, n, std::nullopt);
    for (size_t g = 0; g < n; ++g) {
      if (!tv[g] || !fv[g] || !pv[g]) {
        out.push_null_list();
        continue;
      }
      VEXIL_ASSIGN_OR_RETURN(Column z, zip(Column(*tv[g]), Column(*pv[g]), Column(*fv[g])));
      VEXIL_TRY(out.push_series(z.materialized_series()));
    }
    ListColumn lists = out.finish();
    lists.rename(name);
    Column col(wrap_column_as_series(std::move(lists)));
    if (all_scalar && col.len() == t.group_count()) {
      VEXIL_ASSIGN_OR_RETURN(Column exploded, column_explode(col));
      VEXIL_TRY(t.set_values(std::move(exploded), true, nullptr, false));
    } else {
      VEXIL_TRY(t.set_values(std::move(col), true, nullptr, false));
    }
    return t;
  }

  EvalExprRef predicate_;
  EvalExprRef truthy_;
  EvalExprRef falsy_;
  plan::Expr expr_;
  bool parallel_;
  bool returns_scalar_;
};

}  // namespace

EvalExprRef make_ternary_eval(EvalExprRef predicate, EvalExprRef truthy, EvalExprRef falsy, plan::Expr expr,
                              bool parallel, bool returns_scalar) {
  return std::make_shared<TernaryEval>(std::move(predicate), std::move(truthy), std::move(falsy), std::move(expr),
                                       parallel, returns_scalar);
}

}  // namespace vexil::expr
