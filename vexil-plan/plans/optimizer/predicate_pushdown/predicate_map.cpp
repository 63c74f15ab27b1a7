/// The accumulated predicate map.
#include "vexil-plan/plans/optimizer/predicate_pushdown/predicate_map.h"

#include <algorithm>
#include <string>

#include "vexil-error/panic.h"
#include "vexil-plan/plans/aexpr/expr_ir_ops.h"
#include "vexil-plan/plans/aexpr/properties.h"

namespace vexil::plan {
namespace {

Node and_node(Node left, Node right, NodeArena<ExprNode>& arena) {
  return arena.add(ExprNode{an::BinaryOp{left, Operator::And, right}});
}

}  // namespace

// The joined string is begun when a second name turns up. Names keep tree order and repeats: `a >
// b` and `b < a` get different keys, and `a > a` gets a two-part key, unlike `a > 1`. Two entries
// can therefore read the same columns.
NameStr leaf_names_key(Node node, const NodeArena<ExprNode>& arena) {
  std::string joined;
  size_t count = 0;
  NameStr single;
  any_leaf_column(node, arena, [&](const NameStr& name) {
    if (count == 0) {
      single = name;
    } else {
      if (count == 1) joined.assign(single.view());
      joined.append(kLeafNameSeparator);
      joined.append(name.view());
    }
    ++count;
    return false;
  });
  if (count == 0) return NameStr(kLeafNameSeparator);
  if (count == 1) return single;
  return NameStr(std::move(joined));
}

// Compares whole parts, so "a" does not match the key "ab". In a key made of a, the 4-byte
// separator and b, the first part ends at offset 1 and the second begins at 5. The bare separator
// has just empty parts, so no real column name matches it.
bool leaf_key_contains(std::string_view key, std::string_view name) {
  if (key.find(kLeafNameSeparator) == std::string_view::npos) return key == name;
  size_t start = 0;
  while (true) {
    const size_t at = key.find(kLeafNameSeparator, start);
    const std::string_view part = key.substr(start, at == std::string_view::npos ? key.npos : at - start);
    if (part == name) return true;
    if (at == std::string_view::npos) return false;
    start = at + kLeafNameSeparator.size();
  }
}

NameStr fresh_predicate_key(const PredicateMap& map) {
  // Each extension uses another existing key, so the candidate outgrows every key and the loop
  // ends after at most map.size() steps.
  std::string candidate(kLeafNameSeparator);
  auto it = map.begin();
  while (map.contains(std::string_view(candidate))) {
    VEXIL_ASSERT(it != map.end(), "a fresh predicate key always exists");
    // If the bare separator is taken and the first key met is "a", the next candidate is the
    // separator followed by "a".
    candidate.append(it->first.view());
    ++it;
  }
  return NameStr(std::move(candidate));
}

void add_predicate(PredicateMap& map, const ExprIR& predicate, NodeArena<ExprNode>& arena) {
  NameStr key = leaf_names_key(predicate.node(), arena);
  auto it = map.find(key.view());
  if (it != map.end()) {
    // Adding `a < 5` to a stored `a > 1` leaves one entry, `a < 5 & a > 1`, so a key never holds
    // two predicates.
    expr_ir_set_node(it->second, and_node(predicate.node(), it->second.node(), arena));
    return;
  }
  map.emplace(std::move(key), predicate);
}

std::optional<ExprIR> merge_scan_predicate(PredicateMap map, std::optional<ExprIR> existing,
                                           NodeArena<ExprNode>& arena) {
  if (map.empty()) return existing;
  std::optional<Node> acc;
  for (const auto& [key, pred] : map) {
    acc = acc ? and_node(*acc, pred.node(), arena) : pred.node();
  }
  ExprIR result = expr_ir_from_node(*acc, arena);
  if (existing) expr_ir_set_node(result, and_node(result.node(), existing->node(), arena));
  return result;
}

std::vector<ExprIR> move_non_elementwise_predicates(const NodeArena<ExprNode>& arena,
                                                    PredicateMap& map) {
  // The keys are gathered first so that the map is not changed while it is being iterated.
  std::vector<NameStr> keys;
  for (const auto& [key, pred] : map) {
    if (!tree_is_elementwise(pred.node(), arena)) keys.push_back(key);
  }
  std::vector<ExprIR> out;
  out.reserve(keys.size());
  for (const NameStr& k : keys) {
    auto it = map.find(k);
    out.push_back(std::move(it->second));
    map.erase(it);
  }
  return out;
}

PredicateMap predicate_map_with_room(size_t n) {
  PredicateMap m;
  // This is a starting reservation, not a limit: 3 reserves for 3 and 100 for 16, and the map can
  // still grow.
  m.reserve(std::min<size_t>(n, 16));
  return m;
}

}  // namespace vexil::plan
