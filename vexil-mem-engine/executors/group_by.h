/// The group-by executors: the default hash aggregation (GroupByExecNode and `hash_aggregate`) and the partitioned
/// group-by, which aggregates parts of the rows in parallel and combines their partial results when its
/// strategy finds few distinct keys.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "vexil-core/frame/group_by/frame_group_by.h"
#include "vexil-mem-engine/executors/executor.h"

namespace vexil::mem {

/// The window of output groups: (offset, length) by the engine's slice rule.
using GroupWindow = std::pair<int64_t, uint64_t>;

/// Evaluates every key on the frame, in key order; the first error is returned.
Result<std::vector<Column>> evaluate_key_columns(std::span<const EvalExprRef> keys, const DataFrame& frame,
                                                 const expr::RunState& state);

/// The default HASH AGGREGATION: groups the rechunked frame by the keys, evaluates every aggregation once per
/// group of the window (in parallel, beside the key values), or runs `apply` on every group, and returns the
/// key Columns followed by the aggregation Columns. ComputeError "returned aggregation is of different length:
/// {} than the groups length: {}" for an aggregation without one row per group.
Result<DataFrame> hash_aggregate(DataFrame frame, std::vector<Column> keys, std::span<const EvalExprRef> aggs,
                                 const GroupFunction* apply, const expr::RunState& state, bool maintain_order,
                                 std::optional<GroupWindow> slice);

/// Makes the result frame of a group-by from its columns, first releasing the input and its grouping so that
/// gathered texts can be compacted (`frame_compact_views`) instead of keeping every input buffer alive.
Result<DataFrame> compacted_frame(std::vector<Column> columns, DataFrame input, FrameGroupBy grouping);

/// A group-by that is not partitionable: it always runs `hash_aggregate`.
class GroupByExecNode final : public ExecNode {
 public:
  GroupByExecNode(ExecNodePtr input, std::vector<EvalExprRef> keys, std::vector<EvalExprRef> aggs,
                  std::shared_ptr<const GroupFunction> apply, bool maintain_order, std::optional<GroupWindow> slice)
      : input_(std::move(input)),
        keys_(std::move(keys)),
        aggs_(std::move(aggs)),
        apply_(std::move(apply)),
        maintain_order_(maintain_order),
        slice_(slice) {}
  Result<DataFrame> execute(expr::RunState& state) override;
  std::string_view kind_name() const override { return "GroupByExecNode"; }

 private:
  ExecNodePtr input_;
  std::vector<EvalExprRef> keys_;
  std::vector<EvalExprRef> aggs_;
  std::shared_ptr<const GroupFunction> apply_;
  bool maintain_order_;
  std::optional<GroupWindow> slice_;
};

/// Decides whether the partitioned aggregation pays off for these keys: a sorted first key, VEXIL_NO_PARTITION
/// and frames under 1000 rows say no, VEXIL_FORCE_PARTITION says yes, otherwise an estimate of the distinct keys
/// from a sample of about the square root of the rows is held against VEXIL_PARTITION_UNIQUE_COUNT (default 1000;
/// a value that is not an unsigned decimal fails with ComputeError), or for a partitioned data source the
/// cardinality against 0.4. The environment is read at every call; the verbose flag explains the outcome on
/// standard error.
Result<bool> partition_strategy(std::span<const Column> keys, const DataFrame& frame, const expr::RunState& state,
                                bool from_partitioned_ds);
/// Estimates the distinct key combinations of `keys` from `sample_size` rows: u + (u1 / m) x (s - m), u the
/// groups of the sample, u1 those of one row (u when every sampled row is distinct), s the key length.
Result<uint64_t> estimate_unique_keys(std::span<const Column> keys, uint64_t sample_size);

/// A group-by of one or two plain keys whose aggregations all have partial forms.
class PartitionedGroupByExecNode final : public ExecNode {
 public:
  PartitionedGroupByExecNode(ExecNodePtr input, std::vector<EvalExprRef> keys, std::vector<EvalExprRef> aggs,
                             bool maintain_order, std::optional<GroupWindow> slice, SchemaRef output_schema,
                             bool from_partitioned_ds)
      : input_(std::move(input)),
        keys_(std::move(keys)),
        aggs_(std::move(aggs)),
        maintain_order_(maintain_order),
        slice_(slice),
        output_schema_(std::move(output_schema)),
        from_partitioned_ds_(from_partitioned_ds) {}
  Result<DataFrame> execute(expr::RunState& state) override;
  std::string_view kind_name() const override { return "PartitionedGroupByExecNode"; }

 private:
  Result<DataFrame> run_partitioned_aggregation(DataFrame frame, expr::RunState& state);

  ExecNodePtr input_;
  std::vector<EvalExprRef> keys_;
  std::vector<EvalExprRef> aggs_;
  bool maintain_order_;
  std::optional<GroupWindow> slice_;
  SchemaRef output_schema_;
  bool from_partitioned_ds_;
};

}  // namespace vexil::mem
