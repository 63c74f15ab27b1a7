/// Projection pushdown: entry, dispatcher, shared routines and the pass-through rules.
#include "vexil-plan/plans/optimizer/projection_pushdown/projection_pushdown.h"

#include <type_traits>

#include "vexil-error/macros.h"
#include "vexil-error/panic.h"
#include "vexil-plan/plans/ir/builder_ops.h"
#include "vexil-plan/plans/ir/inputs.h"
#include "vexil-plan/plans/optimizer/projection_pushdown/rules_internal.h"
#include "vexil-utils/stack_guard.h"

namespace vexil::plan {
namespace {

using detail::kUnwrapErr;

// Bundles what every rule passes on. The members are references, so a count_only flag set deep in
// the plan is seen by the whole run, and a Pass must not outlive the call that built it.
struct Pass {
  bool& count_only;
  NodeArena<IR>& ir;
  NodeArena<ExprNode>& ex;

  Status into(Node input, ProjectionState st) {
    return push_projections_into_input(count_only, input, std::move(st), ir, ex);
  }
};

// Asks for all columns, since an empty needed set means no restriction, and keeps the count of
// projections passed.
ProjectionState empty_state(uint64_t passed) {
  ProjectionState st;
  st.projections_passed = passed;
  return st;
}

// A group-by needs of its input only the columns its aggregations and keys read; aggregations whose
// output nobody above needs are dropped.
Result<IR> group_by_rule(ir::GroupBy g, ProjectionState st, Pass& pass) {
  if (g.apply) {
    // A per-group function may read any column: the input is left as it is.
    const Node node = pass.ir.add(IR{std::move(g)});
    // With needed columns the group-by moves to its own slot and a projection above it drops the
    // others; with none it comes back unchanged.
    return finish_with_column_projection(st.needed_columns, node, pass.ir, pass.ex);
  }
  VEXIL_ASSIGN_OR_RETURN(SchemaRef in, ir_output_schema(g.input, pass.ir));
  // Names produced by aggregations are not columns of the input, so the needed set is matched
  // against the input schema before any of it is passed down.
  WantedSplit split = split_wanted_by_schema(st.needed_columns, *in, pass.ex, false);
  ProjectionState input_state{std::move(split.pushed), std::move(split.pushed_names), st.projections_passed};
  // Aggregations are pruned only when a needed set arrived and a Select or SimpleProjection was
  // passed on the way. Keys are not pruned, because they decide which rows form a group.
  if (!st.needed_columns.empty() && st.projections_passed > 0) {
    std::erase_if(g.aggs, [&](const ExprIR& e) { return !st.needed_names.contains(e.output_name().view()); });
  }
  // This also runs when nothing was asked for by name: the output consists of keys and
  // aggregations, so the columns they read are enough for the input.
  for (const ExprIR& e : g.aggs) want_expr_columns(e.node(), input_state, pass.ex);
  for (const ExprIR& e : g.keys) want_expr_columns(e.node(), input_state, pass.ex);
  VEXIL_TRY(pass.into(g.input, std::move(input_state)));
  return builder_take_root(builder_group_by(IrNodeBuilder{pass.ex, pass.ir, g.input}, std::move(g.keys),
                                            std::move(g.aggs), nullptr, g.maintain_order, std::move(g.options)));
}

// Every needed column goes to the first input that has it; the schema is rebuilt from the inputs.
Result<IR> hconcat_rule(ir::HConcat h, ProjectionState st, Pass& pass) {
  // Every column is needed here, so the inputs are left as they are.
  if (st.needed_columns.empty()) return IR{std::move(h)};
  std::vector<Node> remaining = st.needed_columns;
  for (Node in : h.inputs) {
    VEXIL_ASSIGN_OR_RETURN(SchemaRef schema, ir_output_schema(in, pass.ir));
    ProjectionState part;
    part.projections_passed = st.projections_passed;
    // The predicate both records and removes: a column found in this input joins `part` and leaves
    // `remaining`, so no later input is asked for it. With needed [x, y] and inputs holding x and
    // y, the first gets x and the second sees only y.
    std::erase_if(remaining, [&](Node n) {
      const auto* c = pass.ex.get(n).get_if<an::Column>();
      if (c == nullptr || !schema->contains(c->name.view())) return false;
      part.needed_columns.push_back(n);
      part.needed_names.insert(c->name);
      return true;
    });
    // An input with none of the remaining columns receives an empty set and so keeps its full
    // width; the schema below is therefore read from the rewritten inputs and not derived from the
    // needed set.
    VEXIL_TRY(pass.into(in, std::move(part)));
  }
  auto schema = std::make_shared<Schema>();
  for (Node in : h.inputs) {
    VEXIL_ASSIGN_OR_RETURN(SchemaRef s, ir_output_schema(in, pass.ir));
    for (const auto& [name, dt] : *s) {
      // Inserting a repeated name would hide that two inputs yield the same column, so the rule
      // stops with an error.
      if (schema->contains(name.view())) {
        return EngineError::duplicate("Column with name '{}' has more than one occurrence", name);
      }
      schema->insert(name, dt);
    }
  }
  h.schema = SchemaRef(std::move(schema));
  return IR{std::move(h)};
}

// The predicate's columns are added only to a set that is already narrowed. Adding them to an
// empty set would turn "all columns" into "just the predicate's columns". The output may carry the
// extra columns upward.
Result<IR> filter_rule(ir::Filter f, ProjectionState st, Pass& pass) {
  if (!st.needed_columns.empty()) want_expr_columns(f.predicate.node(), st, pass.ex);
  VEXIL_TRY(pass.into(f.input, std::move(st)));
  return IR{std::move(f)};
}

// Key columns are wanted under the same condition as in filter_rule: an empty set covers them
// already.
Result<IR> sort_rule(ir::Sort s, ProjectionState st, Pass& pass) {
  if (!st.needed_columns.empty()) {
    for (const ExprIR& k : s.by_column) want_expr_columns(k.node(), st, pass.ex);
  }
  VEXIL_TRY(pass.into(s.input, std::move(st)));
  return IR{std::move(s)};
}

Result<IR> distinct_rule(ir::Distinct d, ProjectionState st, Pass& pass) {
  if (!st.needed_columns.empty()) {
    // A subset names the columns that decide what a duplicate is, so they must survive even when
    // nobody above reads them.
    if (d.options.subset) {
      for (const NameStr& n : *d.options.subset) want_column_name(n.view(), st, pass.ex);
    } else {
      // Without a subset, whole rows are compared and every input column counts. Rows (1, 2) and
      // (1, 3) are distinct, but if only the first column were read they would merge into one.
      VEXIL_ASSIGN_OR_RETURN(SchemaRef in, ir_output_schema(d.input, pass.ir));
      for (const auto& [name, dt] : *in) want_column_name(name.view(), st, pass.ex);
    }
  }
  VEXIL_TRY(pass.into(d.input, std::move(st)));
  return IR{std::move(d)};
}

// The needed set stops here: the plan under the cache is not visited, the cached result keeps all
// its columns, and the narrowing happens in a projection above it.
IR cache_rule(ir::Cache c, ProjectionState st, Pass& pass) {
  if (st.needed_columns.empty()) return IR{std::move(c)};
  const Node cache = pass.ir.add(IR{std::move(c)});
  return finish_with_column_projection(st.needed_columns, cache, pass.ir, pass.ex);
}

// Slice, Sink and Union: each input gets its own copy of the state; with several inputs each one
// is projected to the needed columns, so every input yields the same columns in the same order.
Result<IR> generic_rule(IR node, const ProjectionState& st, Pass& pass) {
  // Expressions and inputs are copied out because the loop may exchange input indices, and the
  // node is rebuilt from both at the end.
  std::vector<ExprIR> exprs = get_exprs(node);
  std::vector<Node> inputs = get_inputs(node);
  // A single input has no sibling to line up with, and an empty set leaves nothing to project to.
  const bool project_each = !st.needed_columns.empty() && inputs.size() >= 2;
  for (Node& in : inputs) {
    VEXIL_TRY(pass.into(in, st));
    if (project_each) {
      // A rewritten input may yield more than it was asked for. With needed [a], a Union branch
      // that filters on b returns a and b while its sibling returns a alone; the projection makes
      // both return a. Its root then replaces the input in the list.
      auto proj = builder_project_columns(IrNodeBuilder{pass.ex, pass.ir, in},
                                          std::span<const Node>(st.needed_columns));
      if (!proj) panic(kUnwrapErr);
      in = proj->root;
    }
  }
  return with_exprs_and_input(node, std::move(exprs), std::move(inputs));
}

// Only the main input is narrowed; the contexts are not visited and keep all their columns. The
// schema is then rebuilt, since the old one may list columns that the input no longer yields.
Result<IR> ext_context_rule(ir::ExtContext e, ProjectionState st, Pass& pass) {
  VEXIL_TRY(push_projections_into_input_split(pass.count_only, e.input, std::move(st), false,
                                              pass.ir, pass.ex));
  VEXIL_ASSIGN_OR_RETURN(SchemaRef in, ir_output_schema(e.input, pass.ir));
  auto schema = std::make_shared<Schema>(*in);
  for (Node ctx : e.contexts) {
    VEXIL_ASSIGN_OR_RETURN(SchemaRef cs, ir_output_schema(ctx, pass.ir));
    for (const auto& [name, dt] : *cs) {
      // On a name clash the main input wins, then the earlier context.
      if (!schema->contains(name.view())) schema->insert(name, dt);
    }
  }
  e.schema = SchemaRef(std::move(schema));
  return IR{std::move(e)};
}

// Wants the key's columns of its input; with `add_top` also projects its leaf columns above the join and
// returns the first leaf name.
std::optional<NameStr> want_join_key(Node key, ProjectionState& side, std::vector<Node>& top, bool add_top,
                                     NodeArena<ExprNode>& ex) {
  want_expr_columns(key, side, ex);
  if (!add_top) return std::nullopt;
  // A key may be an expression: a + b puts both a and b on top and returns a. A key that reads no
  // column adds nothing and gives no name.
  std::vector<NameStr> leaves = node_leaf_column_names(key, ex);
  for (const NameStr& n : leaves) top.push_back(ex.add(ExprNode{an::Column{n}}));
  if (leaves.empty()) return std::nullopt;
  return leaves.front();
}

// The top projection as expressions: a right column that no longer clashes after pruning comes out of the
// rebuilt join without the suffix and is renamed back. `all_plain` stays true when nothing is renamed.
std::vector<ExprIR> map_join_suffix_columns(std::span<const Node> columns, NodeArena<ExprNode>& ex,
                                            std::string_view suffix, const Schema& schema, bool& all_plain) {
  std::vector<ExprIR> out;
  out.reserve(columns.size());
  for (Node n : columns) {
    const auto* c = ex.get(n).get_if<an::Column>();
    if (c == nullptr) panic("internal error: entered unreachable code");
    const NameStr name = c->name;
    // With suffix "_r", suppose v_r is needed but the left v is not read. The rebuilt join then
    // has no clash and calls the right column v, so v_r is missing from its schema; the suffix is
    // cut off and v is selected under the alias v_r. If v_r is still in the schema, the column is
    // taken as it stands.
    if (name.view().ends_with(suffix) && !schema.contains(name.view())) {
      const Node base = ex.add(ExprNode{an::Column{NameStr(name.view().substr(0, name.view().size() - suffix.size()))}});
      out.emplace_back(base, ExprOutputName::alias(name));
      all_plain = false;
    } else {
      out.emplace_back(n, ExprOutputName::column_lhs(name));
    }
  }
  return out;
}

// Splits the needed set into one state per side and collects in `top` the columns to project above
// the join. Keys go first, then the needed columns; after that both inputs are rewritten, the join
// is rebuilt over them, and `top` becomes a projection. With nothing needed by name, both sides
// get an empty state, `top` stays empty and the rebuilt join is returned without a projection.
Result<IR> push_projections_through_join(ir::Join j, ProjectionState st, Pass& pass) {
  const size_t n = st.needed_columns.size();
  ProjectionState left_state = empty_state(st.projections_passed);
  ProjectionState right_state = empty_state(st.projections_passed);
  std::vector<Node> top;
  // Held apart from the node because the merge rule may have to change the options, while the
  // shared object itself is const.
  std::shared_ptr<const JoinOptions> options = std::move(j.options);
  const NameStr suffix = ops::join_suffix(options->args);
  if (n > 0) {
    left_state.needed_columns.reserve(2 * n);
    right_state.needed_columns.reserve(2 * n);
    top.reserve(2 * n);
    NameSet top_names;
    // Both schemas must be read before the inputs are pushed, as they decide which side can supply
    // a name.
    VEXIL_ASSIGN_OR_RETURN(SchemaRef left_schema, ir_output_schema(j.input_left, pass.ir));
    VEXIL_ASSIGN_OR_RETURN(SchemaRef right_schema, ir_output_schema(j.input_right, pass.ir));
    for (const ExprIR& k : j.left_on) {
      // top_names holds what the top projection already has, so a join on [a, a] projects a once.
      if (!top_names.insert(k.output_name()).second) continue;
      (void)want_join_key(k.node(), left_state, top, true, pass.ex);
    }
    const ops::JoinKind how = options->args.how;
    // When both key columns are kept but nobody above reads a right key, the keys can be merged
    // and the right copies need not be produced. This is done for inner and left joins only.
    if ((how == ops::JoinKind::Inner || how == ops::JoinKind::Left) &&
        options->args.coalesce == ops::KeyMergeRule::KeepColumns) {
      bool merge = true;
      for (const ExprIR& k : j.right_on) {
        // A computed key has no single column that could be checked against the needed set, so the
        // keys stay separate.
        if (pass.ex.get(k.node()).get_if<an::Column>() == nullptr) {
          merge = false;
          break;
        }
        const NameStr& name = k.output_name();
        // Checks the name under which the right key leaves the join. If both sides have id and the
        // suffix is "_r", that name is id_r: a need for id is met by the left side, while a need
        // for id_r prevents the merge.
        const NameStr after = left_schema->contains(name.view()) ? ops::suffixed_name(name.view(), suffix.view()) : name;
        if (st.needed_names.contains(after)) {
          merge = false;
          break;
        }
      }
      // The options are shared through a const pointer, so the change is made on an object held
      // only by this join.
      if (merge) make_join_options_unique(options)->args.coalesce = ops::KeyMergeRule::CoalesceColumns;
    }
    // Must be read after the merge rule above, which may just have switched coalescing on.
    // Coalesced right keys are not columns of their own and must not enter the projection.
    const bool keep_right_keys = !options->args.should_coalesce();
    for (const ExprIR& k : j.right_on) {
      // A right key is always wanted from the right input, but goes on top only if it stays a
      // separate column and its name is not there yet.
      const bool add_top = keep_right_keys && !top_names.contains(k.output_name());
      if (auto name = want_join_key(k.node(), right_state, top, add_top, pass.ex)) top_names.insert(*name);
    }
    for (Node p : st.needed_columns) {
      const auto* col = pass.ex.get(p).get_if<an::Column>();
      if (col == nullptr) panic("internal error: entered unreachable code");
      const NameStr name = col->name;
      // Keys were placed on top already, so a needed column with a key's name must not be
      // projected again.
      const bool add_local = top_names.empty() || !top_names.contains(name);
      const bool in_left_names = left_state.needed_names.contains(name);
      const bool in_right_names = right_state.needed_names.contains(name);
      bool pushed_left = false;
      // Tested independently of the right side: a name that both inputs have is asked of both, so
      // the clash and the suffix that follows from it remain.
      if (!in_left_names && left_schema->contains(name.view())) {
        left_state.needed_names.insert(name);
        left_state.needed_columns.push_back(p);
        pushed_left = true;
      }
      if (!in_right_names && right_schema->contains(name.view())) {
        right_state.needed_names.insert(name);
        right_state.needed_columns.push_back(p);
        if (add_local) top.push_back(p);
        continue;
      }
      if (pushed_left) {
        if (add_local) top.push_back(p);
        continue;
      }
      // A key has already asked for this column, and its leaf names were handled together with the
      // key.
      if (in_left_names || in_right_names) continue;
      const std::string_view v = name.view();
      // Neither side has the name as it stands, so it can only be a right column renamed by the
      // join. The schema of the join before the rewrite confirms this, because a name that merely
      // ends in the suffix would otherwise be cut.
      if (v.ends_with(suffix.view()) && j.schema->contains(v)) {
        const NameStr base(v.substr(0, v.size() - suffix.view().size()));
        const Node base_node = pass.ex.add(ExprNode{an::Column{base}});
        // Only the right side is asked for the base name, and only once. If the left side does not
        // read it as well, the clash disappears and map_join_suffix_columns restores the suffixed
        // name.
        if (right_state.needed_names.insert(base).second) right_state.needed_columns.push_back(base_node);
        top.push_back(p);
      }
    }
  }
  VEXIL_TRY(pass.into(j.input_left, std::move(left_state)));
  VEXIL_TRY(pass.into(j.input_right, std::move(right_state)));
  // The join is built anew because its schema depends on the narrowed inputs and on the possibly
  // changed options.
  VEXIL_ASSIGN_OR_RETURN(IrNodeBuilder joined,
                         builder_join(IrNodeBuilder{pass.ex, pass.ir, j.input_left}, j.input_right,
                                      std::move(j.left_on), std::move(j.right_on), std::move(options)));
  if (top.empty()) return builder_take_root(joined);
  // This has to be the rebuilt join's schema: it shows which suffixed names still exist after
  // pruning.
  VEXIL_ASSIGN_OR_RETURN(SchemaRef schema, ir_output_schema(joined.root, pass.ir));
  bool all_plain = true;
  std::vector<ExprIR> exprs = map_join_suffix_columns(top, pass.ex, suffix.view(), *schema, all_plain);
  // Plain columns need only a projection by name; a single renamed column requires a Select, which
  // can carry the alias.
  if (all_plain) {
    std::vector<NameStr> names;
    names.reserve(exprs.size());
    for (const ExprIR& e : exprs) names.push_back(e.output_name());
    VEXIL_ASSIGN_OR_RETURN(IrNodeBuilder projected, push_simple_projection(joined, std::move(names)));
    return builder_take_root(projected);
  }
  return builder_take_root(builder_select(joined, std::move(exprs), ProjectionOptions{true, true, true}));
}

// Hands the node to the rule for its kind, and the rule returns the value that replaces it. Kinds
// without a node of their own in the result, such as an HStack with no needed expression, return
// their input instead.
Result<IR> dispatch(IR node, ProjectionState st, Pass& pass) {
  switch (node.kind()) {
    case IRKind::Slice:
    case IRKind::Sink:
    case IRKind::Union:
      return generic_rule(std::move(node), st, pass);
    case IRKind::Filter:
      return filter_rule(std::move(*node.get_if<ir::Filter>()), std::move(st), pass);
    case IRKind::Scan:
      return detail::push_projections_through_scan(pass.count_only,
                                                   std::move(*node.get_if<ir::Scan>()),
                                                   std::move(st), pass.ir, pass.ex);
    case IRKind::DataFrameScan:
      return detail::push_projections_through_df_scan(
          std::move(*node.get_if<ir::DataFrameScan>()), std::move(st), pass.ex);
    case IRKind::SimpleProjection: {
      auto& p = *node.get_if<ir::SimpleProjection>();
      // The columns are turned into expressions so that one rule serves both projection kinds; the
      // `true` below makes it rebuild a SimpleProjection.
      std::vector<ExprIR> exprs;
      exprs.reserve(p.columns->len());
      for (const auto& [name, dt] : *p.columns) {
        exprs.emplace_back(pass.ex.add(ExprNode{an::Column{name}}),
                           ExprOutputName::column_lhs(name));
      }
      return detail::push_projections_through_select(pass.count_only, p.input, std::move(exprs),
                                                     std::move(st), true, pass.ir, pass.ex);
    }
    case IRKind::Select: {
      auto& s = *node.get_if<ir::Select>();
      return detail::push_projections_through_select(pass.count_only, s.input, std::move(s.expr),
                                                     std::move(st), false, pass.ir, pass.ex);
    }
    case IRKind::Sort:
      return sort_rule(std::move(*node.get_if<ir::Sort>()), std::move(st), pass);
    case IRKind::Cache:
      return cache_rule(std::move(*node.get_if<ir::Cache>()), std::move(st), pass);
    case IRKind::HStack: {
      auto& h = *node.get_if<ir::HStack>();
      return detail::push_projections_through_with_columns(pass.count_only, h.input,
                                                           std::move(h.exprs), h.options,
                                                           std::move(st), pass.ir, pass.ex);
    }
    case IRKind::Distinct:
      return distinct_rule(std::move(*node.get_if<ir::Distinct>()), std::move(st), pass);
    case IRKind::ExtContext:
      return ext_context_rule(std::move(*node.get_if<ir::ExtContext>()), std::move(st), pass);
    case IRKind::GroupBy:
      return group_by_rule(std::move(*node.get_if<ir::GroupBy>()), std::move(st), pass);
    case IRKind::HConcat:
      return hconcat_rule(std::move(*node.get_if<ir::HConcat>()), std::move(st), pass);
    case IRKind::Join:
      return push_projections_through_join(std::move(*node.get_if<ir::Join>()), std::move(st), pass);
    case IRKind::MapFunction:
      return detail::push_projections_through_map_function(
          pass.count_only, std::move(*node.get_if<ir::MapFunction>()), std::move(st), pass.ir, pass.ex);
    // Invalid is the placeholder of a slot whose node was taken out, so reaching it means that a
    // node is visited while its own rewrite is still running or after it failed.
    case IRKind::Invalid:
      break;
  }
  VEXIL_UNREACHABLE();
}

}  // namespace

// The run starts with an empty state, so the root keeps every column and narrowing begins at the
// first node that reads less.
Result<IR> optimize_projections(bool& count_only, IR root, NodeArena<IR>& ir_arena,
                                NodeArena<ExprNode>& expr_arena) {
  return push_projections(count_only, std::move(root), ProjectionState{}, ir_arena, expr_arena);
}

// Each plan level comes back here through push_projections_into_input, so the recursion is as deep
// as the plan and the stack guard belongs on this path. The lambda moves `node` and `state` out
// and so can run only once.
Result<IR> push_projections(bool& count_only, IR node, ProjectionState state,
                            NodeArena<IR>& ir_arena, NodeArena<ExprNode>& expr_arena) {
  return stack_guard([&]() -> Result<IR> {
    Pass pass{count_only, ir_arena, expr_arena};
    return dispatch(std::move(node), std::move(state), pass);
  });
}

// The result goes back into the slot it came from, so parents that hold this index need no update.
// If the rewrite fails, the error returns before the slot is refilled, and the plan must not be
// used further.
Status push_projections_into_input(bool& count_only, Node input, ProjectionState state,
                                   NodeArena<IR>& ir_arena, NodeArena<ExprNode>& expr_arena) {
  IR node = ir_arena.take(input);
  VEXIL_ASSIGN_OR_RETURN(IR out, push_projections(count_only, std::move(node), std::move(state),
                                                  ir_arena, expr_arena));
  ir_arena.replace(input, std::move(out));
  return {};
}

// Passes down the part of the needed set chosen by the input's schema and returns the local part,
// which the caller must provide above its own node. The schema is read first because the push
// empties the slot and may narrow the input.
Result<std::vector<Node>> push_projections_into_input_split(bool& count_only, Node input,
                                                            ProjectionState state,
                                                            bool adds_columns,
                                                            NodeArena<IR>& ir_arena,
                                                            NodeArena<ExprNode>& expr_arena) {
  VEXIL_ASSIGN_OR_RETURN(SchemaRef schema, ir_output_schema(input, ir_arena));
  WantedSplit split = split_wanted_by_schema(state.needed_columns, *schema, expr_arena, adds_columns);
  ProjectionState pushed{std::move(split.pushed), std::move(split.pushed_names),
                         state.projections_passed};
  VEXIL_TRY(push_projections_into_input(count_only, input, std::move(pushed), ir_arena, expr_arena));
  return std::move(split.local);
}

// Without expressions the input itself becomes the result. In both cases the node value is taken
// out of its slot, and the caller stores it where the replaced node was.
Result<IR> finish_with_select(Node input, std::vector<ExprIR> exprs, NodeArena<IR>& ir_arena,
                              NodeArena<ExprNode>& expr_arena) {
  if (exprs.empty()) return ir_arena.take(input);
  VEXIL_ASSIGN_OR_RETURN(IrNodeBuilder sel,
                         builder_try_select(IrNodeBuilder{expr_arena, ir_arena, input},
                                            std::move(exprs), ProjectionOptions{}));
  return ir_arena.take(sel.root);
}

// Returns the node itself for an empty set, which asks for no narrowing. Otherwise each needed
// column must exist in the output of `node`: a projection that cannot be built is a broken
// invariant and panics, unlike the errors that finish_with_select returns.
IR finish_with_column_projection(std::span<const Node> needed, Node node, NodeArena<IR>& ir_arena,
                                 NodeArena<ExprNode>& expr_arena) {
  if (needed.empty()) return ir_arena.take(node);
  auto proj = builder_project_columns(IrNodeBuilder{expr_arena, ir_arena, node}, needed);
  if (!proj) panic(detail::kUnwrapErr);
  return ir_arena.take(proj->root);
}

}  // namespace vexil::plan
