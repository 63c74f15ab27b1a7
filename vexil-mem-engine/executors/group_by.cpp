/// The default hash aggregation and its executor.
#include "vexil-mem-engine/executors/group_by.h"

#include <cstdio>

#include "vexil-core/frame/column/column_ops.h"
#include "vexil-core/frame/layout.h"
#include "vexil-error/macros.h"
#include "vexil-utils/diagnostics.h"
#include "vexil-utils/worker_pool.h"

namespace vexil::mem {

// Groups a frame by its keys and turns each group into one output row, or hands the groups to a
// user function. GroupByExecNode runs its input, evaluates the keys on the resulting frame and
// passes both to hash_aggregate, which groups, evaluates the aggregations in parallel and puts
// their columns behind the key columns. The keys must be evaluated before the frame is moved into
// hash_aggregate. The finished columns go through compacted_frame, which lets go of the input
// before it builds the result.
Result<std::vector<Column>> evaluate_key_columns(std::span<const EvalExprRef> keys, const DataFrame& frame,
                                                 const expr::RunState& state) {
  std::vector<Column> out;
  out.reserve(keys.size());
  for (const EvalExprRef& k : keys) {
    VEXIL_ASSIGN_OR_RETURN(Column c, k->eval_on_frame(frame, state));
    out.push_back(std::move(c));
  }
  return out;
}

// Takes the input and the grouping by value so that they can end here, before the compaction. A
// caller has to move them in, because a copy it kept would still hold the buffers.
Result<DataFrame> compacted_frame(std::vector<Column> columns, DataFrame input, FrameGroupBy grouping) {
  // With the input and its grouping gone, gathered texts stop keeping every input buffer alive.
  { [[maybe_unused]] const DataFrame dropped_input = std::move(input); }
  { [[maybe_unused]] const FrameGroupBy dropped_grouping = std::move(grouping); }
  VEXIL_ASSIGN_OR_RETURN(DataFrame out, frame_new(std::move(columns)));
  frame_compact_views(out);
  return out;
}

Result<DataFrame> hash_aggregate(DataFrame frame, std::vector<Column> keys, std::span<const EvalExprRef> aggs,
                                 const GroupFunction* apply, const expr::RunState& state, bool maintain_order,
                                 std::optional<GroupWindow> slice) {
  // The aggregation kernels work on single-chunk columns; only the columns the aggregations read are merged (the
  // keys were evaluated already, and other columns are never read here).
  expr::NameSet inputs;
  // Gathers the input names of all aggregations first, so a column that several of them read is
  // merged once.
  for (const EvalExprRef& a : aggs) a->collect_input_columns(inputs);
  {
    std::vector<Column>& columns = frame.columns_layout_mut();
    std::vector<size_t> merge;
    for (size_t i = 0; i < columns.size(); ++i) {
      const bool read = inputs.contains(NameStr(columns[i].name()));
      if (read && columns[i].materialized_series().n_chunks() > 1) merge.push_back(i);
    }
    worker_pool().install([&] {
      // Each task replaces a different element of columns, so the tasks need no lock.
      worker_pool().parallel_for_each(merge.size(),
                                      [&](size_t k) { columns[merge[k]] = column_rechunk(columns[merge[k]]); });
    });
  }
  VEXIL_ASSIGN_OR_RETURN(FrameGroupBy grouping, frame_group_by_keys(frame, std::move(keys), true, maintain_order));
  // With a function set, the aggregation expressions are not evaluated; the window is applied to
  // the grouping itself.
  if (apply != nullptr) return frame_group_by_apply(grouping_sliced(std::move(grouping), slice), *apply);

  // The window narrows the groups before any aggregation runs.
  const GroupIndexView groups = slice ? grouping.groups.slice(slice->first, slice->second) : grouping.groups;
  std::vector<Column> key_columns;
  // One slot per aggregation, filled by its own task; the optional lets the vector be sized before
  // any result exists.
  std::vector<std::optional<Result<Column>>> results(aggs.size());
  join([&] { key_columns = grouping_keys_sliced(grouping, slice); },
       [&] {
         worker_pool().parallel_for_each(aggs.size(), [&](size_t i) {
           results[i].emplace([&]() -> Result<Column> {
             VEXIL_ASSIGN_OR_RETURN(expr::GroupEvalContext ctx, aggs[i]->eval_on_groups(frame, groups, state));
             VEXIL_ASSIGN_OR_RETURN(Column c, ctx.finalize_values());
             // A single value is not repeated here: with 3 groups in the window, a column of
             // length 1 is an error.
             if (c.len() != groups.len()) {
               return EngineError::compute("returned aggregation is of different length: {} than the groups length: {}",
                                           c.len(), groups.len());
             }
             return c;
           }());
         });
       });
  std::vector<Column> columns = std::move(key_columns);
  columns.reserve(columns.size() + aggs.size());
  for (auto& r : results) {
    // The slots are read in aggregation order, so with several failures the first aggregation's
    // error is returned, whichever task ended first.
    if (!r->has_value()) return std::move(*r).error();
    columns.push_back(std::move(**r));
  }
  // The grouping is given up only now, after every task that worked on its groups has ended.
  return compacted_frame(std::move(columns), std::move(frame), std::move(grouping));
}

Result<DataFrame> GroupByExecNode::execute(expr::RunState& state) {
  VEXIL_TRY(state.should_stop());
  if (state.verbose()) write_diagnostic("keys/aggregates are not partitionable: running default HASH AGGREGATION\n");
  VEXIL_ASSIGN_OR_RETURN(DataFrame frame, input_->execute(state));
  VEXIL_TRY(state.should_stop());  // a stop asked while the input ran
  VEXIL_ASSIGN_OR_RETURN(std::vector<Column> keys, evaluate_key_columns(keys_, frame, state));
  // The function is used by this one execution only.
  std::shared_ptr<const GroupFunction> apply = std::move(apply_);
  return hash_aggregate(std::move(frame), std::move(keys), aggs_, apply.get(), state, maintain_order_, slice_);
}

}  // namespace vexil::mem
