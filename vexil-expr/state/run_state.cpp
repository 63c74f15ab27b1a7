/// RunState construction, copies, caches, interruption and node timing.
#include "vexil-expr/state/run_state.h"

#include <mutex>

#include "vexil-error/error.h"
#include "vexil-error/macros.h"
#include "vexil-error/panic.h"
#include "vexil-utils/env_switches.h"
#include "vexil-utils/interrupt.h"

namespace vexil::expr {

namespace {

// A stored value under a key that is present is replaced; the passed key is then discarded.
template <class Map, class V>
void insert_or_replace(std::shared_mutex& mu, Map& map, std::string key, V value) {
  // The lookup and the write share one exclusive lock, so two inserters of the same key can't both
  // find it absent; the later one overwrites the earlier.
  std::unique_lock lock(mu);
  auto it = map.find(key);
  if (it != map.end()) {
    it->second = std::move(value);
  } else {
    // The key is moved only on this branch; after a replacement the map keeps the key it already
    // had.
    map.emplace(std::move(key), std::move(value));
  }
}

}  // namespace

// ---- WindowCache ------------------------------------------------------------------------------------------

std::optional<GroupIndexView> WindowCache::get_groups(std::string_view key) const {
  std::shared_lock lock(groups_mu_);
  // The string_view lookup probes the map without building a std::string for the key.
  auto it = groups_.find(absl::string_view(key.data(), key.size()));
  if (it == groups_.end()) return std::nullopt;
  const GroupIndexView& v = it->second;
  // The view is built while the lock is held. A reference into the map must not outlive the lock,
  // because a later insert may overwrite the entry or rehash the table and move it.
  return GroupIndexView(v.full_index(), v.offset(), v.length());
}

void WindowCache::insert_groups(std::string key, GroupIndexView groups) {
  insert_or_replace(groups_mu_, groups_, std::move(key), std::move(groups));
}

std::shared_ptr<const WindowJoinIds> WindowCache::get_join(std::string_view key) const {
  std::shared_lock lock(joins_mu_);
  auto it = joins_.find(absl::string_view(key.data(), key.size()));
  // The result is a shared owner, so the ids stay valid for the caller even if `clear` or a
  // replacing insert drops the map's entry.
  return it == joins_.end() ? nullptr : it->second;
}

void WindowCache::insert_join(std::string key, std::shared_ptr<const WindowJoinIds> ids) {
  insert_or_replace(joins_mu_, joins_, std::move(key), std::move(ids));
}

std::shared_ptr<const IdxColumn> WindowCache::get_map(std::string_view key) const {
  std::shared_lock lock(maps_mu_);
  auto it = maps_.find(absl::string_view(key.data(), key.size()));
  return it == maps_.end() ? nullptr : it->second;
}

void WindowCache::insert_map(std::string key, std::shared_ptr<const IdxColumn> map) {
  insert_or_replace(maps_mu_, maps_, std::move(key), std::move(map));
}

void WindowCache::clear() {
  // Groups first, then joins while still holding the groups lock: the one place two locks nest.
  std::unique_lock groups_lock(groups_mu_);
  groups_.clear();
  std::unique_lock joins_lock(joins_mu_);
  joins_.clear();
}

// ---- Node timing ------------------------------------------------------------------------------------------

void record_node_time(const NodeTimer& timer, NodeTimerRecords::Instant start, NodeTimerRecords::Instant end,
                      std::string_view name) {
  // One lock covers both appends, which keeps `names` and `spans` aligned by index when several
  // threads finish nodes together.
  std::lock_guard lock(timer.records->mu);
  timer.records->names.emplace_back(name);
  timer.records->spans.emplace_back(start, end);
}

// ---- RunState ---------------------------------------------------------------------------------------------

RunState::RunState()
    : schema_cache_(std::make_unique<SchemaCache>()),
      frame_cache_(std::make_shared<FrameCache>()),
      window_cache_(std::make_shared<WindowCache>()),
      external_frames_(std::make_shared<const std::vector<DataFrame>>()),
      flags_(uint8_t(RunFlag::CacheWindow) | (is_verbose_enabled() ? uint8_t(RunFlag::Verbose) : 0)) {}

// Common base of `clone` and `split`. The NoInit constructor skips the allocations of the default
// one, so every pointer must be assigned here. The schema cache is new and empty, so a schema set
// on the copy never reaches the source.
RunState RunState::copy_shared() const {
  RunState out{NoInit{}};
  out.schema_cache_ = std::make_unique<SchemaCache>();
  out.branch_index_ = branch_index_;
  out.frame_cache_ = frame_cache_;
  out.window_cache_ = window_cache_;
  out.external_frames_ = external_frames_;
  out.node_timer_ = node_timer_;
  // Flags are copied by value: if the source holds 3 (Verbose and CacheWindow), `set_has_window`
  // on the copy gives 7 there and leaves the source at 3.
  out.flags_ = flags_;
  return out;
}

RunState RunState::clone() const {
  RunState out = copy_shared();
  // `get_schema` locks the source's cache; the copy is still local to this call, so writing its
  // schema needs no lock.
  out.schema_cache_->schema = get_schema();
  return out;
}

RunState RunState::split() const {
  RunState out = copy_shared();
  out.window_cache_ = std::make_shared<WindowCache>();
  return out;
}

std::optional<SchemaRef> RunState::get_schema() const {
  std::shared_lock lock(schema_cache_->mu);
  return schema_cache_->schema;
}

void RunState::set_schema(SchemaRef schema) const {
  // Declared outside the locked scope so that the previous schema, if this was its last reference,
  // is destroyed after the lock is released.
  std::optional<SchemaRef> old;
  {
    std::unique_lock lock(schema_cache_->mu);
    old = std::exchange(schema_cache_->schema, std::move(schema));
  }
}

void RunState::clear_schema() const {
  std::optional<SchemaRef> old;
  {
    std::unique_lock lock(schema_cache_->mu);
    old.swap(schema_cache_->schema);
  }
}

std::shared_ptr<FrameCacheSlot> RunState::frame_cache_slot(uint64_t key, uint32_t hits) const {
  std::lock_guard lock(frame_cache_->mu);
  auto [it, inserted] = frame_cache_->slots.try_emplace(key);
  // `try_emplace` leaves a null pointer for a new key; it is filled under the same lock, so no
  // caller sees the null. `hits` counts only on creation: a call with 3 and then one with 5 both
  // get the slot created with 3.
  if (inserted) it->second = std::make_shared<FrameCacheSlot>(hits);
  return it->second;
}

void RunState::remove_frame_cache_slot(uint64_t key) const {
  std::shared_ptr<FrameCacheSlot> released;
  {
    std::lock_guard lock(frame_cache_->mu);
    auto it = frame_cache_->slots.find(key);
    VEXIL_ASSERT(it != frame_cache_->slots.end(), "assertion failed: frame cache slot is present");
    // Moving the pointer out before the erase defers a possible frame destruction until the mutex
    // is free. Consumers still holding the slot keep it alive.
    released = std::move(it->second);
    frame_cache_->slots.erase(it);
  }
}

std::optional<GroupIndexView> RunState::get_window_groups(std::string_view key) const {
  return window_cache_->get_groups(key);
}
void RunState::insert_window_groups(std::string key, GroupIndexView groups) const {
  window_cache_->insert_groups(std::move(key), std::move(groups));
}
std::shared_ptr<const WindowJoinIds> RunState::get_window_join(std::string_view key) const {
  return window_cache_->get_join(key);
}
void RunState::insert_window_join(std::string key, std::shared_ptr<const WindowJoinIds> ids) const {
  window_cache_->insert_join(std::move(key), std::move(ids));
}
std::shared_ptr<const IdxColumn> RunState::get_window_map(std::string_view key) const {
  return window_cache_->get_map(key);
}
void RunState::insert_window_map(std::string key, std::shared_ptr<const IdxColumn> map) const {
  window_cache_->insert_map(std::move(key), std::move(map));
}
// This also empties groups and joins for the source and its clones, which share the cache, but not
// for states made by `split`.
void RunState::clear_window_cache() const { window_cache_->clear(); }

void RunState::set_external_frames(std::vector<DataFrame> frames) {
  // A new vector is installed instead of changing the shared one, so copies made earlier keep
  // their frames. A reference from `external_frames()` stays valid only while some state still
  // holds the old vector.
  external_frames_ = std::make_shared<const std::vector<DataFrame>>(std::move(frames));
}

Status RunState::should_stop() const { return check_interrupt(); }

void RunState::request_stop() const { request_interrupt(); }

}  // namespace vexil::expr
