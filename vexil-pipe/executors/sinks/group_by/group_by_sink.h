/// The streaming hash group-by sinks: the generic sink (any keys, row-encoded; spills hash partitions
/// under memory pressure), and the String-key and integer-key sinks (in memory).
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "vexil-pipe/executors/sinks/group_by/group_table.h"
#include "vexil-pipe/executors/sinks/io/spill.h"
#include "vexil-pipe/executors/sinks/memory/gauge.h"
#include "vexil-pipe/operators/sink.h"

namespace vexil::pipe {

/// VEXIL_STREAMING_GROUPBY_SPILL_SIZE (groups a fork holds once spilling before it dumps them),
/// 10000 when unset or not UTF-8. Read once per process; a value that does not parse is ComputeError
/// "could not parse 'VEXIL_STREAMING_GROUPBY_SPILL_SIZE' env var" and is not remembered.
Result<uint64_t> group_by_spill_size();

/// The out-of-core state every fork of one sink shares: the pressure flag, the spill writer (opened
/// once), and the first spill error of a fork (reported by `finish`).
struct GroupByOocState {
  std::mutex mu;
  std::atomic<bool> spilling{false};
  /// One gauge for every fork, made by the first fork that checks (under `mu`).
  std::unique_ptr<PressureCheck> pressure;
  SpillWriterRef writer;
  std::optional<EngineError> error;
};

/// One sink type for the three kinds; `may_spill` is set for the generic sink only.
class GroupByPipeSink final : public PipeSink {
 public:
  GroupByPipeSink(std::shared_ptr<const GroupBySpec> spec, std::string_view kind, bool may_spill,
                  uint64_t spill_size, std::shared_ptr<GroupByOocState> ooc);

  Result<SinkProgress> push_chunk(const PipeContext& context, ChunkBatch chunk) override;
  void merge_from(PipeSink& other) override;
  std::unique_ptr<PipeSink> fork(size_t thread_no) const override;
  Result<SinkOutput> finish(const PipeContext& context) override;
  std::string_view kind_name() const override { return kind_; }

  /// Dumps every group of this fork into the spill (tests force it).
  Status dump_to_spill(bool here);
  const std::shared_ptr<GroupByOocState>& ooc_state() const { return ooc_; }

 private:
  Status open_writer();

  std::shared_ptr<const GroupBySpec> spec_;
  std::string_view kind_;
  bool may_spill_;
  uint64_t spill_size_;
  std::shared_ptr<GroupByOocState> ooc_;
  GroupTable table_;
  uint64_t declared_bytes_ = 0;
  std::optional<EngineError> error_;
};

/// The generic sink ("generic-group_by"); fails on a bad spill-size variable.
Result<PipeSinkPtr> new_generic_group_by_sink(std::shared_ptr<const GroupBySpec> spec);
/// The single-key sinks: "string_group_by" for a String key, "primitive_group_by" for an integer key.
PipeSinkPtr new_string_group_by_sink(std::shared_ptr<const GroupBySpec> spec);
PipeSinkPtr new_primitive_group_by_sink(std::shared_ptr<const GroupBySpec> spec);

/// Reads a spilled group-by back, one partition per call ("ooc-group_by-source"): every file of
/// partition directories 0 to 63, merged into one table per partition, finished and windowed by the
/// slice across partitions. Owns the writer; releasing the source removes the spill directory.
class GroupBySpillSource final : public PipeSource {
 public:
  GroupBySpillSource(std::shared_ptr<const GroupBySpec> spec, SpillWriterRef writer);
  Result<SourcePoll> next_batches(const PipeContext& context) override;
  std::string_view kind_name() const override { return "ooc-group_by-source"; }

 private:
  std::shared_ptr<const GroupBySpec> spec_;
  SpillWriterRef writer_;
  uint32_t next_partition_ = 0;
  uint64_t skip_ = 0;
  std::optional<uint64_t> take_;
};

/// Lists the spill files of one partition directory of `dir`, in name order; a missing directory is
/// an empty list, other failures IO errors naming the path. Shared with the out-of-core sort.
Result<std::vector<std::string>> list_spill_partition(const std::string& dir, uint32_t partition);

}  // namespace vexil::pipe
