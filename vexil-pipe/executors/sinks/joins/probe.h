/// The probe operators of a streaming join: inner and left joins, and full joins with the drain of
/// the build rows no probe row matched.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "vexil-pipe/executors/sinks/joins/probe_table.h"
#include "vexil-pipe/operators/operator.h"

namespace vexil::pipe {

struct JoinBuildConfig;

/// Puts the left and right parts of a join's output side by side. The first call of a probe
/// reconciles the names (`combine_join_results`: suffixing, Duplicate) and remembers them in
/// `output_names`; later calls append the columns and rename them by position. A failed first
/// call leaves `output_names` absent.
Result<DataFrame> assemble_join_output(DataFrame left, DataFrame right, const NameStr& suffix,
                                       std::optional<std::vector<NameStr>>& output_names);

/// The probe-side key rows of one chunk, and (when asked) the positions of the probe key columns in
/// the chunk, found on the first chunk.
class JoinKeyRows {
 public:
  JoinKeyRows(JoinKeyExprs exprs, bool find_key_positions)
      : exprs_(std::move(exprs)), find_key_positions_(find_key_positions) {}

  /// Evaluates the keys of `frame`, finding the key positions on the first call.
  Result<std::vector<Series>> keys(const PipeContext& context, const DataFrame& frame);
  /// Evaluates and encodes the keys of `frame`; a row with a null key is null unless `join_nulls`.
  Result<KeyRows> rows(const PipeContext& context, const DataFrame& frame, bool join_nulls);
  /// The ascending positions of the key columns, once found.
  const std::optional<std::vector<size_t>>& key_positions() const { return key_positions_; }

 private:
  JoinKeyExprs exprs_;
  bool find_key_positions_;
  std::optional<std::vector<size_t>> key_positions_;
};

/// The probe of inner and left joins: each chunk gives one chunk of its joined rows. The side that
/// builds loses its key columns when the join merges its keys: the probe's own (found on the first
/// chunk) when the left input builds, else the build frame's.
class JoinProbePipeOp final : public PipeOperator {
 public:
  /// Drops the build key columns from the build frame when the probe side keeps its own (a swapped
  /// join that merges its keys); `context` serves that one evaluation.
  JoinProbePipeOp(JoinProbeTableRef table, std::shared_ptr<const JoinBuildConfig> config,
                  const PipeContext& context);

  Result<OperatorOutcome> process_chunk(const PipeContext& context,
                                        const ChunkBatch& chunk) override;
  PipeOperatorPtr fork(size_t thread_no) const override;
  std::string_view kind_name() const override { return "generic_join_probe"; }

 private:
  JoinProbePipeOp(const JoinProbePipeOp&) = default;
  /// The joined rows of one chunk through the single-key tables.
  Result<DataFrame> probe_single_key(const PipeContext& context, const DataFrame& chunk);

  JoinProbeTableRef table_;
  std::shared_ptr<const JoinBuildConfig> config_;
  /// The build columns the output carries.
  std::shared_ptr<const DataFrame> build_frame_;
  JoinKeyRows key_rows_;
  std::vector<ChunkRowId> build_ids_;
  std::vector<uint32_t> probe_rows_;
  std::vector<uint64_t> hashes_;
  std::optional<std::vector<NameStr>> output_names_;
};

/// The probe of full joins: matched rows and unmatched probe rows per chunk (probe rows with null
/// keys included), then a drain of the build rows of its own partition that nothing matched.
class FullJoinProbePipeOp final : public PipeOperator {
 public:
  FullJoinProbePipeOp(JoinProbeTableRef table, std::shared_ptr<const JoinBuildConfig> config);

  Result<OperatorOutcome> process_chunk(const PipeContext& context,
                                        const ChunkBatch& chunk) override;
  /// Emits the unmatched build rows of the partition `thread_no`, with null probe columns; called
  /// once after every fork has probed its last chunk.
  Result<OperatorOutcome> drain() override;
  /// Always true: every partition is drained by its fork, whether or not it saw a chunk.
  bool needs_drain() const override { return true; }
  PipeOperatorPtr fork(size_t thread_no) const override;
  std::string_view kind_name() const override { return "generic_full_join_probe"; }

 private:
  FullJoinProbePipeOp(const FullJoinProbePipeOp&) = default;
  Result<DataFrame> assemble(DataFrame build, DataFrame probe);

  JoinProbeTableRef table_;
  std::shared_ptr<const JoinBuildConfig> config_;
  JoinKeyRows key_rows_;
  std::vector<ChunkRowId> build_ids_;
  std::vector<uint32_t> probe_rows_;
  std::vector<uint64_t> hashes_;
  std::optional<std::vector<NameStr>> output_names_;
  /// The probe columns without rows: the first chunk's, else the probe input's schema.
  std::vector<Column> probe_template_;
  bool saw_chunk_ = false;
  size_t thread_no_ = 0;
};

}  // namespace vexil::pipe
