/// RunState: the per-run execution state handed to executors and expressions (flags, caches, stop flag, timer).
#pragma once

#include <absl/container/flat_hash_map.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "vexil-core/chunked_array/chunked_array.h"
#include "vexil-core/datatypes/schema.h"
#include "vexil-core/frame/frame.h"
#include "vexil-core/frame/group_by/group_index.h"
#include "vexil-error/result.h"
#include "vexil-utils/once_cell.h"

namespace vexil::expr {

/// Bits of the RunState flag byte.
enum class RunFlag : uint8_t { Verbose = 1, CacheWindow = 2, HasWindow = 4 };

/// A cache-executor slot: its expected remaining hits and the frame, filled once.
struct FrameCacheSlot {
  explicit FrameCacheSlot(uint32_t hits) : remaining_hits(hits) {}
  std::atomic<int64_t> remaining_hits;
  OnceCell<DataFrame> frame;
  /// Held by the consumer filling `frame`, so one consumer fills at a time and a failed fill leaves
  /// the slot to the next.
  std::mutex fill_mutex;
};

/// Window join positions: per row of the evaluated frame a row (u32) or a chunk-qualified id (u64); all bits
/// set means none.
using WindowJoinIds = std::variant<std::vector<uint32_t>, std::vector<uint64_t>>;

/// The caches that window expressions share within one batch: groups, join positions and index maps, each map
/// behind its own reader-writer lock. Shared between RunState copies.
class WindowCache {
 public:
  std::optional<GroupIndexView> get_groups(std::string_view key) const;
  void insert_groups(std::string key, GroupIndexView groups);
  std::shared_ptr<const WindowJoinIds> get_join(std::string_view key) const;
  void insert_join(std::string key, std::shared_ptr<const WindowJoinIds> ids);
  std::shared_ptr<const IdxColumn> get_map(std::string_view key) const;
  void insert_map(std::string key, std::shared_ptr<const IdxColumn> map);
  /// Empties groups and joins (maps stay).
  void clear();

 private:
  mutable std::shared_mutex groups_mu_;
  absl::flat_hash_map<std::string, GroupIndexView> groups_;
  mutable std::shared_mutex joins_mu_;
  absl::flat_hash_map<std::string, std::shared_ptr<const WindowJoinIds>> joins_;
  mutable std::shared_mutex maps_mu_;
  absl::flat_hash_map<std::string, std::shared_ptr<const IdxColumn>> maps_;
};

/// Timing records of profiled nodes: entry i of `names` and `spans` belongs to one node.
struct NodeTimerRecords {
  using Instant = std::chrono::steady_clock::time_point;
  std::mutex mu;
  std::vector<std::string> names;
  std::vector<std::pair<Instant, Instant>> spans;
};

/// A query-start instant and the shared records of timed nodes.
struct NodeTimer {
  NodeTimerRecords::Instant query_start;
  std::shared_ptr<NodeTimerRecords> records;
};

/// Appends one timed node under the records' mutex.
void record_node_time(const NodeTimer& timer, NodeTimerRecords::Instant start, NodeTimerRecords::Instant end,
                      std::string_view name);

/// The execution state of one query run. Executors and expressions receive it by reference; parallel branches
/// work on copies made by `clone` (shares the caches, copies the schema) or `split` (a fresh window cache and
/// schema cache). The flag setters are for a copy the caller owns exclusively; everything shared is guarded by
/// its own lock or is atomic, so a `const RunState&` may be used from several threads.
class RunState {
 public:
  /// Builds a new state (`new_run_state`): fresh caches, flags `cache_window` plus `verbose` when
  /// VEXIL_VERBOSE is exactly "1".
  RunState();
  RunState(RunState&&) noexcept = default;
  RunState& operator=(RunState&&) noexcept = default;

  /// Returns a copy sharing frame cache, window cache, external frames and timer, with its own
  /// schema cache holding the current Schema (`clone_run_state`).
  RunState clone() const;
  /// Returns a copy like `clone` but with a new empty window cache and an empty schema cache
  /// (`split_run_state`).
  RunState split() const;

  // ---- Flags --------------------------------------------------------------------------------------
  uint8_t flags() const { return flags_; }
  bool verbose() const { return has(RunFlag::Verbose); }
  bool cache_window() const { return has(RunFlag::CacheWindow); }
  bool has_window() const { return has(RunFlag::HasWindow); }
  void set_cache_window() { flags_ |= uint8_t(RunFlag::CacheWindow); }
  void clear_cache_window() { flags_ &= uint8_t(~uint8_t(RunFlag::CacheWindow)); }
  void set_has_window() { flags_ |= uint8_t(RunFlag::HasWindow); }

  uint64_t branch_index() const { return branch_index_; }
  void set_branch_index(uint64_t i) { branch_index_ = i; }

  // ---- Schema cache (this value's own lock) ----------------------------------------------------------
  std::optional<SchemaRef> get_schema() const;
  void set_schema(SchemaRef schema) const;
  void clear_schema() const;

  // ---- Frame cache ----------------------------------------------------------------------------------
  /// Returns the slot of `key`, creating it with `hits` remaining hits when absent (an existing slot is
  /// returned unchanged).
  std::shared_ptr<FrameCacheSlot> frame_cache_slot(uint64_t key, uint32_t hits) const;
  /// Removes the slot of `key`; an absent key is a broken invariant (panic).
  void remove_frame_cache_slot(uint64_t key) const;

  // ---- Window cache ---------------------------------------------------------------------------------
  std::optional<GroupIndexView> get_window_groups(std::string_view key) const;
  void insert_window_groups(std::string key, GroupIndexView groups) const;
  std::shared_ptr<const WindowJoinIds> get_window_join(std::string_view key) const;
  void insert_window_join(std::string key, std::shared_ptr<const WindowJoinIds> ids) const;
  std::shared_ptr<const IdxColumn> get_window_map(std::string_view key) const;
  void insert_window_map(std::string key, std::shared_ptr<const IdxColumn> map) const;
  /// Empties the window groups and joins (maps stay).
  void clear_window_cache() const;

  // ---- External context -----------------------------------------------------------------------------
  const std::vector<DataFrame>& external_frames() const { return *external_frames_; }
  /// Replaces the external frames of this state (and of copies made from it afterwards).
  void set_external_frames(std::vector<DataFrame> frames);

  // ---- Interruption ---------------------------------------------------------------------------------
  /// Fails with the interrupted error once the running call's stop flag is set (vexil-utils/interrupt.h);
  /// on the host's thread this also asks the host for a pending user interrupt.
  Status should_stop() const;
  /// Sets the running call's stop flag (every copy, every thread and every reader sees it).
  void request_stop() const;

  // ---- Node timing ----------------------------------------------------------------------------------
  const std::optional<NodeTimer>& node_timer() const { return node_timer_; }
  void set_node_timer(NodeTimer timer) { node_timer_ = std::move(timer); }
  /// Runs `work()` and returns its result, timing it under `name` when a node timer is installed.
  template <class F>
  auto record(F&& work, std::string_view name) const -> decltype(work()) {
    if (!node_timer_) return work();
    auto start = std::chrono::steady_clock::now();
    auto out = work();
    record_node_time(*node_timer_, start, std::chrono::steady_clock::now(), name);
    return out;
  }

 private:
  struct FrameCache {
    std::mutex mu;
    absl::flat_hash_map<uint64_t, std::shared_ptr<FrameCacheSlot>> slots;
  };
  struct SchemaCache {
    mutable std::shared_mutex mu;
    std::optional<SchemaRef> schema;
  };
  struct NoInit {};
  explicit RunState(NoInit) {}
  bool has(RunFlag f) const { return (flags_ & uint8_t(f)) != 0; }
  RunState copy_shared() const;

  std::unique_ptr<SchemaCache> schema_cache_;
  uint64_t branch_index_ = 0;
  std::shared_ptr<FrameCache> frame_cache_;
  std::shared_ptr<WindowCache> window_cache_;
  std::shared_ptr<const std::vector<DataFrame>> external_frames_;
  std::optional<NodeTimer> node_timer_;
  uint8_t flags_ = 0;
};

}  // namespace vexil::expr
