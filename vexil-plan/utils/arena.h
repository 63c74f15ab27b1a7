/// NodeArena: the append-only node store of lowered plans and expressions, addressed by Node.
#pragma once

#include <fmt/format.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "vexil-error/panic.h"

namespace vexil::plan {

/// The position of a node in the arena that issued it; meaningless for any other arena.
struct Node {
  uint64_t idx = 0;

  bool operator==(const Node&) const = default;
  auto operator<=>(const Node&) const = default;
  /// Returns "Node(n)".
  std::string debug() const { return fmt::format("Node({})", idx); }
};

/// Returns the next value of the process-wide arena version counter (wraps after 2^32 arenas).
uint32_t next_arena_version();

namespace detail {
[[noreturn]] void arena_missing_node();
[[noreturn]] void arena_index_out_of_bounds(size_t len, uint64_t idx);
[[noreturn]] void arena_not_distinct();
}  // namespace detail

/// An append-only sequence of nodes. Elements keep their addresses while the arena grows (the store
/// is chunked), so a reference taken before an `add` stays valid; still, code should hold Nodes.
/// Element types provide `static T placeholder()`, the value `take` leaves behind. Not thread-safe:
/// whoever holds the arena has exclusive use of it.
template <class T>
class NodeArena {
 public:
  /// Builds an empty arena with a fresh version. The capacity hint is accepted for symmetry with a
  /// contiguous store; the chunked store needs no reservation.
  explicit NodeArena(size_t capacity = 0) : version_(next_arena_version()) { (void)capacity; }
  /// Copies every node; the copy keeps the source's version.
  NodeArena(const NodeArena&) = default;
  NodeArena& operator=(const NodeArena&) = default;
  NodeArena(NodeArena&&) noexcept = default;
  NodeArena& operator=(NodeArena&&) noexcept = default;

  /// Appends `node`; returns its Node (the length before the call).
  Node add(T node) {
    items_.push_back(std::move(node));
    return Node{items_.size() - 1};
  }
  /// Returns the number of slots, taken ones included.
  size_t len() const { return items_.size(); }
  bool is_empty() const { return items_.empty(); }
  uint32_t version() const { return version_; }

  const T& get(Node n) const {
    if (n.idx >= items_.size()) detail::arena_missing_node();
    return items_[n.idx];
  }
  T& get_mut(Node n) {
    if (n.idx >= items_.size()) detail::arena_missing_node();
    return items_[n.idx];
  }
  /// Moves the node out, leaving the placeholder in its slot.
  T take(Node n) { return std::exchange(get_mut(n), T::placeholder()); }
  /// Stores `node` in the slot and returns what was there.
  T replace(Node n, T node) { return std::exchange(get_mut(n), std::move(node)); }
  /// Exchanges two slots; the same Node twice changes nothing.
  void swap(Node a, Node b) {
    if (a.idx >= items_.size()) detail::arena_index_out_of_bounds(items_.size(), a.idx);
    if (b.idx >= items_.size()) detail::arena_index_out_of_bounds(items_.size(), b.idx);
    if (a != b) std::swap(items_[a.idx], items_[b.idx]);
  }
  /// Returns write access to two distinct slots at once.
  std::pair<T*, T*> get_two_mut(Node a, Node b) {
    if (a == b || a.idx >= items_.size() || b.idx >= items_.size()) detail::arena_not_distinct();
    return {&items_[a.idx], &items_[b.idx]};
  }
  /// Returns write access to several pairwise distinct slots at once, in the order asked.
  std::vector<T*> get_distinct_mut(std::span<const Node> nodes) {
    std::vector<T*> out;
    out.reserve(nodes.size());
    for (size_t i = 0; i < nodes.size(); ++i) {
      if (nodes[i].idx >= items_.size()) detail::arena_not_distinct();
      for (size_t j = 0; j < i; ++j)
        if (nodes[j] == nodes[i]) detail::arena_not_distinct();
      out.push_back(&items_[nodes[i].idx]);
    }
    return out;
  }
  /// Removes and returns the last node; none when empty.
  std::optional<T> pop() {
    if (items_.empty()) return std::nullopt;
    std::optional<T> out(std::move(items_.back()));
    items_.pop_back();
    return out;
  }
  /// Drops every node and takes a new version: Nodes of before become meaningless.
  void clear() {
    items_.clear();
    version_ = next_arena_version();
  }

 private:
  std::deque<T> items_;
  uint32_t version_;
};

}  // namespace vexil::plan
