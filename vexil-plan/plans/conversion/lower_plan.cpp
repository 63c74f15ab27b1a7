/// Plan lowering: a QueryPlan tree becomes IR nodes and ExprNodes in the two arenas of a collect.
#include "vexil-plan/plans/conversion/lower_plan.h"

#include "absl/container/flat_hash_set.h"
#include "vexil-core/datatypes/supertype.h"
#include "vexil-error/debug_text.h"
#include "vexil-error/macros.h"
#include "vexil-plan/plans/aexpr/expr_ir_ops.h"
#include "vexil-plan/plans/aexpr/join_schema.h"
#include "vexil-plan/plans/aexpr/properties.h"
#include "vexil-plan/plans/ir/builder_ops.h"
#include "vexil-plan/plans/conversion/concat_inputs.h"
#include "vexil-plan/plans/conversion/expr_expansion.h"
#include "vexil-plan/plans/conversion/expr_schema.h"
#include "vexil-plan/plans/conversion/lower_expr.h"
#include "vexil-plan/plans/conversion/lower_scan.h"
#include "vexil-plan/plans/conversion/lowering_checks.h"
#include "vexil-plan/plans/conversion/plan_report.h"
#include "vexil-plan/plans/conversion/statistics.h"
#include "vexil-plan/plans/functions/plan_function.h"
#include "vexil-plan/dsl/builders.h"
#include "vexil-plan/dsl/query_function.h"
#include "vexil-plan/plans/aexpr/output_names.h"
#include "vexil-utils/stack_guard.h"

namespace vexil::plan {

namespace {

// Passes a success through unchanged and wraps a failure in one more context label. Lowering
// recurses from a plan node into its inputs, so an error raised deep down collects a label for
// each labelled step on its way up, the outermost added last.
template <class T>
Result<T> with_context(Result<T> r, const char* label) {
  if (!r) return std::move(r).error().add_context(std::string(label));
  return r;
}

// The output schema of a lowered input, through the lowering's memo (chains are walked once).
Result<SchemaRef> input_schema(Node input, LoweringContext& ctx) {
  return lowered_output_schema(ctx.optimizer, input, ctx.ir_arena);
}

// Lowers a single input plan: taken over when this is its only holder, deep-copied otherwise.
Result<Node> lower_input(QueryPlanRef&& input, LoweringContext& ctx, const char* label) {
  return with_context(lower_plan(take_or_clone(std::move(input)), ctx), label);
}

// Lowers the input first because expanding the predicate needs the input's output schema. The
// result is either one Filter holding the whole predicate or, with predicate pushdown enabled, a
// chain of Filters with one conjunct each.
Result<Node> lower_filter(qp::Filter& p, LoweringContext& ctx) {
  VEXIL_ASSIGN_OR_RETURN(Node input, lower_input(std::move(p.input), ctx, "'filter'"));
  VEXIL_ASSIGN_OR_RETURN(SchemaRef schema, input_schema(input, ctx));
  VEXIL_ASSIGN_OR_RETURN(Expr pred, with_context(expand_filter_predicate(std::move(p.predicate), *schema),
                                                 "'filter'"));
  VEXIL_ASSIGN_OR_RETURN(ExprIR predicate, lower_expr_to_expr_ir(std::move(pred), ctx.expr_arena));
  // The split is valid only when the whole predicate is elementwise. In `x > 1 & x < max(x)`, a
  // separate first Filter would remove rows before `max(x)` is computed and could change its
  // value, so such a predicate stays in one node.
  if ((ctx.flags & kFlagPredicatePushdown) != 0 &&
      tree_is_elementwise(predicate.node(), ctx.expr_arena)) {
    // Conjuncts come off the stack right-most first, so `a & b & c` gives c, b, a.
    std::vector<Node> stack{predicate.node()};
    std::vector<Node> conjuncts;
    // Walks the tree of ANDs with an explicit stack, so a long conjunction costs no call depth.
    // For `(a & b) & c` the root pushes `a & b` and then c; c is popped and kept, and `a & b` then
    // pushes a and b, of which b is popped first. An operand that is not an AND is kept whole,
    // even if it is an OR with ANDs below it.
    while (!stack.empty()) {
      Node n = stack.back();
      stack.pop_back();
      const auto* b = ctx.expr_arena.get(n).get_if<an::BinaryOp>();
      if (b && (b->op == Operator::And || b->op == Operator::LogicalAnd)) {
        stack.push_back(b->left);
        stack.push_back(b->right);
      } else {
        conjuncts.push_back(n);
      }
    }
    if (conjuncts.size() > 1) {
      // Each round stacks a Filter on the previous one by reassigning `input`. With conjuncts c,
      // b, a, the Filter on c sits directly over the original input and the one on a is the node
      // returned. A predicate with a single conjunct skips this loop and takes the path below.
      for (Node c : conjuncts) {
        ExprIR part = expr_ir_from_node(c, ctx.expr_arena);
        push_scratch_node(ctx.optimizer, c, ctx.expr_arena);
        VEXIL_ASSIGN_OR_RETURN(input, run_conversion(IR{ir::Filter{input, std::move(part)}}, ctx,
                                                     "filter"));
      }
      return input;
    }
  }
  // The node is read from `predicate` here, before the next line moves `predicate` into the
  // Filter.
  push_scratch_node(ctx.optimizer, predicate.node(), ctx.expr_arena);
  return run_conversion(IR{ir::Filter{input, std::move(predicate)}}, ctx, "filter");
}

// Expands the selection against the input's schema, derives the output schema from the expanded
// expressions, and only then lowers them. The schema has to come first because lowering consumes
// the expressions.
Result<Node> lower_select(qp::Select& p, LoweringContext& ctx) {
  VEXIL_ASSIGN_OR_RETURN(Node input, lower_input(std::move(p.input), ctx, "'select'"));
  VEXIL_ASSIGN_OR_RETURN(SchemaRef in_schema, input_schema(input, ctx));
  auto expanded = with_context(expand_expressions(std::move(p.expr), *in_schema, {}), "'select'");
  if (!expanded) return std::move(expanded).error();
  VEXIL_ASSIGN_OR_RETURN(Schema out, with_context(expressions_to_schema(*expanded, *in_schema,
                                                                        FieldContext::Default),
                                                  "'select'"));
  // A selection of nothing reads nothing.
  if (expanded->empty()) {
    (void)ctx.ir_arena.replace(input, empty_frame_scan());
    // The replacement keeps the same Node index but changes what it produces, so a schema
    // remembered for that index would be stale. Clearing the memo makes later lookups walk the
    // arena again.
    ctx.optimizer.schema_memo.clear();
  }
  VEXIL_ASSIGN_OR_RETURN(std::vector<ExprIR> exprs, lower_expr_list(std::move(*expanded), ctx.expr_arena));
  push_scratch_expr_irs(ctx.optimizer, exprs, ctx.expr_arena);
  IR node{ir::Select{input, std::move(exprs), std::make_shared<const Schema>(std::move(out)), p.options}};
  return with_context(run_conversion(std::move(node), ctx, "select"), "'select'");
}

// `resolve_with_columns` returns the expressions already lowered into the expression arena
// together with the widened schema, so no separate lowering step follows. The bindings refer into
// `resolved`, and the moves below empty it.
Result<Node> lower_hstack(qp::HStack& p, LoweringContext& ctx) {
  VEXIL_ASSIGN_OR_RETURN(Node input, lower_input(std::move(p.input), ctx, "'with_columns'"));
  VEXIL_ASSIGN_OR_RETURN(SchemaRef schema, input_schema(input, ctx));
  VEXIL_ASSIGN_OR_RETURN(auto resolved, with_context(resolve_with_columns(std::move(p.exprs), schema,
                                                                          ctx.expr_arena),
                                                     "'with_columns'"));
  auto& [exprs, out_schema] = resolved;
  push_scratch_expr_irs(ctx.optimizer, exprs, ctx.expr_arena);
  return run_conversion(IR{ir::HStack{input, std::move(exprs), std::move(out_schema), p.options}}, ctx,
                        "with_columns");
}

// Resolves keys and aggregations together against the input schema, then queues both lists so that
// the single `run_conversion` call at the end covers them with the GroupBy node already in place.
Result<Node> lower_group_by(qp::GroupBy& p, LoweringContext& ctx) {
  VEXIL_ASSIGN_OR_RETURN(Node input, lower_input(std::move(p.input), ctx, "'group_by'"));
  VEXIL_ASSIGN_OR_RETURN(SchemaRef in_schema, input_schema(input, ctx));
  VEXIL_ASSIGN_OR_RETURN(auto resolved,
                         with_context(resolve_group_by(in_schema, std::move(p.keys), std::move(p.aggs),
                                                       ctx.expr_arena),
                                      "'group_by'"));
  auto& [keys, aggs, schema] = resolved;
  push_scratch_expr_irs(ctx.optimizer, keys, ctx.expr_arena);
  push_scratch_expr_irs(ctx.optimizer, aggs, ctx.expr_arena);
  std::shared_ptr<const DataFrameUdf> apply;
  // With a user function the output columns are those it declares, so its schema replaces the one
  // derived from keys and aggregations. The schema is copied before the function pointer is moved
  // out of the same pair.
  if (p.apply) {
    schema = p.apply->second;
    apply = std::move(p.apply->first);
  }
  IR node{ir::GroupBy{input, std::move(keys), std::move(aggs), std::move(schema), p.maintain_order,
                      std::move(p.options), std::move(apply)}};
  return with_context(run_conversion(std::move(node), ctx, "group_by"), "'group_by'");
}

// Checks the flag lists before lowering the input, then expands each key by itself so that its
// flags can be repeated for every column it yields. The finished node holds one `descending` and
// one `nulls_last` entry per lowered key.
Result<Node> lower_sort(qp::Sort& p, LoweringContext& ctx) {
  size_t n = p.by_column.size();
  if (n == 1) {
    if (const auto* cols = p.by_column.front().get_if<ex::Columns>()) n = cols->names->size();
  }
  const auto& opts = p.sort_options;
  // A list of length one is accepted for any number of keys. With two keys, lengths 1 and 2 pass,
  // while 0 and 3 fail.
  if (opts.descending.size() != n && opts.descending.size() != 1)
    return EngineError::compute("the length of `descending` ({}) does not match the length of `by` ({})",
                                opts.descending.size(), p.by_column.size());
  if (opts.nulls_last.size() != n && opts.nulls_last.size() != 1)
    return EngineError::compute("the length of `nulls_last` ({}) does not match the length of `by` ({})",
                                opts.nulls_last.size(), p.by_column.size());
  VEXIL_ASSIGN_OR_RETURN(Node input, lower_input(std::move(p.input), ctx, "'sort'"));
  VEXIL_ASSIGN_OR_RETURN(SchemaRef in_schema, input_schema(input, ctx));
  std::vector<ExprIR> by;
  std::vector<bool> descending, nulls_last;
  // Cyclic cursors: a single value applies to every key.
  size_t di = 0, ni = 0;
  // The cursors advance once per written key, not once per expanded column. With three keys and
  // `descending` = {true}, `di` goes 0, (0 + 1) % 1 = 0, and so on, so all three read true; with
  // three flags it goes 0, 1, 2. The emptiness tests keep both the indexing and the modulo away
  // from a list of size zero.
  for (Expr& key : p.by_column) {
    const bool d = opts.descending.empty() ? false : opts.descending[di];
    const bool nl = opts.nulls_last.empty() ? false : opts.nulls_last[ni];
    if (!opts.descending.empty()) di = (di + 1) % opts.descending.size();
    if (!opts.nulls_last.empty()) ni = (ni + 1) % opts.nulls_last.size();
    std::vector<Expr> one;
    one.push_back(std::move(key));
    VEXIL_ASSIGN_OR_RETURN(std::vector<ExprIR> irs,
                           with_context(expand_and_lower_exprs(*in_schema, std::move(one),
                                                               ctx.expr_arena),
                                        "'sort'"));
    // A key that expands to three columns pushes its pair of flags three times, which keeps `by`,
    // `descending` and `nulls_last` the same length and index-aligned.
    for (ExprIR& e : irs) {
      by.push_back(std::move(e));
      descending.push_back(d);
      nulls_last.push_back(nl);
    }
  }
  push_scratch_expr_irs(ctx.optimizer, by, ctx.expr_arena);
  // Copies the caller's options so that the remaining settings carry over, then replaces the two
  // flag lists with the expanded ones.
  SortMultipleOptions sort_options = opts;
  sort_options.descending = std::move(descending);
  sort_options.nulls_last = std::move(nulls_last);
  IR node{ir::Sort{input, std::move(by), p.slice, std::move(sort_options)}};
  return with_context(run_conversion(std::move(node), ctx, "sort"), "'sort'");
}

// The subset is stored as names rather than expressions, so nothing is queued for the scratch
// optimiser and the node is added directly. Without a subset the input schema is not needed, and
// `options.subset` keeps its default.
Result<Node> lower_distinct(qp::Distinct& p, LoweringContext& ctx) {
  VEXIL_ASSIGN_OR_RETURN(Node input, lower_input(std::move(p.input), ctx, "'unique'"));
  DistinctOptionsIR options;
  options.maintain_order = p.options.maintain_order;
  options.keep_strategy = p.options.keep_strategy;
  if (p.options.subset) {
    VEXIL_ASSIGN_OR_RETURN(SchemaRef schema, input_schema(input, ctx));
    VEXIL_ASSIGN_OR_RETURN(NameListRef names, selectors_to_names(*p.options.subset, *schema, {}));
    // The names are checked here, against the same schema used for their resolution, so an unknown
    // column fails during lowering instead of travelling on in the node.
    for (const NameStr& n : *names)
      if (!schema->contains(n)) return EngineError::column_not_found("{} not found", debug_str(n));
    options.subset = std::move(names);
  }
  return ctx.ir_arena.add(IR{ir::Distinct{input, std::move(options)}});
}

// True when some node of the key's tree is an Alias.
bool expr_has_alias(const Expr& root) {
  std::vector<const Expr*> stack{&root};
  while (!stack.empty()) {
    const Expr* e = stack.back();
    // The pointer was copied out before the pop, and `children` appends to the same stack, so the
    // walk needs no recursion however deep the key is.
    stack.pop_back();
    if (e->kind() == ExprKind::Alias) return true;
    e->children(stack);
  }
  return false;
}

// True when every node of the key's tree is a plain column reference.
bool expr_is_column_only(const Expr& root) {
  std::vector<const Expr*> stack{&root};
  while (!stack.empty()) {
    const Expr* e = stack.back();
    stack.pop_back();
    // A root of any other kind decides the answer at once: `a + 1` returns false on the first
    // step, although its operand `a` is a column.
    if (e->kind() != ExprKind::Column) return false;
    e->children(stack);
  }
  return true;
}

ProjectionOptions broadcast_options() { return ProjectionOptions{true, true, true}; }

// Materialises the scalar keys of one side as temporary columns of an HStack over `input`.
Status materialize_scalar_keys(std::vector<ExprIR>& keys, Node& input, size_t& counter, LoweringContext& ctx) {
  // Collects the indices first, so a side without scalar keys returns with its input and the
  // counter untouched. For keys {a, scalar, b} and a counter of 0, the list is {1}; the keys
  // become {a, temporary column 0, b} and the counter ends at 1.
  std::vector<size_t> scalar;
  for (size_t i = 0; i < keys.size(); ++i)
    if (returns_single_value(keys[i].node(), ctx.expr_arena)) scalar.push_back(i);
  if (scalar.empty()) return {};
  VEXIL_ASSIGN_OR_RETURN(SchemaRef in_schema, input_schema(input, ctx));
  Schema schema = *in_schema;
  std::vector<ExprIR> exprs;
  for (size_t i : scalar) {
    NameStr name(fmt::format("{}{}", kTempKeyPrefix, counter++));
    // The key expression moves out into the HStack, and a reference to the new column takes over
    // the same slot below. Keeping the slot matters because left and right keys are paired by
    // index.
    ExprIR key = std::move(keys[i]);
    key.set_output_name(ExprOutputName::alias(name));
    // The type is worked out again, against a schema that already includes the temporary columns
    // added in earlier rounds, and then recorded there under the new name.
    key.reset_dtype();
    VEXIL_ASSIGN_OR_RETURN(DataType dtype, key.dtype(schema, FieldContext::Default, ctx.expr_arena));
    schema.insert(name, std::move(dtype));
    keys[i] = ExprIR(ctx.expr_arena.add(ExprNode{an::Column{name}}), ExprOutputName::column_lhs(name));
    exprs.push_back(std::move(key));
  }
  // From here on the caller's `input` is the HStack, the only node that provides the temporary
  // columns the rewritten keys refer to. The caller must therefore read the side's schema after
  // this call.
  input = ctx.ir_arena.add(IR{ir::HStack{input, std::move(exprs), std::make_shared<const Schema>(std::move(schema)),
                                         broadcast_options()}});
  ctx.optimizer.schema_memo.clear();
  return {};
}

// Lowers both inputs, validates and lowers the keys, and optimises each side's keys against its
// own input. Scalar keys then become temporary columns, key types are brought together, and only
// after that is the output schema resolved. The order matters: each of these steps may change the
// keys or inputs that the next one reads.
Result<Node> lower_join(qp::Join& p, LoweringContext& ctx) {
  if (!p.predicates.empty()) return EngineError::invalid_operation("activate 'iejoin, ' feature");
  VEXIL_ASSIGN_OR_RETURN(Node left, lower_input(std::move(p.input_left), ctx, "'join left'"));
  VEXIL_ASSIGN_OR_RETURN(Node right, lower_input(std::move(p.input_right), ctx, "'join right'"));
  VEXIL_ASSERT(p.options != nullptr, "a join carries its options");
  std::shared_ptr<const JoinOptions> options = std::move(p.options);
  const ops::JoinArgs& args0 = options->args;
  if (args0.how == ops::JoinKind::Cross) {
    if (!p.left_on.empty() || !p.right_on.empty())
      return EngineError::invalid_operation("a 'cross' join doesn't expect any join keys");
  } else {
    // Only the case of no keys on either side is caught here. One key on the left and none on the
    // right passes this test and is rejected by the count comparison below.
    if (p.left_on.empty() && p.right_on.empty())
      return EngineError::invalid_operation("expected join keys/predicates");
    for (const auto* side : {&p.left_on, &p.right_on})
      for (const Expr& k : *side)
        if (expr_has_alias(k))
          return EngineError::invalid_operation("'alias' is not allowed in a join key, use 'with_columns' first");
    bool all_columns = true;
    for (const auto* side : {&p.left_on, &p.right_on})
      for (const Expr& k : *side) all_columns = all_columns && expr_is_column_only(k);
    // Coalescing merges a pair of key columns into one, which has no meaning for a computed key
    // such as `a + 1`. One such key on either side turns it off for the whole join; the warning
    // appears only if the caller had asked for coalescing explicitly.
    if (!all_columns) {
      auto unique = make_join_options_unique(options);
      if (unique->args.coalesce == ops::KeyMergeRule::CoalesceColumns)
        emit_warning("coalescing join requested but not all join keys are column references, turning off key "
                     "coalescing",
                     WarningKind::UserWarning);
      unique->args.coalesce = ops::KeyMergeRule::KeepColumns;
    }
    // Read again through `options`, since `make_join_options_unique` was handed that pointer and
    // `args0` was bound before the call.
    const ops::JoinArgs& args = options->args;
    if (args.validation != ops::JoinValidation::AnyToAny && args.how == ops::JoinKind::Right)
      return EngineError::compute("{} validation on a {} join is not supported",
                                  ops::join_validation_text(args.validation), ops::join_kind_text(args.how));
    // The loops below index `right_on` by positions in `left_on`, so equal lengths are a
    // precondition for all of them.
    if (p.left_on.size() != p.right_on.size())
      return EngineError::invalid_operation(
          "the number of columns given as join key (left: {}, right:{}) should be equal", p.left_on.size(),
          p.right_on.size());
  }
  VEXIL_ASSIGN_OR_RETURN(std::vector<ExprIR> left_on,
                         lower_expr_list_unaliased(std::move(p.left_on), ctx.expr_arena));
  VEXIL_ASSIGN_OR_RETURN(std::vector<ExprIR> right_on,
                         lower_expr_list_unaliased(std::move(p.right_on), ctx.expr_arena));
  {
    // The repeated unit is the pair, not the single name. Keys (a, x) and (a, y) are accepted,
    // while (a, x) given twice fails on the second insertion. The names are compared after
    // lowering, when each key has its output name.
    absl::flat_hash_set<std::pair<NameStr, NameStr>> pairs;
    for (size_t i = 0; i < left_on.size(); ++i) {
      if (!pairs.emplace(left_on[i].output_name(), right_on[i].output_name()).second)
        return EngineError::invalid_operation("joining with repeated key names; already joined on {} and {}",
                                              left_on[i].output_name().view(), right_on[i].output_name().view());
    }
  }
  push_scratch_expr_irs(ctx.optimizer, left_on, ctx.expr_arena);
  // The optimiser call takes a single plan node as its context. The left keys are therefore queued
  // and processed against `left` before the right keys are queued for `right`. The Join itself is
  // later added without `run_conversion`, as its keys have been through this step already.
  if (Status st = optimize_scratch_exprs(ctx.optimizer, ctx.expr_arena, ctx.ir_arena, left); !st)
    return std::move(st).error().add_context("'join' failed");
  push_scratch_expr_irs(ctx.optimizer, right_on, ctx.expr_arena);
  if (Status st = optimize_scratch_exprs(ctx.optimizer, ctx.expr_arena, ctx.ir_arena, right); !st)
    return std::move(st).error().add_context("'join' failed");

  // One counter serves both sides, so temporary names never collide across the join: two scalar
  // keys on the left take 0 and 1, and the first one on the right takes 2.
  size_t counter = 0;
  VEXIL_TRY(materialize_scalar_keys(left_on, left, counter, ctx));
  VEXIL_TRY(materialize_scalar_keys(right_on, right, counter, ctx));
  const bool has_temp_keys = counter > 0;
  // Read only now because either side may have become an HStack, and rewritten keys can be typed
  // only against a schema that has their temporary columns.
  VEXIL_ASSIGN_OR_RETURN(SchemaRef left_schema, input_schema(left, ctx));
  VEXIL_ASSIGN_OR_RETURN(SchemaRef right_schema, input_schema(right, ctx));

  const bool coalesced_full =
      options->args.how == ops::JoinKind::Full && options->args.coalesce == ops::KeyMergeRule::CoalesceColumns;
  std::vector<ExprIR> left_casts, right_casts;
  // Compares each key pair by type. If a common numeric type exists, both keys are cast to it; if
  // there is none, equal types pass unchanged and different types are an error.
  for (size_t i = 0; i < left_on.size(); ++i) {
    VEXIL_ASSIGN_OR_RETURN(DataType lt, left_on[i].dtype(*left_schema, FieldContext::Default, ctx.expr_arena));
    VEXIL_ASSIGN_OR_RETURN(DataType rt, right_on[i].dtype(*right_schema, FieldContext::Default, ctx.expr_arena));
    std::optional<DataType> common = numeric_upcast_lossless(lt, rt);
    if (common) {
      const Node lc = ctx.expr_arena.add(ExprNode{an::Cast{left_on[i].node(), *common, CastOptions::Strict}});
      const Node rc = ctx.expr_arena.add(ExprNode{an::Cast{right_on[i].node(), *common, CastOptions::Strict}});
      // A coalesced full join needs its keys to remain plain columns. The casts therefore go on
      // copies of the keys, which keep their output names and are applied by an HStack below the
      // join, while `left_on` and `right_on` stay as they are. In other joins the cast is placed
      // directly inside the key.
      if (coalesced_full) {
        if (!ctx.expr_arena.get(left_on[i].node()).get_if<an::Column>() ||
            !ctx.expr_arena.get(right_on[i].node()).get_if<an::Column>())
          return EngineError::schema_mismatch("can only 'coalesce' full join if join keys are column expressions");
        ExprIR l = left_on[i], r = right_on[i];
        l.set_node(lc);
        l.reset_dtype();
        r.set_node(rc);
        r.reset_dtype();
        left_casts.push_back(std::move(l));
        right_casts.push_back(std::move(r));
      } else {
        left_on[i].set_node(lc);
        left_on[i].reset_dtype();
        right_on[i].set_node(rc);
        right_on[i].reset_dtype();
      }
    } else if (lt != rt) {
      return EngineError::schema_mismatch(
          "datatypes of join keys don't match - `{}`: {} on left does not match `{}`: {} on right",
          left_on[i].output_name().view(), lt, right_on[i].output_name().view(), rt);
    }
  }
  // This test has to follow the scalar step: a key such as `sum(a)` is a plain column by now and
  // passes, while an expression that is neither scalar nor elementwise is still caught.
  for (const auto* side : {&left_on, &right_on})
    for (const ExprIR& k : *side)
      if (!tree_is_elementwise(k.node(), ctx.expr_arena))
        return EngineError::invalid_operation("all join key expressions must be elementwise.");
  VEXIL_ASSIGN_OR_RETURN(SchemaRef schema,
                         with_context(join_output_schema(*left_schema, *right_schema, left_on, right_on, *options,
                                                         ctx.expr_arena),
                                      "'join schema resolving'"));
  if (!left_casts.empty())
    left = ctx.ir_arena.add(IR{ir::HStack{left, std::move(left_casts), left_schema, broadcast_options()}});
  if (!right_casts.empty())
    right = ctx.ir_arena.add(IR{ir::HStack{right, std::move(right_casts), right_schema, broadcast_options()}});
  // `schema` is copied into the node, not moved, because the projection below still needs its
  // names.
  const Node join = ctx.ir_arena.add(
      IR{ir::Join{left, right, schema, std::move(left_on), std::move(right_on), std::move(options)}});
  if (!has_temp_keys) return join;
  // Temporary key columns must not reach the user, so a projection on top keeps just the
  // non-internal names. Joins without scalar keys have nothing to hide and return the bare Join
  // node.
  IrNodeBuilder b{ctx.expr_arena, ctx.ir_arena, join};
  VEXIL_ASSIGN_OR_RETURN(IrNodeBuilder projected, push_simple_projection(b, non_internal_column_names(*schema)));
  return projected.root;
}


// ---- Plan functions ----------------------------------------------------------------------------

constexpr ProjectionOptions kFunctionProjection{true, false, true};

// For each Float32 or Float64 column, the expression replacing its NaN values by `value`.
std::vector<Expr> fill_nan_exprs(const Schema& schema, const Expr& value) {
  std::vector<Expr> out;
  for (const auto& [name, dtype] : schema) {
    // Integer, string and other columns cannot hold NaN and are skipped. A schema with `a` as
    // Int64 and `b` as Float64 yields one expression, for `b`.
    if (dtype.tag() != DTag::Float32 && dtype.tag() != DTag::Float64) continue;
    // The alias gives the result its source column's name, so the column is overwritten instead of
    // a new one being added.
    out.push_back(alias(fill_nan(col(name), value), name));
  }
  return out;
}

}  // namespace

// Turns a query function into its plan counterpart, resolving selectors and checking names against
// the input schema. Explode, Stats, FillNan and Drop have no case here and reach the panic, so a
// caller must deal with those kinds itself, as `lower_map_function` does.
Result<PlanFunction> convert_query_function(const QueryFunction& function, const Schema& schema) {
  switch (function.kind()) {
    case QueryFunctionKind::Plan: return *std::get<qf::Plan>(function.v).function;
    case QueryFunctionKind::RowIndex: {
      const auto& f = std::get<qf::RowIndex>(function.v);
      return PlanFunction(pf::RowIndex{f.name, f.offset, {}});
    }
    case QueryFunctionKind::Rename: {
      const auto& f = std::get<qf::Rename>(function.v);
      // The flag is set as soon as one new name already exists in the input. Renaming `a` to `b`
      // sets it for a schema {a, b} but not for {a, c}.
      bool swapping = false;
      for (const NameStr& n : *f.new_names) {
        if (schema.contains(n)) {
          swapping = true;
          break;
        }
      }
      // Without `strict`, names absent from the schema are passed on unchecked in the Rename.
      if (f.strict) VEXIL_TRY(check_names_in_schema(*f.existing, schema, "rename"));
      return PlanFunction(pf::Rename{f.existing, f.new_names, swapping, {}});
    }
    case QueryFunctionKind::Unnest: {
      const auto& f = std::get<qf::Unnest>(function.v);
      VEXIL_ASSIGN_OR_RETURN(NameListRef names, selectors_to_names(f.columns, schema, {}));
      VEXIL_TRY(check_names_in_schema(*names, schema, "explode"));
      return PlanFunction(pf::Unnest{std::move(names)});
    }
    default: panic("impl error");
  }
}

namespace {

// Handles directly the kinds that become a different node or may add none at all; the others go
// through `convert_query_function` and become a MapFunction. The local `function` pointer owns the
// object that the `f` references in the cases point into.
Result<Node> lower_map_function(qp::MapFunction& p, LoweringContext& ctx) {
  VEXIL_ASSERT(p.function != nullptr, "a map-function node carries its function");
  std::shared_ptr<const QueryFunction> function = std::move(p.function);
  VEXIL_ASSIGN_OR_RETURN(Node input, lower_input(std::move(p.input), ctx, function->context_label()));
  VEXIL_ASSIGN_OR_RETURN(SchemaRef schema, input_schema(input, ctx));
  switch (function->kind()) {
    case QueryFunctionKind::Explode: {
      const auto& f = std::get<qf::Explode>(function->v);
      VEXIL_ASSIGN_OR_RETURN(NameListRef names, selectors_to_names(f.columns, *schema, {}));
      VEXIL_TRY(check_names_in_schema(*names, *schema, "explode"));
      // An empty selection is judged after selectors are resolved, so a selector that matches
      // nothing counts as empty too. If that is allowed, the input's own node is returned and the
      // arena gains nothing.
      if (names->empty()) {
        if (f.allow_empty) return input;
        return EngineError::invalid_operation("no columns provided in explode");
      }
      auto fn = std::make_shared<const PlanFunction>(pf::Explode{std::move(names), {}});
      return ctx.ir_arena.add(IR{ir::MapFunction{input, std::move(fn)}});
    }
    // Statistics are rewritten as an ordinary selection over the input. As in `lower_select`, the
    // output schema is computed before the expressions are consumed by lowering.
    case QueryFunctionKind::Stats: {
      std::vector<Expr> exprs = stats_exprs(std::get<qf::Stats>(function->v).statistic, *schema);
      VEXIL_ASSIGN_OR_RETURN(Schema out, expressions_to_schema(exprs, *schema, FieldContext::Default));
      VEXIL_ASSIGN_OR_RETURN(std::vector<ExprIR> irs, lower_expr_list(std::move(exprs), ctx.expr_arena));
      push_scratch_expr_irs(ctx.optimizer, irs, ctx.expr_arena);
      IR node{ir::Select{input, std::move(irs), std::make_shared<const Schema>(std::move(out)), kFunctionProjection}};
      return run_conversion(std::move(node), ctx, "stats");
    }
    case QueryFunctionKind::FillNan: {
      std::vector<Expr> exprs = fill_nan_exprs(*schema, std::get<qf::FillNan>(function->v).value);
      VEXIL_ASSIGN_OR_RETURN(auto resolved,
                             with_context(resolve_with_columns(std::move(exprs), schema, ctx.expr_arena),
                                          "'fill_nan'"));
      auto& [irs, out_schema] = resolved;
      push_scratch_expr_irs(ctx.optimizer, irs, ctx.expr_arena);
      return run_conversion(IR{ir::HStack{input, std::move(irs), std::move(out_schema), kFunctionProjection}}, ctx,
                            "fill_nan");
    }
    case QueryFunctionKind::Drop: {
      const auto& f = std::get<qf::Drop>(function->v);
      VEXIL_ASSIGN_OR_RETURN(NameListRef names, selectors_to_names(f.columns, *schema, {}));
      // The set holds views into the strings owned by `names`, which must stay alive while the set
      // is in use. It also collapses repeated names, so its size is the number of distinct columns
      // to drop.
      absl::flat_hash_set<std::string_view> dropped;
      for (const NameStr& n : *names) dropped.insert(n.view());
      if (f.strict) {
        for (std::string_view n : dropped)
          if (!schema->contains(n)) return EngineError::column_not_found("{} not found", debug_str(n));
      }
      // The comparison prevents unsigned wrap-around. A non-strict drop of three unknown names
      // from a two-column schema would otherwise compute 2 - 3 as a huge `size_t`; here it gives
      // 0.
      Schema remaining(schema->len() > dropped.size() ? schema->len() - dropped.size() : 0);
      for (const auto& [name, dtype] : *schema)
        if (!dropped.contains(name.view())) remaining.insert(name, dtype);
      // When every column is dropped, the input is swapped in place for an empty frame scan, and
      // the memo is cleared for the same reason as in `lower_select`.
      if (remaining.empty()) {
        (void)ctx.ir_arena.replace(input, empty_frame_scan());
        ctx.optimizer.schema_memo.clear();
      }
      return ctx.ir_arena.add(IR{ir::SimpleProjection{input, std::make_shared<const Schema>(std::move(remaining))}});
    }
    default: {
      VEXIL_ASSIGN_OR_RETURN(PlanFunction converted, convert_query_function(*function, *schema));
      auto fn = std::make_shared<const PlanFunction>(std::move(converted));
      return ctx.ir_arena.add(IR{ir::MapFunction{input, std::move(fn)}});
    }
  }
}

// ---- Concatenations and extra contexts ---------------------------------------------------------

Result<std::vector<Node>> lower_input_list(std::vector<QueryPlan>& plans, LoweringContext& ctx, const char* label) {
  std::vector<Node> out;
  out.reserve(plans.size());
  for (QueryPlan& p : plans) {
    VEXIL_ASSIGN_OR_RETURN(Node n, with_context(lower_plan(std::move(p), ctx), label));
    out.push_back(n);
  }
  return out;
}

// Diagonal alignment runs first, then supertype casting, and the schema comparison last, so it
// judges the inputs in their adjusted form.
Result<Node> lower_union(qp::Union& p, LoweringContext& ctx) {
  VEXIL_ASSIGN_OR_RETURN(std::vector<Node> inputs, lower_input_list(p.inputs, ctx, "'vertical concat'"));
  const UnionArgs& args = p.args;
  if (args.diagonal) {
    VEXIL_ASSIGN_OR_RETURN(inputs, align_diagonal_inputs(std::move(inputs), ctx.ir_arena, ctx.expr_arena));
    // The helper is given the arenas but not the optimiser, so it cannot keep the schema memo up
    // to date itself. The same holds for the supertype step below.
    ctx.optimizer.schema_memo.clear();
  }
  if (inputs.empty()) return EngineError::invalid_operation("expected at least one input in 'union'/'concat'");
  if (args.to_supertypes) {
    VEXIL_TRY(with_context(union_to_supertypes(inputs, ctx.ir_arena, ctx.expr_arena), "'vertical concat'"));
    ctx.optimizer.schema_memo.clear();
  }
  VEXIL_ASSIGN_OR_RETURN(SchemaRef first, input_schema(inputs[0], ctx));
  // Comparing each input with the first is enough to show that all of them agree. A single input
  // skips the loop and still produces a Union.
  for (size_t i = 1; i < inputs.size(); ++i) {
    VEXIL_ASSIGN_OR_RETURN(SchemaRef other, input_schema(inputs[i], ctx));
    if (!schema_types_match(*other, *first))
      return EngineError::invalid_operation("'union'/'concat' inputs should all have the same schema,got\n{} and \n{}",
                                            first->debug(), other->debug());
  }
  UnionOptions options;
  options.parallel = args.parallel;
  options.rechunk = args.rechunk;
  options.from_partitioned_ds = args.from_partitioned_ds;
  options.maintain_order = args.maintain_order;
  return ctx.ir_arena.add(IR{ir::Union{std::move(inputs), options}});
}

Result<Node> lower_hconcat(qp::HConcat& p, LoweringContext& ctx) {
  VEXIL_ASSIGN_OR_RETURN(std::vector<Node> inputs, lower_input_list(p.inputs, ctx, "'horizontal concat'"));
  VEXIL_ASSIGN_OR_RETURN(SchemaRef schema, hconcat_schema(inputs, ctx.ir_arena));
  return ctx.ir_arena.add(IR{ir::HConcat{std::move(inputs), std::move(schema), p.options}});
}

// Builds a schema in which the input's columns come first and each context adds only names not yet
// present. An input {a} with a context {a, b} gives {a, b}, with `a` keeping the input's type;
// between two contexts the earlier one wins.
Result<Node> lower_ext_context(qp::ExtContext& p, LoweringContext& ctx) {
  VEXIL_ASSIGN_OR_RETURN(Node input, lower_input(std::move(p.input), ctx, "'with_context'"));
  VEXIL_ASSIGN_OR_RETURN(std::vector<Node> contexts, lower_input_list(p.contexts, ctx, "'with_context'"));
  VEXIL_ASSIGN_OR_RETURN(SchemaRef input_s, input_schema(input, ctx));
  Schema schema = *input_s;
  for (Node c : contexts) {
    VEXIL_ASSIGN_OR_RETURN(SchemaRef cs, input_schema(c, ctx));
    for (const auto& [name, dtype] : *cs)
      if (!schema.contains(name)) schema.insert(name, dtype);
  }
  return ctx.ir_arena.add(IR{ir::ExtContext{input, std::move(contexts), std::make_shared<const Schema>(std::move(schema))}});
}

// Dispatches on the plan kind. Most cases lower their inputs through `lower_plan` again before
// adding their own node, so inputs precede their parents in the arena.
Result<Node> lower_body(QueryPlan plan, LoweringContext& ctx) {
  switch (plan.kind()) {
    case PlanKind::Filter: return lower_filter(std::get<qp::Filter>(plan.v), ctx);
    case PlanKind::Cache: {
      auto& p = std::get<qp::Cache>(plan.v);
      VEXIL_ASSIGN_OR_RETURN(Node input, lower_input(std::move(p.input), ctx, "'cache'"));
      return ctx.ir_arena.add(IR{ir::Cache{input, p.id, 4294967295u}});
    }
    case PlanKind::Scan: return lower_scan(std::get<qp::Scan>(plan.v), ctx);
    case PlanKind::DataFrameScan: {
      auto& p = std::get<qp::DataFrameScan>(plan.v);
      return ctx.ir_arena.add(IR{ir::DataFrameScan{std::move(p.df), std::move(p.schema), nullptr}});
    }
    case PlanKind::Select: return lower_select(std::get<qp::Select>(plan.v), ctx);
    case PlanKind::GroupBy: return lower_group_by(std::get<qp::GroupBy>(plan.v), ctx);
    case PlanKind::Join: return lower_join(std::get<qp::Join>(plan.v), ctx);
    case PlanKind::HStack: return lower_hstack(std::get<qp::HStack>(plan.v), ctx);
    case PlanKind::Distinct: return lower_distinct(std::get<qp::Distinct>(plan.v), ctx);
    case PlanKind::Sort: return lower_sort(std::get<qp::Sort>(plan.v), ctx);
    case PlanKind::Slice: {
      auto& p = std::get<qp::Slice>(plan.v);
      VEXIL_ASSIGN_OR_RETURN(Node input, lower_input(std::move(p.input), ctx, "'slice'"));
      return ctx.ir_arena.add(IR{ir::Slice{input, p.offset, p.len}});
    }
    case PlanKind::MapFunction: return lower_map_function(std::get<qp::MapFunction>(plan.v), ctx);
    case PlanKind::Union: return lower_union(std::get<qp::Union>(plan.v), ctx);
    case PlanKind::HConcat: return lower_hconcat(std::get<qp::HConcat>(plan.v), ctx);
    case PlanKind::ExtContext: return lower_ext_context(std::get<qp::ExtContext>(plan.v), ctx);
    case PlanKind::Sink: {
      auto& p = std::get<qp::Sink>(plan.v);
      VEXIL_ASSIGN_OR_RETURN(Node input, lower_input(std::move(p.input), ctx, "'sink'"));
      return ctx.ir_arena.add(IR{ir::Sink{input, std::move(p.payload)}});
    }
    case PlanKind::Lowered: {
      // A node index has meaning only in the arena that issued it, hence the version comparison.
      // The insertion comes last in the condition, so a version is marked as used only when the
      // node really is reused. Lowering the plan anew at a second meeting gives that parent its
      // own nodes, so an in-place replacement under one parent does not alter the other.
      auto& p = std::get<qp::Lowered>(plan.v);
      // A carrier reuses its node once per arena; later meetings lower its plan again.
      if (p.node && p.version == ctx.ir_arena.version() &&
          ctx.optimizer.used_arena_versions.insert(p.version).second)
        return *p.node;
      return lower_plan(take_or_clone(std::move(p.plan)), ctx);
    }
  }
  VEXIL_UNREACHABLE();
}

}  // namespace

// Adds the node first and then optimises the queued expressions with that node as context, so
// callers must push a node's expressions before calling this. On failure the node is not removed
// from the arena, where `lower_query_plan` can still find it for its report.
Result<Node> run_conversion(IR node, LoweringContext& ctx, std::string_view op) {
  Node n = ctx.ir_arena.add(std::move(node));
  Status st = optimize_scratch_exprs(ctx.optimizer, ctx.expr_arena, ctx.ir_arena, n);
  if (!st) return std::move(st).error().add_context(fmt::format("'{}' failed", op));
  return n;
}

// Every level of plan recursion passes through this guard, which is what lets very deep plans be
// lowered. New recursive cases should call this function rather than `lower_body`.
Result<Node> lower_plan(QueryPlan plan, LoweringContext& ctx) {
  return stack_guard([&]() -> Result<Node> { return lower_body(std::move(plan), ctx); });
}

Result<Node> lower_query_plan(QueryPlan plan, NodeArena<ExprNode>& expr_arena,
                              NodeArena<IR>& ir_arena, uint32_t& flags) {
  LoweringOptimizer opt = lowering_optimizer_from_flags(flags);
  LoweringContext ctx{opt, expr_arena, ir_arena, flags};
  Result<Node> root = lower_plan(std::move(plan), ctx);
  // An error with an empty arena is returned as it is: there is no node to show, and `irs.len() -
  // 1` below would wrap around.
  if (root || ir_arena.is_empty()) return root;
  EngineError err = std::move(root).error();
  // The label is copied out before `err` is moved into the report. It is the message of the
  // context error, or a fixed text when no context was attached.
  std::string label = err.kind() == ErrorKind::Context ? std::string(err.message()) : "THIS_NODE";
  // On this path both arenas are moved out and the caller is left with empty ones, so Nodes
  // obtained from them earlier must not be used afterwards.
  NodeArena<IR> irs = std::exchange(ir_arena, NodeArena<IR>());
  NodeArena<ExprNode> exprs = std::exchange(expr_arena, NodeArena<ExprNode>());
  // Picks the most recently added node as the root of the plan shown in the report; with four
  // nodes in the arena that is index 3.
  const Node last{irs.len() - 1};
  return failure_report(std::move(err), label, PlanRef{last, irs, exprs});
}

}  // namespace vexil::plan
