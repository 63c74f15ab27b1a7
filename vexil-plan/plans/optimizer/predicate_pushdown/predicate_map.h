/// PredicateMap: the predicates predicate pushdown carries down, keyed by the columns they read,
/// and the operations every node rule uses on it.
#pragma once

#include <absl/container/flat_hash_map.h>

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "vexil-plan/plans/aexpr/expr_inputs.h"
#include "vexil-plan/plans/aexpr/expr_node.h"
#include "vexil-plan/plans/optimizer/projection_state.h"
#include "vexil-utils/hash_seeds.h"

namespace vexil::plan {

/// Separator of multi-column keys and the key of predicates without columns (U+1D17A). A column
/// name holding it only makes a predicate look more dependent, so pushdown stays conservative.
inline constexpr std::string_view kLeafNameSeparator = "\xF0\x9D\x85\xBA";

/// Key -> predicate, one entry per key; fresh per-process hash keys, so iteration order is not
/// fixed and nothing may rely on it.
using PredicateMap = absl::flat_hash_map<NameStr, ExprIR, SeededHash, TextEq>;

/// Calls `f(name)` for every Column leaf of the tree at `node` in pre-order (left to right), until
/// `f` returns true; returns whether it did.
template <class F>
bool any_leaf_column(Node node, const NodeArena<ExprNode>& arena, F&& f) {
  NodeStack stack{node};
  while (!stack.empty()) {
    const ExprNode& e = arena.get(stack.back());
    stack.pop_back();
    expr_node_push_inputs(e, stack);
    if (const auto* c = e.get_if<an::Column>()) {
      if (f(c->name)) return true;
    }
  }
  return false;
}

/// Returns the key of a predicate: its only column's name, all leaf names joined by the separator,
/// or the separator alone for a predicate without columns.
NameStr leaf_names_key(Node node, const NodeArena<ExprNode>& arena);
/// Returns true when `key` names `name` (as a whole key, or as one separator-delimited part).
bool leaf_key_contains(std::string_view key, std::string_view name);

/// Returns a key that no entry of `map` uses.
NameStr fresh_predicate_key(const PredicateMap& map);
/// Adds `predicate` under its key; an existing entry becomes (predicate & existing).
void add_predicate(PredicateMap& map, const ExprIR& predicate, NodeArena<ExprNode>& arena);
/// Returns the AND of every entry (left-deep, map order) and then `existing`; `existing` itself
/// when the map is empty.
std::optional<ExprIR> merge_scan_predicate(PredicateMap map, std::optional<ExprIR> existing,
                                           NodeArena<ExprNode>& arena);

/// Removes the entries whose predicate reads a column `cond(name)` accepts; returns them in the
/// order their keys were listed.
template <class Cond>
std::vector<ExprIR> move_predicates_by_name(const NodeArena<ExprNode>& arena, PredicateMap& map,
                                            Cond&& cond) {
  std::vector<NameStr> keys;
  keys.reserve(map.size());
  for (const auto& [key, pred] : map) {
    if (any_leaf_column(pred.node(), arena, cond)) keys.push_back(key);
  }
  std::vector<ExprIR> out;
  out.reserve(keys.size());
  for (const NameStr& k : keys) {
    auto it = map.find(k);
    if (it == map.end()) continue;
    out.push_back(std::move(it->second));
    map.erase(it);
  }
  return out;
}

/// Removes the entries whose predicate is not element-wise and returns them.
std::vector<ExprIR> move_non_elementwise_predicates(const NodeArena<ExprNode>& arena,
                                                    PredicateMap& map);

/// Returns a new map with room for min(n, 16) entries.
PredicateMap predicate_map_with_room(size_t n);

}  // namespace vexil::plan
