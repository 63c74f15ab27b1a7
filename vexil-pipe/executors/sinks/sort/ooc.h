/// The out-of-core sort: the spilled frames range-partitioned by pivots (small partitions kept in
/// memory, large ones written to their own directories) and the source that reads the partitions
/// back in order, each sorted.
#pragma once

#include <atomic>
#include <chrono>
#include <concurrentqueue/concurrentqueue.h>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vexil-core/frame/group_by/group_index.h"
#include "vexil-core/series/series.h"
#include "vexil-pipe/executors/sinks/io/spill.h"
#include "vexil-pipe/executors/sinks/memory/gauge.h"
#include "vexil-pipe/executors/sinks/sort/key_sort.h"
#include "vexil-pipe/operators/sink.h"

namespace vexil::pipe {

/// The frames of one range partition that are not on disk. Partitioning tasks share a store without
/// a lock; the counters say how much arrived since the partition was last written.
struct alignas(128) PartitionStore {
  // A small start: there is one store per pivot, most get a few frames.
  moodycamel::ConcurrentQueue<DataFrame> queue{32};
  alignas(128) std::atomic<uint64_t> pending_bytes{0};
  std::atomic<uint32_t> pending_frames{0};
};

using PartitionStores = std::vector<std::unique_ptr<PartitionStore>>;

/// Grows `stores` with empty stores to `n`, or drops the surplus ones with their frames.
void partition_spill_buffers(PartitionStores& stores, size_t n);

/// Walks the groups of a row-list GroupIndex as sub-frames of `frame`, one per group, the rows
/// gathered in list order.
class GroupFrameIter {
 public:
  GroupFrameIter(DataFrame frame, GroupRowLists groups, bool parallel);
  /// The next group's rows, or nothing after the last group.
  std::optional<DataFrame> next();
  /// Skips `n` groups (each built and released, as `next` would); the steps not taken.
  size_t advance_by(size_t n);
  /// The groups left.
  size_t size_hint() const;
  /// The first row of the group `next` gives.
  uint32_t next_first_row() const { return groups_.first_rows[pos_]; }

 private:
  DataFrame frame_;
  GroupRowLists groups_;
  bool parallel_;
  size_t pos_ = 0;
};

/// What the sort sink hands the out-of-core sort.
struct OocSortInput {
  SpillWriterRef writer;
  /// First keys of the spilled frames, physical, without nulls, sorted in the sort direction.
  Series pivots;
  size_t key_index = 0;
  bool descending = false;
  bool nulls_last = false;
  SortSlice slice;
  bool verbose = false;
  MemoryGauge memory;
  std::chrono::steady_clock::time_point spill_started_at;
};

/// Partitions every spill file of the writer's directory by the pivots on the WorkerPool (n pivots,
/// n + 1 partitions; null keys go to the first partition, or the last with `nulls_last`) and returns
/// the source that emits the partitions in order. Each spill file is discarded once partitioned.
Result<SinkOutput> sort_ooc(OocSortInput input);

/// The partition number of every row of `keys` (physical, the form of `pivots`): the insertion
/// point among the pivots, null keys first or last.
Result<std::vector<uint32_t>> sort_partition_numbers(const Series& keys, const Series& pivots, bool descending,
                                                     bool nulls_last);

/// Reads the partitions back in order ("sort_source"): consecutive partitions together while they
/// fit an eighth of the free memory, sorted by the key, the sort's slice applied across batches, each
/// sorted batch cut into one chunk per thread. Owns the spill writer: releasing the source (done as
/// soon as the last partition was read) removes the spill directory.
class SortPipeSource final : public PipeSource {
 public:
  struct Parts {
    PartitionStores stores;
    uint64_t spill_size = 0;
    /// Partition directories ascending by partition number.
    std::vector<std::pair<uint32_t, std::string>> dirs;
  };
  SortPipeSource(OocSortInput input, Parts parts);
  Result<SourcePoll> next_batches(const PipeContext& context) override;
  std::string_view kind_name() const override { return "sort_source"; }

 private:
  std::optional<DataFrame> take_partition_frames(size_t p);
  void gather_partition_leftovers(size_t up_to, bool count, std::vector<DataFrame>& frames, uint64_t& bytes);
  Result<std::vector<ChunkBatch>> emit_sorted_batch(DataFrame frame);
  Result<SourcePoll> end(const PipeContext& context);

  SortSlice slice_;
  SpillWriterRef writer_;
  Parts parts_;
  size_t next_dir_ = 0;
  std::chrono::steady_clock::time_point source_started_at_;
  std::chrono::steady_clock::time_point spill_started_at_;
  MemoryGauge memory_;
  size_t thread_count_;
  size_t key_index_;
  size_t next_partition_ = 0;
  uint32_t next_chunk_no_;
  bool descending_;
  bool nulls_last_;
  bool finished_ = false;
};

}  // namespace vexil::pipe
