/// Copy, release and take-over of trees of shared nodes (Expr, QueryPlan): deep trees are copied one
/// level at a time under the stack guard and released iteratively, so neither overflows the stack.
#pragma once

#include <atomic>
#include <memory>
#include <utility>
#include <vector>

#include "vexil-utils/stack_guard.h"

namespace vexil::plan::detail {

/// Returns a copy of a node's storage. Shared children are shared, but lists of child nodes are copied
/// element by element (a recursion), so each level runs under the stack guard.
template <class Storage>
Storage copy_tree_storage(const Storage& storage) {
  return stack_guard([&] { return storage; });
}

/// Releases the children of `root` without recursion. `visit(storage, on_ref, on_list)` calls `on_ref` for
/// every shared child handle (`std::shared_ptr<const Node>`) and `on_list` for every vector of child nodes of
/// a storage; `member` is the node's storage member. The storage of every child held only here, and of every
/// list element, is moved to a work list before its holder goes, so no destructor meets a deep child.
template <class Node, class Storage, class Visit>
void release_tree(Storage& root, Storage Node::*member, Visit&& visit) noexcept {
  std::vector<Storage> work;
  auto on_ref = [&](auto& ref) {
    if (!ref) return;
    if (ref.use_count() == 1) {
      // Pairs with the release of the other holders' decrements before the payload is touched.
      std::atomic_thread_fence(std::memory_order_acquire);
      work.push_back(std::move(const_cast<Node&>(*ref).*member));
    }
    ref.reset();
  };
  auto on_list = [&](auto& list) {
    for (auto& node : list) work.push_back(std::move(node.*member));
    list.clear();
  };
  try {
    visit(root, on_ref, on_list);
    while (!work.empty()) {
      Storage s = std::move(work.back());
      work.pop_back();
      visit(s, on_ref, on_list);
    }
  } catch (...) {
    // Out of memory for the work list: what is left is released by the ordinary destructors.
  }
}

/// Returns the node behind `ref`: moved out when `ref` was its only holder, else copied.
template <class Node>
Node take_or_clone_node(std::shared_ptr<const Node>&& ref) {
  std::shared_ptr<const Node> r = std::move(ref);
  if (r.use_count() == 1) {
    std::atomic_thread_fence(std::memory_order_acquire);
    return Node(std::move(const_cast<Node&>(*r)));
  }
  return Node(*r);
}

}  // namespace vexil::plan::detail
