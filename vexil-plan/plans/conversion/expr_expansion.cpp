/// Expression expansion: multi-column Expr forms become one single-column Expr per selected column.
#include "vexil-plan/plans/conversion/expr_expansion.h"

#include <absl/container/flat_hash_set.h>

#include "vexil-error/macros.h"
#include "vexil-plan/plans/conversion/expr_names.h"
#include "vexil-plan/plans/conversion/expr_traversal.h"
#include "vexil-utils/stack_guard.h"

namespace vexil::plan {

namespace {

using NameSet = absl::flat_hash_set<NameStr>;

Expr column(const NameStr& name) { return Expr(ex::Column{name}); }

// The length test comes first because front() and back() on an empty name are undefined. The
// shortest name that qualifies is "^$".
bool is_regex_name(std::string_view n) {
  return n.size() >= 2 && n.front() == '^' && n.back() == '$';
}

// Which selecting node a column substitution replaces.
enum class Target : uint8_t { Columns, Dtype, Index, Wildcard };

// Substitutes `name` for the selecting nodes of `target` and unwraps every Exclude.
Expr substitute_column(Expr e, Target target, const NameStr& name) {
  return map_expr_infallible(std::move(e), [&](Expr n) -> Expr {
    switch (n.kind()) {
      case ExprKind::Columns:
        return target == Target::Columns ? column(name) : n;
      case ExprKind::DtypeColumns:
        return target == Target::Dtype ? column(name) : n;
      case ExprKind::IndexColumns:
        return target == Target::Index ? column(name) : n;
      case ExprKind::Wildcard:
        return target == Target::Wildcard ? column(name) : n;
      case ExprKind::Exclude: {
        auto& p = std::get<ex::Exclude>(expr_storage_mut(n));
        return take_or_clone(std::move(p.input));
      }
      default: return n;
    }
  });
}

// The first match in walk order decides which branch of expand_into handles the whole expression.
// The pointer refers into `e` and is valid only as long as that expression is.
const Expr* first_multi_node(const Expr& e) {
  ExprWalk walk(e);
  while (const Expr* n = walk.next()) {
    ExprKind k = n->kind();
    if (k == ExprKind::Columns || k == ExprKind::DtypeColumns || k == ExprKind::IndexColumns)
      return n;
  }
  return nullptr;
}

// Collects the names to skip from two sources: the items of every Exclude node, read only when
// `has_exclude` is set, and the output names of `keys`, which count even without an Exclude.
NameSet build_exclusion_set(const Expr& e, const Schema& schema, std::span<const Expr> keys,
                            bool has_exclude) {
  NameSet out;
  if (has_exclude) {
    ExprWalk walk(e);
    while (const Expr* n = walk.next()) {
      const auto* ex = n->get_if<ex::Exclude>();
      if (!ex) continue;
      for (const ExcludedItem& item : ex->items) {
        if (const auto* name = std::get_if<NameStr>(&item.v)) {
          out.insert(*name);
        } else {
          // An excluded type is turned into the names of the matching schema columns here, so
          // callers need only a lookup by name.
          const auto& dt = std::get<DataType>(item.v);
          for (const auto& [cname, ctype] : schema)
            if (dtype_matches(dt, ctype)) out.insert(cname);
        }
      }
    }
  }
  for (const Expr& k : keys) {
    // A key without a determinable name is simply not excluded.
    if (auto name = expr_output_name(k)) out.insert(std::move(*name));
  }
  return out;
}

// Runs once per expanded expression, after column substitution, because the new name derives from
// the concrete leaf column. A naming node is honoured only at the root.
Result<Expr> apply_name_rules(Expr e) {
  if (!expr_any(e, [](const Expr& n) {
        return n.kind() == ExprKind::NameKeep || n.kind() == ExprKind::RenameAlias;
      }))
    return e;
  if (const auto* keep = e.get_if<ex::NameKeep>()) {
    // With several leaves the first one names the output; without a leaf, as for a bare literal,
    // there is no name to keep.
    std::vector<NameStr> leaves = expr_leaf_column_names(*keep->input);
    if (leaves.empty())
      return EngineError::compute("expected root column to keep expression name");
    return Expr(ex::Alias{keep->input, std::move(leaves.front())});
  }
  if (const auto* ren = e.get_if<ex::RenameAlias>()) {
    // The rename function gets the leaf column's name, not the output name of the inner
    // expression, and its own failure is passed on.
    VEXIL_ASSIGN_OR_RETURN(NameStr leaf, expr_leaf_column_name(*ren->expr));
    VEXIL_ASSIGN_OR_RETURN(NameStr renamed, (*ren->function)(leaf));
    return Expr(ex::Alias{ren->expr, std::move(renamed)});
  }
  // The scan above found a naming node but the root is not one, so it sits deeper in the tree.
  return EngineError::invalid_operation("`keep`, `suffix`, `prefix` should be last expression");
}

Status push_named(Expr e, std::vector<Expr>& out) {
  VEXIL_ASSIGN_OR_RETURN(Expr named, apply_name_rules(std::move(e)));
  out.push_back(std::move(named));
  return {};
}

Expr resolve_nth(Expr e, const Schema& schema) {
  const int64_t n = static_cast<int64_t>(schema.len());
  return map_expr_infallible(std::move(e), [&](Expr node) -> Expr {
    const auto* nth = node.get_if<ex::Nth>();
    if (!nth) return node;
    const int64_t p = nth->n;
    // Negative positions count from the end: with columns a, b, c, position -1 gives 3 - 1 = 2,
    // hence c, and -3 gives a.
    if (p < 0 && p >= -n) return column(schema.get_at_index(static_cast<size_t>(n + p))->name);
    if (p >= 0 && p < n) return column(schema.get_at_index(static_cast<size_t>(p))->name);
    // Out of range is no error here; a placeholder name is used instead. "first" and "last" arise
    // only for an empty schema, where 0 and -1 are out of range; with three columns, 3 or -4
    // becomes "nth".
    return column(NameStr(p == 0 ? "first" : p == -1 ? "last" : "nth"));
  });
}

// Appends the expansions of one expression to `out`, possibly none. `flags` must describe `e`,
// since they alone choose the branch. Positions are resolved first, and then a column list, type
// list or index list takes precedence over a wildcard.
Status expand_into(Expr e, const ExpansionFlags& flags, std::vector<Expr>& out,
                   const Schema& schema, std::span<const Expr> keys) {
  if (flags.has_nth) e = resolve_nth(std::move(e), schema);
  if (flags.multiple_columns) {
    const Expr* found = first_multi_node(e);
    if (!found) return {};
    if (const auto* cols = found->get_if<ex::Columns>()) {
      NameListRef names = cols->names;
      // The keys are deliberately not passed: a column listed by name stays selected even if it is
      // a group-by key, and only an Exclude removes it.
      NameSet excluded = build_exclusion_set(e, schema, {}, flags.has_exclude);
      // All lists in one expression advance together, so they must be equal: lists (a, b) and (a,
      // b) in a sum give a + a and b + b, while (a, b) with (a, c) is rejected. Contents are
      // compared when the pointers differ, because two equal selectors each produce their own
      // list.
      bool same = !expr_any(e, [&](const Expr& n) {
        const auto* c = n.get_if<ex::Columns>();
        return c && c->names != names && *c->names != *names;
      });
      if (!same) return EngineError::compute("expanding more than one `col` is not allowed");
      for (const NameStr& name : *names) {
        if (excluded.contains(name)) continue;
        VEXIL_TRY(push_named(substitute_column(e, Target::Columns, name), out));
      }
      return {};
    }
    NameSet excluded = build_exclusion_set(e, schema, keys, flags.has_exclude);
    if (const auto* dts = found->get_if<ex::DtypeColumns>()) {
      std::vector<DataType> listed = dts->dtypes;
      // Walking the schema rather than the type list gives schema order and one output per column,
      // even if several listed types match it.
      for (const auto& [name, dtype] : schema) {
        bool hit = false;
        for (const DataType& t : listed) hit = hit || dtype_matches(t, dtype);
        if (!hit || excluded.contains(name)) continue;
        VEXIL_TRY(push_named(substitute_column(e, Target::Dtype, name), out));
      }
      return {};
    }
    const auto positions = found->get_if<ex::IndexColumns>()->indices;
    const int64_t n = static_cast<int64_t>(schema.len());
    // Output follows the order of the index list, and a repeated position is expanded again. With
    // three columns -1 becomes 2, -4 is still negative after the shift and fails, and 3 or more is
    // skipped.
    for (int64_t p : *positions) {
      if (p < 0) {
        p += n;
        if (p < 0) return EngineError::compute("invalid column index {}", p);
      }
      if (p >= n) continue;
      const NameStr& name = schema.get_at_index(static_cast<size_t>(p))->name;
      if (excluded.contains(name)) continue;
      VEXIL_TRY(push_named(substitute_column(e, Target::Index, name), out));
    }
    return {};
  }
  // No selecting form was flagged, so the expression yields exactly one output.
  if (!flags.has_wildcard) return push_named(std::move(e), out);
  NameSet excluded = build_exclusion_set(e, schema, keys, flags.has_exclude);
  for (const auto& [name, dtype] : schema) {
    if (excluded.contains(name)) continue;
    VEXIL_TRY(push_named(substitute_column(e, Target::Wildcard, name), out));
  }
  return {};
}

// An insertion-ordered set of expressions.
struct MemberSet {
  // `items` keeps the order of first insertion and `index` answers membership. They hold separate
  // Expr objects, so moving expressions out of `items` leaves contains() working, which the set
  // operations below depend on.
  std::vector<Expr> items;
  absl::flat_hash_set<Expr, std::hash<Expr>> index;

  void add(Expr e) {
    // The index takes a copy and only then is the original moved into `items`; a duplicate is
    // dropped.
    if (index.insert(e).second) items.push_back(std::move(e));
  }
  bool contains(const Expr& e) const { return index.contains(e); }
  void assign(std::vector<Expr> v) {
    items.clear();
    index.clear();
    for (Expr& e : v) add(std::move(e));
  }
};

// Evaluates a selector tree into `set`, which must be empty on entry: the non-union operations use
// it to hold just the right operand, so earlier members would be mistaken for part of it. The
// recursive calls keep to this by passing either the still empty `set` or a fresh one.
Status collect_selector_members(const SelectorTree& tree, MemberSet& set, const Schema& schema,
                                std::span<const Expr> keys) {
  // Recursion goes as deep as the selector tree, hence the guard on every level.
  return stack_guard([&]() -> Status {
    if (tree.op == SelectorTree::Op::Root) {
      VEXIL_ENSURE(tree.root.has_value(), InvalidOperation, "invalid selector expression: empty");
      std::vector<Expr> scratch;
      VEXIL_TRY(expand_into(*tree.root, scan_expansion_flags(*tree.root), scratch, schema, keys));
      for (Expr& e : scratch) set.add(std::move(e));
      return {};
    }
    MemberSet a;
    if (tree.op == SelectorTree::Op::Union) {
      // The left side goes straight into `set` and the right side is added after it, so left
      // members come first and shared ones appear once.
      VEXIL_TRY(collect_selector_members(*tree.left, set, schema, keys));
      VEXIL_TRY(collect_selector_members(*tree.right, a, schema, keys));
      for (Expr& e : a.items) set.add(std::move(e));
      return {};
    }
    // The left operand lands in `a` and the right one in `set`. For left {a, b} and right {b, c},
    // Difference gives a, SymmetricDifference gives a, c and Intersection gives b, each in left
    // order before right.
    VEXIL_TRY(collect_selector_members(*tree.left, a, schema, keys));
    VEXIL_TRY(collect_selector_members(*tree.right, set, schema, keys));
    std::vector<Expr> result;
    switch (tree.op) {
      case SelectorTree::Op::Difference:
        for (Expr& e : a.items)
          if (!set.contains(e)) result.push_back(std::move(e));
        break;
      case SelectorTree::Op::SymmetricDifference:
        for (Expr& e : a.items)
          if (!set.contains(e)) result.push_back(e);
        for (Expr& e : set.items)
          if (!a.contains(e)) result.push_back(e);
        break;
      default:  // Intersection
        for (Expr& e : a.items)
          if (set.contains(e)) result.push_back(std::move(e));
        break;
    }
    // The result replaces the right operand only now, because the loops above still had to look
    // members up in it.
    set.assign(std::move(result));
    return {};
  });
}

// Expands the argument lists of calls flagged `expand_inputs` in place, so that a wildcard inside
// such a call supplies many arguments to one call instead of producing one call per column.
Result<Expr> expand_call_inputs(Expr e, const Schema& schema) {
  bool needed = expr_any(e, [](const Expr& n) {
    if (const auto* f = n.get_if<ex::Function>()) return f->options.expand_inputs;
    if (const auto* f = n.get_if<ex::OpaqueFunction>()) return f->options.expand_inputs;
    return false;
  });
  if (!needed) return e;
  return expr_rewrite(std::move(e), [&](Expr n) -> Result<Expr> {
    auto expand = [&](auto& p) -> Status {
      if (!p.options.expand_inputs) return {};
      // The empty key list means group-by keys are not left out of a wildcard used as a call
      // argument.
      VEXIL_ASSIGN_OR_RETURN(p.input, expand_expressions(std::move(p.input), schema, {}));
      return {};
    };
    const FunctionOptions* opts = nullptr;
    Status st;
    if (auto* f = std::get_if<ex::Function>(&expr_storage_mut(n))) {
      st = expand(*f);
      opts = &f->options;
    } else if (auto* o = std::get_if<ex::OpaqueFunction>(&expr_storage_mut(n))) {
      st = expand(*o);
      opts = &o->options;
    } else {
      return n;
    }
    VEXIL_TRY(st);
    auto& inputs = n.kind() == ExprKind::Function ? std::get<ex::Function>(expr_storage_mut(n)).input
                                                  : std::get<ex::OpaqueFunction>(expr_storage_mut(n)).input;
    // Expansion can leave no arguments, for instance a wildcard over an empty schema. The null
    // literal is added only so that the message can display the call; the changed node is then
    // discarded.
    if (opts->expand_inputs && inputs.empty() && !opts->allow_empty_inputs) {
      inputs.push_back(Expr(ex::Literal{LitValue::null()}));
      return EngineError::invalid_operation("expected at least 1 input in {}", n.display());
    }
    return n;
  });
}

// Turns each selector into a plain column list. The keys must be applied at this point, because
// the Columns branch of expand_into ignores them.
Result<Expr> replace_selectors(Expr e, const Schema& schema, std::span<const Expr> keys) {
  return expr_rewrite(std::move(e), [&](Expr n) -> Result<Expr> {
    const auto* sel = n.get_if<ex::Selector>();
    if (!sel) return n;
    VEXIL_ASSIGN_OR_RETURN(NameListRef names, selector_to_names(*sel->tree, schema, keys));
    return Expr(ex::Columns{std::move(names)});
  });
}

}  // namespace

// Units must be equal and "*" may stand on either side, but it matches only a present zone: a
// listed "*" selects a UTC column, not one without a zone.
bool dtype_matches(const DataType& listed, const DataType& column) {
  if (listed.is(DTag::Datetime) && column.is(DTag::Datetime)) {
    if (listed.time_unit() != column.time_unit()) return false;
    const auto& a = listed.time_zone();
    const auto& b = column.time_zone();
    if (!a && !b) return true;
    if (!a || !b) return false;
    return *a == *b || *a == "*" || *b == "*";
  }
  return listed == column;
}

ExpansionFlags scan_expansion_flags(const Expr& e) {
  ExpansionFlags f;
  ExprWalk walk(e);
  while (const Expr* n = walk.next()) {
    switch (n->kind()) {
      case ExprKind::Columns:
      case ExprKind::DtypeColumns: f.multiple_columns = true; break;
      case ExprKind::IndexColumns:
        f.multiple_columns = n->get_if<ex::IndexColumns>()->indices->size() >= 2;
        break;
      case ExprKind::Wildcard: f.has_wildcard = true; break;
      case ExprKind::Exclude: f.has_exclude = true; break;
      case ExprKind::Nth: f.has_nth = true; break;
      case ExprKind::Selector: f.has_selector = true; break;
      default: break;
    }
  }
  return f;
}

// The order of steps matters: call arguments are expanded first, so that the flags describe only
// the forms left outside them, then selectors become column lists, and last the expression is
// multiplied per column. Any failure discards the whole result.
Result<std::vector<Expr>> expand_expressions(std::vector<Expr> exprs, const Schema& schema,
                                             std::span<const Expr> keys) {
  std::vector<Expr> out;
  out.reserve(exprs.size() + schema.len());
  for (Expr& e : exprs) {
    VEXIL_ASSIGN_OR_RETURN(Expr expanded, expand_call_inputs(std::move(e), schema));
    ExpansionFlags flags = scan_expansion_flags(expanded);
    if (flags.has_selector) {
      VEXIL_ASSIGN_OR_RETURN(expanded, replace_selectors(std::move(expanded), schema, keys));
      // The flags were computed while the selector was still in place, so the new Columns node has
      // to be announced by hand. A selector that picks nothing then yields no output for this
      // expression.
      flags.multiple_columns = true;
    }
    VEXIL_TRY(expand_into(std::move(expanded), flags, out, schema, keys));
  }
  return out;
}

Result<NameListRef> selector_to_names(const SelectorTree& tree, const Schema& schema,
                                      std::span<const Expr> keys) {
  MemberSet members;
  VEXIL_TRY(collect_selector_members(tree, members, schema, keys));
  auto names = std::make_shared<std::vector<NameStr>>();
  // Several members are returned in schema order, not in the order the tree produced them:
  // collecting c, then a, from a schema a, b, c returns a, c.
  if (members.items.size() > 1) {
    for (const auto& [name, dtype] : schema)
      if (members.contains(column(name))) names->push_back(name);
    return NameListRef(std::move(names));
  }
  // At most one member is left here. It has to be a plain column, and its name is taken without
  // looking it up in the schema.
  for (const Expr& m : members.items) {
    const auto* c = m.get_if<ex::Column>();
    if (!c) return EngineError::invalid_operation("invalid selector expression: {}", m.display());
    names->push_back(c->name);
  }
  return NameListRef(std::move(names));
}

Result<NameListRef> selectors_to_names(std::span<const SelectorTree> trees, const Schema& schema,
                                       std::span<const Expr> keys) {
  auto out = std::make_shared<std::vector<NameStr>>();
  // Tells literal names from the wildcard and "^...$" patterns, which need the full evaluation.
  auto direct = [](const NameStr& n) { return n != "*" && !is_regex_name(n); };
  for (const SelectorTree& tree : trees) {
    if (tree.op == SelectorTree::Op::Root && tree.root) {
      const Expr& r = *tree.root;
      // Literal names bypass evaluation, so they keep their given order and repeats, and neither
      // the schema nor `keys` can remove them.
      if (const auto* c = r.get_if<ex::Column>(); c && direct(c->name)) {
        out->push_back(c->name);
        continue;
      }
      if (const auto* cs = r.get_if<ex::Columns>()) {
        bool all_direct = true;
        for (const NameStr& n : *cs->names) all_direct = all_direct && direct(n);
        if (all_direct) {
          out->insert(out->end(), cs->names->begin(), cs->names->end());
          continue;
        }
      }
      // A nested selector is unwrapped here because collect_selector_members expands a root
      // without replacing selectors, and the leftover node would be rejected as not being a
      // column.
      if (const auto* s = r.get_if<ex::Selector>()) {
        VEXIL_ASSIGN_OR_RETURN(NameListRef inner, selector_to_names(*s->tree, schema, keys));
        out->insert(out->end(), inner->begin(), inner->end());
        continue;
      }
    }
    VEXIL_ASSIGN_OR_RETURN(NameListRef names, selector_to_names(tree, schema, keys));
    out->insert(out->end(), names->begin(), names->end());
  }
  return NameListRef(std::move(out));
}

// Only single Column nodes are touched; names held in column lists or aliases stay.
Expr rename_column_refs(Expr e, const NameStr& old_name, const NameStr& new_name) {
  return map_expr_infallible(std::move(e), [&](Expr n) -> Expr {
    const auto* c = n.get_if<ex::Column>();
    return c && c->name == old_name ? column(new_name) : n;
  });
}

// Every reference is looked up once by its original name, so swaps work: {a: b, b: a} turns a - b
// into b - a, whereas two successive rename_column_refs calls would end in a - a.
Expr remap_column_refs(Expr e, const absl::flat_hash_map<NameStr, NameStr>& map) {
  return map_expr_infallible(std::move(e), [&](Expr n) -> Expr {
    const auto* c = n.get_if<ex::Column>();
    if (!c) return n;
    auto it = map.find(c->name);
    return it == map.end() ? n : column(it->second);
  });
}

}  // namespace vexil::plan
