/// Pushdown eligibility.
#include "vexil-plan/plans/optimizer/predicate_pushdown/eligibility.h"

#include <algorithm>

#include "vexil-plan/plans/aexpr/properties.h"
#include "vexil-plan/plans/utils/plan_utils.h"

namespace vexil::plan {

// Consumes the trees on `stack` and narrows `shared_window_keys` to the partition columns common
// to the windows met so far. Both window arguments carry over between calls, so one judgement
// covers several expressions. On false, unvisited nodes may remain on the stack and the caller has
// to clear them.
bool check_pushable_tree(const NodeArena<ExprNode>& arena, NodeStack& stack, bool& window_seen,
                         NameSet& shared_window_keys) {
  NameSet partition_keys;
  while (!stack.empty()) {
    const ExprNode& e = arena.get(stack.back());
    stack.pop_back();
    if (const auto* w = e.get_if<an::Window>()) {
      partition_keys.clear();
      partition_keys.reserve(w->partition_by.size());
      for (Node k : w->partition_by) {
        if (const auto* c = arena.get(k).get_if<an::Column>()) {
          partition_keys.insert(c->name);
        } else {
          // A computed key can't be a shared column name, but its tree still has to pass the
          // checks.
          stack.push_back(k);
        }
      }
      // The flag separates "no window yet" from "no key in common". Windows over {a, b} and then
      // {b, c} leave {b}; a third over {a} leaves nothing and blocks the push. A window with only
      // computed keys blocks it at once.
      if (!window_seen) {
        for (const NameStr& n : partition_keys) shared_window_keys.insert(n);
        window_seen = true;
      } else {
        absl::erase_if(shared_window_keys,
                       [&](const NameStr& n) { return !partition_keys.contains(n.view()); });
      }
      if (shared_window_keys.empty()) return false;
      continue;
    }
    // Tested before the element-wise step so that it blocks the push even if that step would
    // accept it.
    if (const auto* f = e.get_if<an::Function>(); f && is_strict_list_get(f->function)) {
      return false;
    }
    if (!elementwise_step(e, stack)) return false;
  }
  return true;
}

PushJudgement judge_pushdown(std::span<const ExprIR> projections,
                             std::span<const ExprIR> new_predicates, const PredicateMap& map,
                             const NodeArena<ExprNode>& arena, NodeStack& stack) {
  stack.clear();
  PushJudgement out;
  out.alias_sources.reserve(std::min<size_t>(projections.size(), 16));
  // This map runs the other way. For column a output as b, `alias_sources` maps b to a, while this
  // one maps a to b.
  AliasSources column_aliases = out.alias_sources;
  NameSet computed;
  computed.reserve(projections.size());
  bool window_seen = false;
  NameSet shared_window_keys;
  auto keep_all = [&]() {
    // A failed check can leave nodes behind, and the stack belongs to the caller.
    stack.clear();
    out.verdict = PushVerdict{PushVerdict::Kind::KeepAll, {}};
    return std::move(out);
  };

  // 1. Projections: plain renames are remembered; computed outputs are listed and checked.
  for (const ExprIR& e : projections) {
    if (const auto* c = arena.get(e.node()).get_if<an::Column>()) {
      const ExprOutputName& name = e.output_name_inner();
      if (name.kind == ExprOutputName::Kind::Alias && name.name != c->name) {
        out.alias_sources.insert_or_assign(name.name, c->name);
        column_aliases.insert_or_assign(c->name, name.name);
      }
      continue;
    }
    computed.insert(e.output_name());
    stack.push_back(e.node());
    if (!check_pushable_tree(arena, stack, window_seen, shared_window_keys)) return keep_all();
  }
  // 2. Window keys that the projection renames are known above under their alias.
  if (window_seen && !column_aliases.empty()) {
    // A key can survive under two names, hence the doubled reserve. With key a and a output as b,
    // both b and a are kept. If c is also output as a, the name a now means c, so only b remains.
    NameSet renamed;
    renamed.reserve(shared_window_keys.size() * 2);
    for (const NameStr& k : shared_window_keys) {
      if (auto it = column_aliases.find(k.view()); it != column_aliases.end()) {
        renamed.insert(it->second);
      }
      if (!out.alias_sources.contains(k.view())) renamed.insert(k);
    }
    if (renamed.empty()) return keep_all();
    shared_window_keys = std::move(renamed);
  }
  // 3. A Filter's own predicate.
  for (const ExprIR& p : new_predicates) {
    stack.push_back(p.node());
    if (!check_pushable_tree(arena, stack, window_seen, shared_window_keys)) return keep_all();
  }
  // With nothing computed and no window, no accumulated predicate can conflict, so the map isn't
  // scanned.
  if (projections.empty() && !window_seen) return out;
  // 4. Accumulated predicates that read what this node computes stay above it.
  const PredicateLocality ctx{window_seen, shared_window_keys, computed};
  std::vector<NameStr> listed;
  for (const auto& [key, pred] : map) {
    if (auto k = predicate_must_stay_local(pred.node(), key, arena, stack, ctx)) {
      listed.push_back(std::move(*k));
    }
  }
  // Must come before the size comparison: with an empty map both sizes are 0, which would
  // otherwise read as KeepAll.
  if (listed.empty()) return out;
  if (listed.size() == map.size()) return keep_all();
  out.verdict = PushVerdict{PushVerdict::Kind::KeepListed, std::move(listed)};
  return out;
}

}  // namespace vexil::plan
