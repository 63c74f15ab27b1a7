/// The sort sink by one key column: sorts in memory, or spills under memory pressure (or with
/// VEXIL_FORCE_OOC) and hands on the out-of-core sort's source.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "vexil-core/series/series.h"
#include "vexil-pipe/executors/sinks/io/spill.h"
#include "vexil-pipe/executors/sinks/memory/gauge.h"
#include "vexil-pipe/executors/sinks/sort/key_sort.h"
#include "vexil-pipe/operators/sink.h"

namespace vexil::pipe {

/// What every fork of one sort sink shares: the spill writer, made by the first fork that spills.
struct SortSinkShared {
  std::mutex mu;
  SpillWriterRef writer;
};

/// Collects the frames pushed to it; `finish` sorts them by the key at `key_index`. Forks share the
/// memory gauge and the spill writer; each holds its own frames until a merge.
class SortPipeSink final : public PipeSink {
 public:
  SortPipeSink(size_t key_index, SortSlice slice, SortMultipleOptions options, SchemaRef input_schema);

  Result<SinkProgress> push_chunk(const PipeContext& context, ChunkBatch chunk) override;
  void merge_from(PipeSink& other) override;
  std::unique_ptr<PipeSink> fork(size_t thread_no) const override;
  Result<SinkOutput> finish(const PipeContext& context) override;
  std::string_view kind_name() const override { return "sort"; }

  /// Switches to out-of-core mode for good and makes sure the shared spill writer exists.
  Status start_spilling();
  bool spilling() const { return spilling_; }

 private:
  SortPipeSink(const SortPipeSink& other, int);
  Status spill_collected(bool force);

  size_t key_index_;
  SortSlice slice_;
  SortMultipleOptions options_;
  SchemaRef input_schema_;
  MemoryGauge memory_;
  std::shared_ptr<SortSinkShared> shared_;
  std::vector<DataFrame> frames_;
  /// Physical keys spread over each spilled part, a few rows each, among which `finish` picks the
  /// pivots.
  std::vector<Series> pivot_samples_;
  std::optional<std::chrono::steady_clock::time_point> spill_started_at_;
  /// Estimated bytes of the held frames, and the views of their text and bytes rows beside.
  uint64_t held_bytes_ = 0;
  uint64_t held_view_bytes_ = 0;
  /// Held (estimated) bytes beyond which the held frames go to the spill writer: 32 MiB, or less
  /// when the spill size setting is smaller.
  uint64_t spill_batch_bytes_ = kSortSpillBatchBytes;
  /// The same bound for the held bytes with their views: the fork's share of the free memory at
  /// the start of spilling.
  uint64_t spill_share_bytes_ = UINT64_MAX;
  bool spilling_ = false;
  /// A spill error met while merging, reported by `finish`.
  std::optional<EngineError> error_;
};

/// The sink of a sort by one key; with VEXIL_FORCE_OOC it starts spilling at once, and a spill
/// writer that cannot be opened is the error.
Result<std::unique_ptr<SortPipeSink>> new_sort_sink(size_t key_index, SortSlice slice, SortMultipleOptions options,
                                                    SchemaRef input_schema);

}  // namespace vexil::pipe
