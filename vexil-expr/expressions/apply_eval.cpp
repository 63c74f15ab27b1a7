/// ApplyEval: a function call over evaluated inputs, on frames, per group (per group, on the group lists or
/// element-wise), folded to a constant and per partition.
#include <mutex>

#include "vexil-core/chunked_array/builder/list/list_builder.h"
#include "vexil-core/chunked_array/list/collect.h"
#include "vexil-core/chunked_array/list/list.h"
#include "vexil-core/chunked_array/ops/explode.h"
#include "vexil-core/frame/column/column_views.h"
#include "vexil-core/frame/column/list_column_ops.h"
#include "vexil-core/frame/column/scalar_column.h"
#include "vexil-error/error.h"
#include "vexil-error/macros.h"
#include "vexil-expr/expressions/kinds.h"
#include "vexil-plan/dsl/expr_dyn_fn.h"
#include "vexil-plan/plans/conversion/expr_schema.h"
#include "vexil-utils/worker_pool.h"

namespace vexil::expr {

namespace {

using plan::FunctionOptions;
using plan::GroupCallMode;

// Runs `run(i)` for every input, on the pool when `parallel`, and returns the results in input order; the
// first error (in input order) is returned.
template <class T, class F>
Result<std::vector<T>> for_each_input(size_t n, bool parallel, F&& run) {
  // A serial run stops at the first failure and leaves the later slots empty, while a parallel run
  // fills them all. Each task writes just its own slot, so no lock is needed.
  std::vector<std::optional<Result<T>>> slots(n);
  if (parallel) {
    worker_pool().parallel_for_each(n, [&](size_t i) { slots[i].emplace(run(i)); });
  } else {
    for (size_t i = 0; i < n; ++i) {
      slots[i].emplace(run(i));
      if (!slots[i]->has_value()) break;
    }
  }
  std::vector<T> out;
  out.reserve(n);
  // The loop returns at the first failed slot, so the empty slots that a stopped serial run leaves
  // behind it are never read.
  for (std::optional<Result<T>>& s : slots) {
    VEXIL_ASSIGN_OR_RETURN(T v, std::move(*s));
    out.push_back(std::move(v));
  }
  return out;
}

// Evaluates the inputs and hands their columns to one function. For groups, the call mode decides
// what the function sees: a column of group lists in one call, the values of one group per call,
// or the flat values of the groups together. The grouped result is written back into the context
// of the first input, which supplies the groups from then on.
class ApplyEval final : public PartitionedAggExpr {
 public:
  ApplyEval(std::vector<EvalExprRef> inputs, std::shared_ptr<const plan::ColumnFunction> function, plan::Expr expr,
            const FunctionOptions& options, bool allow_threading, SchemaRef input_schema, bool node_is_scalar)
      : inputs_(std::move(inputs)), function_(std::move(function)), expr_(std::move(expr)),
        input_schema_(std::move(input_schema)), mode_(options.group_call_mode()),
        allows_group_eval_(options.has(FunctionOptions::kAllowGroupEval)),
        keep_function_name_(options.has(FunctionOptions::kKeepFunctionName)),
        name_group_values_(options.has(FunctionOptions::kNameGroupValues)),
        one_value_per_group_(options.has(FunctionOptions::kReturnsScalar)),
        check_output_length_(options.check_output_length), allow_threading_(allow_threading),
        node_is_scalar_(node_is_scalar), null_checker_(make_null_count_checker(expr_)) {}

  const plan::Expr* source_expr() const override { return &expr_; }

  Result<Column> eval_on_frame(const DataFrame& frame, const RunState& state) const override {
    // Window operands must not race on the shared window cache.
    const bool parallel = allow_threading_ && inputs_.size() >= 2 && !state.has_window();
    // The columns come back in input order however they were evaluated, and this order is the
    // function's argument order.
    VEXIL_ASSIGN_OR_RETURN(std::vector<Column> cols,
                           for_each_input<Column>(inputs_.size(), parallel,
                                                  [&](size_t i) { return inputs_[i]->eval_on_frame(frame, state); }));
    return call_renamed(std::move(cols));
  }

  std::optional<Column> fold_constant_depth(uint8_t depth) const override {
    // The folding runs once per node, even with several threads asking. Later calls return the
    // stored answer whatever depth they pass, and that includes the answer that nothing could be
    // folded.
    std::call_once(fold_once_, [&] { folded_ = fold(depth); });
    return folded_;
  }

  Result<GroupEvalContext> eval_on_groups(const DataFrame& frame, const GroupIndexView& groups,
                                          const RunState& state) const override {
    if (!allows_group_eval_) {
      return EngineError::compute("this expression cannot run in the group_by context{}", origin_suffix(&expr_));
    }
    // Without inputs the call is the same for every group: once, as a literal.
    if (inputs_.empty()) {
      // With no inputs there is nothing to take values or a length from, so the result of the
      // frame call is wrapped as a literal for the groups.
      VEXIL_ASSIGN_OR_RETURN(Column c, eval_on_frame(frame, state));
      return GroupEvalContext::literal(std::move(c), groups);
    }
    // One input needs no alignment with others, so each mode has a direct form that reuses the
    // context as it is. Several inputs may be in different states and have to be reconciled first.
    if (inputs_.size() == 1) {
      VEXIL_ASSIGN_OR_RETURN(GroupEvalContext ctx, inputs_[0]->eval_on_groups(frame, groups, state));
      switch (mode_) {
        case GroupCallMode::GroupLists: return one_group_lists(std::move(ctx));
        case GroupCallMode::PerGroup: return one_per_group(std::move(ctx));
        case GroupCallMode::Elementwise: return one_elementwise(std::move(ctx));
      }
      VEXIL_UNREACHABLE();
    }
    VEXIL_ASSIGN_OR_RETURN(std::vector<GroupEvalContext> ctxs,
                           for_each_input<GroupEvalContext>(inputs_.size(), allow_threading_, [&](size_t i) {
                             return inputs_[i]->eval_on_groups(frame, groups, state);
                           }));
    switch (mode_) {
      case GroupCallMode::GroupLists: return several_group_lists(std::move(ctxs));
      case GroupCallMode::PerGroup: return call_per_group_multi(std::move(ctxs));
      case GroupCallMode::Elementwise: return several_elementwise(std::move(ctxs));
    }
    VEXIL_UNREACHABLE();
  }

  Result<Field> output_field(const Schema& schema) const override {
    return plan::expr_to_field(expr_, schema, plan::FieldContext::Default);
  }

  const PartitionedAggExpr* as_partitioned() const override {
    // Partitioned evaluation is offered for a single input and an element-wise function, as
    // aggregate_partition reads just the first input and needs each partial row to keep its place.
    return inputs_.size() == 1 && mode_ == GroupCallMode::Elementwise ? this : nullptr;
  }

  void collect_input_columns(NameSet& names) const override {
    for (const EvalExprRef& in : inputs_) in->collect_input_columns(names);
  }

  const StatsChecker* as_stats_checker() const override { return null_checker_.get(); }

  bool returns_scalar() const override { return one_value_per_group_ || node_is_scalar_; }

  Result<Column> aggregate_partition(const DataFrame& frame, const GroupIndexView& groups,
                                     const RunState& state) const override {
    // The input gives its partial rows for this partition, and the function is then applied to
    // that column. The input must have a partitioned form too.
    VEXIL_ASSIGN_OR_RETURN(Column partial, expect_partitioned(*inputs_[0]).aggregate_partition(frame, groups, state));
    std::vector<Column> cols;
    cols.push_back(std::move(partial));
    return call_renamed(std::move(cols));
  }

 private:
  // The call; no Column gives one null row of the expression's Field.
  Result<Column> invoke(std::span<Column> cols) const {
    VEXIL_ASSIGN_OR_RETURN(std::optional<Column> out, function_->call_columns(cols));
    if (out) return std::move(*out);
    // The field is worked out from the stored input schema and not from the frame, and just when
    // the function returned nothing.
    VEXIL_ASSIGN_OR_RETURN(Field f, plan::expr_to_field(expr_, *input_schema_, plan::FieldContext::Default));
    return Column(ScalarColumn(std::move(f.name), Scalar::null(std::move(f.dtype)), 1));
  }

  // The call, its result named after the first input unless the function keeps its own name.
  Result<Column> call_renamed(std::vector<Column> cols) const {
    if (keep_function_name_ || cols.empty()) return invoke(cols);
    // The name is copied before the call because the function gets a mutable span and may move the
    // columns out of it.
    NameStr name(cols[0].name());
    VEXIL_ASSIGN_OR_RETURN(Column out, invoke(cols));
    out.rename(std::move(name));
    return out;
  }

  std::optional<Column> fold(uint8_t depth) const {
    // Depth 0 ends the recursion, and the loop below passes one level less to each input.
    if (depth == 0) return std::nullopt;
    std::vector<Column> cols;
    cols.reserve(inputs_.size());
    for (const EvalExprRef& in : inputs_) {
      std::optional<Column> c = in->fold_constant_depth(uint8_t(depth - 1));
      // An input has to fold to exactly one row. A function without inputs skips this loop and is
      // called with no columns.
      if (!c || c->len() != 1) return std::nullopt;
      cols.push_back(std::move(*c));
    }
    Result<Column> out = invoke(cols);
    // A failing call counts as "not foldable"; the error itself is dropped and not passed on.
    if (!out) return std::nullopt;
    return std::move(*out);
  }

  Status check_map_length(size_t input_len, size_t output_len) const {
    // The groups refer to rows by position, so a result of another length would pair groups with
    // the wrong rows or with none.
    if (input_len == output_len) return {};
    return EngineError::invalid_operation(
        "output length of `map` ({}) must be equal to the input length ({}); consider using `apply` instead{}",
        output_len, input_len, origin_suffix(&expr_));
  }

  Result<GroupEvalContext> one_group_lists(GroupEvalContext ctx) const {
    // The function receives the whole list column, one row per group, in a single call. Its result
    // is stored as already aggregated.
    VEXIL_ASSIGN_OR_RETURN(Column lists, ctx.values_by_group());
    std::vector<Column> cols;
    cols.push_back(std::move(lists));
    VEXIL_ASSIGN_OR_RETURN(Column out, invoke(cols));
    VEXIL_TRY(ctx.set_values(std::move(out), true, &expr_, false));
    return ctx;
  }

  // One group's values alone through the function; a null group row is not passed to it.
  Result<std::optional<Series>> call_one_group(std::optional<Series> values, const NameStr& name) const {
    // An empty optional stands for a null group row. It is returned as it came, so the result is
    // null for that group and the function does not run.
    if (!values) return std::optional<Series>();
    // The values of a group are given the input's name just for functions whose options ask for
    // it.
    if (name_group_values_) values->rename(name);
    Column cols[] = {column_from_series(std::move(*values))};
    VEXIL_ASSIGN_OR_RETURN(std::optional<Column> out, function_->call_columns(cols));
    // A function that returns no column also gives a null row for the group, unlike invoke, which
    // would build a null of the planned field.
    if (!out) return std::optional<Series>();
    return std::optional<Series>(std::move(*out).take_materialized_series());
  }

  Result<GroupEvalContext> one_per_group(GroupEvalContext ctx) const {
    // With a single value per group already computed there are no group values left to hand over,
    // so this is an error and not a call on one-row groups.
    if (ctx.state() == AggState::AggregatedScalar) {
      return EngineError::compute("cannot aggregate, the column is already aggregated{}", origin_suffix(&expr_));
    }
    const NameStr name(ctx.values().name());
    VEXIL_ASSIGN_OR_RETURN(Column lists_col, ctx.values_by_group());
    VEXIL_ASSIGN_OR_RETURN(const ListColumn* lists, column_as_list(lists_col));
    ListColumn results;
    if (lists->len() == 0) {
      // The probe fixes the element type of the (empty) results.
      Column probe[] = {Column(ScalarColumn(NameStr(""), Scalar::null(list_inner_dtype(*lists)), 0))};
      // Even with no groups the function is called once, on a column of zero rows, so it must
      // accept empty input. Just the dtype of the answer is used.
      VEXIL_ASSIGN_OR_RETURN(Column typed, invoke(probe));
      VEXIL_ASSIGN_OR_RETURN(auto builder, new_list_builder(typed.dtype(), 0, 0, name));
      results = builder->finish_list();
    } else if (allow_threading_) {
      // Groups run on several threads here, so the function must tolerate calls at the same time.
      // `allow_threading_` is what rules this out for functions that do not.
      VEXIL_ASSIGN_OR_RETURN(
          results, try_list_par_map_rows(
                       *lists, [&](std::optional<Series> row) { return call_one_group(std::move(row), name); }, name));
    } else {
      VEXIL_ASSIGN_OR_RETURN(results, list_column_try_collect(lists->len(), [&](size_t g) {
                               return call_one_group(list_row_series(*lists, g), name);
                             }));
    }
    // The serial collection is not given a name, so it is set here for each of the branches.
    results.rename(name);
    return finish_group_results(std::move(ctx), std::move(results));
  }

  Result<GroupEvalContext> one_elementwise(GroupEvalContext ctx) const {
    switch (ctx.state()) {
      case AggState::NotAggregated: {
        Column cols[] = {ctx.values()};
        // The length is read before the call because the function may move the column out of the
        // array.
        const size_t in_len = cols[0].len();
        VEXIL_ASSIGN_OR_RETURN(Column out, invoke(cols));
        VEXIL_TRY(check_map_length(in_len, out.len()));
        VEXIL_TRY(ctx.set_values(std::move(out), false, &expr_, true));
        return ctx;
      }
      case AggState::AggregatedList: {
        VEXIL_ASSIGN_OR_RETURN(const ListColumn* lists, column_as_list(ctx.values()));
        // The function works on the values inside the lists while the list boundaries stay as they
        // are. For [1, 2] and [3] it sees 1, 2, 3 and must return three values, or the boundaries
        // would no longer fit.
        VEXIL_ASSIGN_OR_RETURN(
            ListColumn out, list_apply_to_inner(lists->rechunk(), [&](const Series& inner) -> Result<Series> {
              Column cols[] = {column_from_series(inner)};
              VEXIL_ASSIGN_OR_RETURN(Column c, invoke(cols));
              if (c.len() != inner.len()) {
                return EngineError::compute("the function should apply element-wise, it removed elements instead");
              }
              return std::move(c).take_materialized_series();
            }));
        VEXIL_TRY(ctx.set_values(column_from_series(wrap_column_as_series(std::move(out))), true, &expr_, true));
        return ctx;
      }
      // One value per group, or a literal, can be passed directly; the state is kept and just the
      // values are replaced.
      case AggState::AggregatedScalar:
      case AggState::Literal: {
        Column cols[] = {ctx.values()};
        VEXIL_ASSIGN_OR_RETURN(Column out, invoke(cols));
        ctx.set_state(ctx.state(), std::move(out));
        return ctx;
      }
    }
    VEXIL_UNREACHABLE();
  }

  Result<GroupEvalContext> several_group_lists(std::vector<GroupEvalContext> ctxs) const {
    std::vector<Column> cols;
    cols.reserve(ctxs.size());
    for (GroupEvalContext& c : ctxs) {
      // Each input becomes a column with one list per group, so the arguments line up row by row
      // whatever state they were in before.
      VEXIL_ASSIGN_OR_RETURN(Column lists, c.values_by_group());
      cols.push_back(std::move(lists));
    }
    VEXIL_ASSIGN_OR_RETURN(Column out, invoke(cols));
    GroupEvalContext first = std::move(ctxs[0]);
    VEXIL_TRY(first.set_values(std::move(out), true, &expr_, false));
    return first;
  }

  Result<GroupEvalContext> several_elementwise(std::vector<GroupEvalContext> ctxs) const {
    bool any_list = false, any_scalar = false, any_flat = false;
    for (const GroupEvalContext& c : ctxs) {
      any_list |= c.state() == AggState::AggregatedList;
      any_scalar |= c.state() == AggState::AggregatedScalar;
      any_flat |= c.state() == AggState::NotAggregated;
    }
    // Flat columns can be combined in one call just when their rows correspond. With five rows in
    // two groups, an aggregated scalar has two rows and an unaggregated input has five, so such a
    // mix, like any list input, is matched group by group instead.
    if (any_list || (any_scalar && any_flat)) return call_per_group_multi(std::move(ctxs));
    // No lists are left at this point: the result is aggregated if scalars occur with nothing but
    // literals beside them.
    const bool aggregated = !any_flat && any_scalar;
    // A literal in first place has its own length and not that of the other inputs, so comparing
    // the output with it would reject correct results.
    const bool check = check_output_length_ && ctxs[0].state() != AggState::Literal;
    // Called for its effect, with the returned groups ignored: the pending update needs the
    // lengths of the current values, and set_values below replaces those values.
    if (ctxs[0].pending_update() == GroupUpdate::FromValueLengths) ctxs[0].current_groups();
    std::vector<Column> flats;
    flats.reserve(ctxs.size());
    for (const GroupEvalContext& c : ctxs) flats.push_back(c.flat_values());
    const size_t in_len = flats[0].len();
    VEXIL_ASSIGN_OR_RETURN(Column out, invoke(flats));
    if (check) VEXIL_TRY(check_map_length(in_len, out.len()));
    GroupEvalContext first = std::move(ctxs[0]);
    VEXIL_TRY(first.set_values(std::move(out), aggregated, nullptr, true));
    return first;
  }

  Result<GroupEvalContext> call_per_group_multi(std::vector<GroupEvalContext> ctxs) const {
    // The planned field names the result and also gives the element dtype when there are no groups
    // to learn it from.
    VEXIL_ASSIGN_OR_RETURN(Field field, plan::expr_to_field(expr_, *input_schema_, plan::FieldContext::Default));
    std::vector<std::vector<std::optional<Series>>> values;
    values.reserve(ctxs.size());
    for (GroupEvalContext& c : ctxs) {
      VEXIL_ASSIGN_OR_RETURN(std::vector<std::optional<Series>> v, c.group_values(name_group_values_));
      values.push_back(std::move(v));
    }
    // The first input sets the number of groups. An input with fewer entries gives null rows for
    // the missing ones through the check in the loop.
    const size_t groups = values[0].size();
    ListColumn results;
    if (groups == 0) {
      VEXIL_ASSIGN_OR_RETURN(auto builder, new_list_builder(field.dtype, 0, 0, field.name));
      results = builder->finish_list();
    } else {
      VEXIL_ASSIGN_OR_RETURN(results, list_column_try_collect(groups, [&](size_t g) -> Result<std::optional<Series>> {
                               std::vector<Column> cols;
                               cols.reserve(values.size());
                               for (const auto& v : values) {
                                 // A single missing argument makes the whole row null, and the
                                 // function is not called for that group.
                                 if (g >= v.size() || !v[g]) return std::optional<Series>();
                                 cols.push_back(column_from_series(*v[g]));
                               }
                               VEXIL_ASSIGN_OR_RETURN(std::optional<Column> out, function_->call_columns(cols));
                               if (!out) return std::optional<Series>();
                               return std::optional<Series>(std::move(*out).take_materialized_series());
                             }));
    }
    results.rename(field.name);
    return finish_group_results(std::move(ctxs[0]), std::move(results));
  }

  Result<GroupEvalContext> finish_group_results(GroupEvalContext ctx, ListColumn results) const {
    const size_t rows = results.len();
    size_t values = 0;
    VEXIL_ASSIGN_OR_RETURN(std::vector<uint32_t> lengths,
                           column_list_lengths(Column(wrap_column_as_series(results))));
    for (uint32_t n : lengths) values += n;
    // Equal totals are just a first filter. Lengths 1, 1, 1 give three values for three rows, but
    // so do 2, 0, 1; in the second case the empty list takes a row of its own when exploded, which
    // makes four rows, and the length test below keeps the lists.
    if (one_value_per_group_ && (values == rows || values == 0)) {
      Series exploded = explode_list_column(results);
      // Only when every group gave one value (or none) do the exploded rows match the groups.
      if (exploded.len() == rows) {
        // There is now one row per group, so the values no longer need lists, and a pending
        // regrouping must be cleared because it would describe the old shape.
        ctx.set_state(AggState::AggregatedScalar, column_from_series(std::move(exploded)));
        ctx.set_pending_update(GroupUpdate::None);
        return ctx;
      }
    }
    VEXIL_TRY(ctx.set_values(column_from_series(wrap_column_as_series(std::move(results))), true, &expr_, false));
    // The function may return more or fewer values than a group had, so the old groups no longer
    // describe the values and have to be rebuilt from the list lengths.
    ctx.set_pending_update(GroupUpdate::FromValueLengths);
    return ctx;
  }

  std::vector<EvalExprRef> inputs_;
  std::shared_ptr<const plan::ColumnFunction> function_;
  plan::Expr expr_;
  // Used to work out the planned field when a call returns no column and when several inputs are
  // called per group, so it must cover the columns that the expression names.
  SchemaRef input_schema_;
  GroupCallMode mode_;
  bool allows_group_eval_;
  bool keep_function_name_;
  bool name_group_values_;
  // Besides answering returns_scalar, this allows finish_group_results to turn one-value lists
  // into a scalar column.
  bool one_value_per_group_;
  bool check_output_length_;
  bool allow_threading_;
  // Read by returns_scalar alone; it does not change how groups are evaluated.
  bool node_is_scalar_;
  // Built from `expr_` in the constructor's initializer list, so it must stay declared after that
  // member.
  std::shared_ptr<const StatsChecker> null_checker_;
  // The flag and the stored result are mutable because folding happens inside a const method.
  // `folded_` is written just under this flag and must not be set elsewhere.
  mutable std::once_flag fold_once_;
  mutable std::optional<Column> folded_;
};

}  // namespace

// The options are read into members during construction, so the reference needs to live no longer
// than this call.
EvalExprRef make_apply_eval(std::vector<EvalExprRef> inputs, std::shared_ptr<const plan::ColumnFunction> function,
                            plan::Expr expr, const plan::FunctionOptions& options, bool allow_threading,
                            SchemaRef input_schema, bool node_is_scalar) {
  return std::make_shared<ApplyEval>(std::move(inputs), std::move(function), std::move(expr), options,
                                     allow_threading, std::move(input_schema), node_is_scalar);
}

}  // namespace vexil::expr
