/// The physical planner: per IR kind, the executor kind, its record and its precomputed strategy flags.
#include "vexil-mem-engine/planner/lp.h"

#include <string>
#include <vector>

#include "vexil-core/chunked_array/logical/categorical/string_cache.h"
#include "vexil-error/env.h"
#include "vexil-error/macros.h"
#include "vexil-error/panic.h"
#include "vexil-expr/planner/expr_planner.h"
#include "vexil-plan/dsl/frame_udf.h"
#include "vexil-plan/plans/aexpr/expr_inputs.h"
#include "vexil-plan/plans/aexpr/properties.h"
#include "vexil-plan/plans/ir/inputs.h"
#include "vexil-mem-engine/executors/concat.h"
#include "vexil-mem-engine/executors/filter.h"
#include "vexil-mem-engine/executors/group_by.h"
#include "vexil-mem-engine/executors/join.h"
#include "vexil-mem-engine/executors/map_function.h"
#include "vexil-mem-engine/executors/projection.h"
#include "vexil-mem-engine/executors/rows.h"
#include "vexil-mem-engine/executors/scan/anonymous.h"
#include "vexil-mem-engine/executors/with_columns.h"
#include "vexil-mem-engine/executors/scan/csv.h"
#include "vexil-mem-engine/executors/scan/multi_file.h"
#include "vexil-mem-engine/executors/scan/parquet.h"
#include "vexil-mem-engine/executors/sort.h"
#include "vexil-utils/stack_guard.h"
#include "vexil-utils/worker_pool.h"

namespace vexil::mem {

namespace {

using plan::ExprNode;
using plan::ExprNodeKind;
using plan::IR;
using plan::IRKind;
using plan::Node;
using plan::NodeArena;

// Turns an IR plan into a tree of executors, from the root down. build_exec_tree makes a Planner
// over both arenas; its plan method recurses through plan_here, which takes each node out of the
// IR arena, lowers its expressions and moves its fields into an executor. Since planning an input
// uses up its nodes, anything derived from that input's IR (its schema, scan paths or partitioned
// unions) must be read before the input is planned. The small helpers settle flags such as whether
// rows may be evaluated in separate parts.
bool tree_elementwise(Node root, const NodeArena<ExprNode>& arena) {
  return plan::elementwise_without_categorical_cast(root, arena);
}

// One expression that is not elementwise rules out row splitting for the whole list; an empty list
// counts as elementwise.
bool all_elementwise(std::span<const plan::ExprIR> exprs, const NodeArena<ExprNode>& arena) {
  for (const plan::ExprIR& e : exprs)
    if (!tree_elementwise(e.node(), arena)) return false;
  return true;
}

// True when a column is Categorical or Enum, under any depth of List nesting.
bool has_categorical_column(const Schema& schema) {
  for (const auto& entry : schema) {
    const DataType* t = &entry.second;
    while (t->is(DTag::List)) t = &t->inner();
    if (t->is_categorical_kind()) return true;
  }
  return false;
}

// Holds references only, so the arenas and the state must outlive it. The IR arena is mutable
// because planning takes nodes out of it, while the expression arena is only read, so an
// expression can be walked again after it has been lowered.
class Planner {
 public:
  Planner(NodeArena<IR>& plans, const NodeArena<ExprNode>& exprs, const PlannerState& state)
      : plans_(plans), exprs_(exprs), state_(state) {}

  /// Plans one node; every level runs under the stack guard, so deep plans never exhaust the stack.
  Result<ExecNodePtr> plan(Node node) {
    return stack_guard([&]() -> Result<ExecNodePtr> { return plan_here(node); });
  }

 private:
  // Callers take a new state for each group of expressions because has_windows is read back from
  // it afterwards: with a shared state, a window in one node would set the flag for another.
  expr::ExprPlanState fresh_state(bool allow_threading) const {
    return expr::ExprPlanState::with_limit(state_.max_expr_depth, allow_threading);
  }

  Result<ExecNodePtr> plan_here(Node node) {
    // From here on `ir` owns the node, which is what lets the cases move its fields out. Its
    // inputs are still in the arena until plan reaches them.
    IR ir = plans_.take(node);
    switch (ir.kind()) {
      case IRKind::Scan: return plan_scan(std::get<plan::ir::Scan>(std::move(ir.v)));
      case IRKind::SimpleProjection: {
        auto& p = std::get<plan::ir::SimpleProjection>(ir.v);
        VEXIL_ASSIGN_OR_RETURN(ExecNodePtr input, plan(p.input));
        return ExecNodePtr(std::make_unique<SimpleProjectionExecNode>(std::move(input), std::move(p.columns)));
      }
      case IRKind::Select: return plan_select(std::get<plan::ir::Select>(std::move(ir.v)));
      case IRKind::Sort: return plan_sort(std::get<plan::ir::Sort>(std::move(ir.v)));
      case IRKind::Filter: return plan_filter(std::get<plan::ir::Filter>(std::move(ir.v)));
      case IRKind::MapFunction: {
        auto& m = std::get<plan::ir::MapFunction>(ir.v);
        VEXIL_ASSIGN_OR_RETURN(ExecNodePtr input, plan(m.input));
        return ExecNodePtr(std::make_unique<MapFunctionExecNode>(std::move(m.function), std::move(input)));
      }
      case IRKind::DataFrameScan: {
        auto& d = std::get<plan::ir::DataFrameScan>(ir.v);
        // Without an output schema the projection stays nullopt, which differs from a schema with
        // no columns: that one gives a present but empty list.
        std::optional<std::vector<NameStr>> projection;
        if (d.output_schema) {
          projection.emplace();
          for (const auto& [name, dtype] : *d.output_schema) projection->push_back(name);
        }
        return ExecNodePtr(std::make_unique<DataFrameScanExecNode>(std::move(d.df), std::move(projection)));
      }
      case IRKind::GroupBy: return plan_group_by(std::get<plan::ir::GroupBy>(std::move(ir.v)));
      case IRKind::HStack: return plan_hstack(std::get<plan::ir::HStack>(std::move(ir.v)));
      case IRKind::Slice: {
        auto& p = std::get<plan::ir::Slice>(ir.v);
        VEXIL_ASSIGN_OR_RETURN(ExecNodePtr input, plan(p.input));
        return ExecNodePtr(std::make_unique<SliceExecNode>(std::move(input), p.offset, p.len));
      }
      case IRKind::Cache: {
        auto& p = std::get<plan::ir::Cache>(ir.v);
        VEXIL_ASSIGN_OR_RETURN(ExecNodePtr input, plan(p.input));
        return ExecNodePtr(std::make_unique<CacheExecNode>(std::move(input), p.id, p.cache_hits));
      }
      case IRKind::Distinct: {
        auto& p = std::get<plan::ir::Distinct>(ir.v);
        VEXIL_ASSIGN_OR_RETURN(ExecNodePtr input, plan(p.input));
        return ExecNodePtr(std::make_unique<DistinctExecNode>(std::move(input), std::move(p.options)));
      }
      case IRKind::Union: {
        auto& p = std::get<plan::ir::Union>(ir.v);
        VEXIL_ASSIGN_OR_RETURN(std::vector<ExecNodePtr> inputs, plan_all(p.inputs));
        return ExecNodePtr(std::make_unique<UnionExecNode>(std::move(inputs), std::move(p.options)));
      }
      case IRKind::HConcat: {
        auto& p = std::get<plan::ir::HConcat>(ir.v);
        VEXIL_ASSIGN_OR_RETURN(std::vector<ExecNodePtr> inputs, plan_all(p.inputs));
        return ExecNodePtr(std::make_unique<HConcatExecNode>(std::move(inputs), p.options));
      }
      case IRKind::ExtContext: {
        auto& p = std::get<plan::ir::ExtContext>(ir.v);
        VEXIL_ASSIGN_OR_RETURN(ExecNodePtr input, plan(p.input));
        VEXIL_ASSIGN_OR_RETURN(std::vector<ExecNodePtr> contexts, plan_all(p.contexts));
        return ExecNodePtr(std::make_unique<ExtContextExecNode>(std::move(input), std::move(contexts)));
      }
      case IRKind::Join: return plan_join(std::get<plan::ir::Join>(std::move(ir.v)));
      case IRKind::Sink: {
        const auto& s = std::get<plan::ir::Sink>(ir.v);
        // Both sink forms end in an error here. Memory is tested first because the code below
        // reads the payload as a file target.
        if (s.payload.is_memory()) {
          return EngineError::invalid_operation("memory sink not supported in the standard engine");
        }
        const auto& file = std::get<plan::SinkTarget::File>(s.payload.v);
        // The file type is told by its position in the variant, so Parquet has to remain the first
        // alternative for the message to be right.
        const std::string kind = file.file_type.index() == 0 ? "Parquet" : "Csv";
        return EngineError::invalid_operation(
            "sink_{} not yet supported in standard engine. Use 'collect().write_{}()'", kind, kind);
      }
      // Only Invalid leaves the switch and reaches the panic. There is no default label, so a
      // compiler that checks enum switches can point out a new kind without a case.
      case IRKind::Invalid: break;
    }
    vexil::panic("internal error: entered unreachable code");
  }

  // Keeps the order of `nodes` and stops at the first input that fails to plan; the inputs before
  // it have already been taken from the arena by then.
  Result<std::vector<ExecNodePtr>> plan_all(const std::vector<Node>& nodes) {
    std::vector<ExecNodePtr> out;
    out.reserve(nodes.size());
    for (Node n : nodes) {
      VEXIL_ASSIGN_OR_RETURN(ExecNodePtr e, plan(n));
      out.push_back(std::move(e));
    }
    return out;
  }

  Result<ExecNodePtr> plan_hstack(plan::ir::HStack h) {
    // The schema is derived from the input's nodes, so it has to be read before the next line
    // plans that input and takes them.
    VEXIL_ASSIGN_OR_RETURN(SchemaRef input_schema, plan::ir_output_schema(h.input, plans_));
    VEXIL_ASSIGN_OR_RETURN(ExecNodePtr input, plan(h.input));
    // Threading inside expressions is allowed only when there are more threads than expressions.
    // With 8 threads, 3 expressions get it (8 > 3) and 8 expressions do not (8 > 8 is false).
    expr::ExprPlanState st = fresh_state(thread_count() > h.exprs.size());
    VEXIL_ASSIGN_OR_RETURN(std::vector<EvalExprRef> exprs,
                           expr::build_eval_exprs(h.exprs, expr::PlanContext::Default, exprs_, input_schema, st));
    // Lets WithColumnsExecNode work chunk by chunk, which is right only if each output row depends
    // on its own input row: a sum would give one value per chunk instead of one per frame.
    // Broadcasting is required too, because the chunk path adds its columns the way the
    // broadcasting path does.
    const bool parallel_by_rows = h.options.should_broadcast && mem::all_elementwise(h.exprs, exprs_);
    return ExecNodePtr(std::make_unique<WithColumnsExecNode>(std::move(input), std::move(exprs), std::move(h.schema),
                                                             st.has_windows, h.options, parallel_by_rows));
  }

  // Lowers the predicate first, then picks the executor: the multi-file one if it applies,
  // otherwise the one for CSV or Parquet, and the anonymous scan for what remains.
  Result<ExecNodePtr> plan_scan(plan::ir::Scan scan) {
    EvalExprRef predicate;
    if (scan.predicate) {
      // The predicate's columns are resolved against what the scan puts out; the file's full
      // schema serves only when no output schema is set.
      const SchemaRef& schema = scan.output_schema ? scan.output_schema : scan.file_info.schema;
      expr::ExprPlanState st = fresh_state(true);
      VEXIL_ASSIGN_OR_RETURN(predicate, expr::build_eval_expr(*scan.predicate, expr::PlanContext::Default,
                                                              exprs_, schema, st));
    }
    const bool anonymous = std::holds_alternative<plan::ScanKind::Anonymous>(scan.scan_type.v);
    // Takes two or more sources, a scan that is not anonymous and the environment switch together.
    // A single file goes to its format's own executor even with the switch on.
    if (scan.sources.len() >= 2 && !anonymous && env_is_one("VEXIL_NEW_MULTIFILE")) {
      return ExecNodePtr(std::make_unique<MultiFileScanExecNode>(std::move(scan.sources), std::move(scan.file_info),
                                                                 std::move(scan.hive_parts), std::move(predicate),
                                                                 std::move(scan.file_options),
                                                                 std::move(scan.scan_type)));
    }
    if (auto* csv = std::get_if<plan::ScanKind::Csv>(&scan.scan_type.v)) {
      return ExecNodePtr(std::make_unique<CsvScanExecNode>(std::move(scan.sources), std::move(scan.file_info),
                                                           std::move(csv->options), std::move(predicate),
                                                           std::move(scan.file_options)));
    }
    if (auto* pq = std::get_if<plan::ScanKind::Parquet>(&scan.scan_type.v)) {
      return ExecNodePtr(std::make_unique<ParquetScanExecNode>(
          std::move(scan.sources), std::move(scan.file_info), std::move(scan.hive_parts), std::move(predicate),
          std::move(pq->options), std::move(scan.file_options), std::move(pq->metadata)));
    }
    // CSV and Parquet have returned above, so std::get relies on Anonymous being the only kind
    // left.
    auto& anon = std::get<plan::ScanKind::Anonymous>(scan.scan_type.v);
    // The planning state that saw the predicate's windows ended with the block above, so the tree
    // is searched here instead. A scan without a predicate gives false.
    const bool window_in_predicate = scan.predicate && has_window(scan.predicate->node());
    return ExecNodePtr(std::make_unique<AnonymousScanExecNode>(std::move(anon.function), std::move(scan.file_options),
                                                               scan.file_info.schema, std::move(predicate),
                                                               std::move(scan.output_schema), window_in_predicate));
  }

  // True when the expression tree holds a window.
  bool has_window(Node root) const {
    // An explicit stack replaces recursion, so a deeply nested expression uses heap rather than
    // call stack. The order of the visits does not matter for a yes or no answer.
    std::vector<Node> stack{root};
    while (!stack.empty()) {
      const ExprNode& e = exprs_.get(stack.back());
      stack.pop_back();
      if (e.kind() == ExprNodeKind::Window) return true;
      plan::NodeStack inputs;
      plan::expr_node_push_inputs(e, inputs);
      for (Node n : inputs) stack.push_back(n);
    }
    return false;
  }

  Result<ExecNodePtr> plan_select(plan::ir::Select select) {
    // Read ahead of plan(select.input), which takes the nodes that the schema comes from.
    VEXIL_ASSIGN_OR_RETURN(SchemaRef input_schema, plan::ir_output_schema(select.input, plans_));
    VEXIL_ASSIGN_OR_RETURN(ExecNodePtr input, plan(select.input));
    expr::ExprPlanState st = fresh_state(thread_count() > select.expr.size());
    VEXIL_ASSIGN_OR_RETURN(std::vector<EvalExprRef> exprs,
                           expr::build_eval_exprs(select.expr, expr::PlanContext::Default, exprs_, input_schema, st));
    // Literals take no length from the input, so a selection of nothing else must not be split:
    // evaluated once per chunk, a lone literal over three chunks could come out as three rows
    // instead of one. An empty selection leaves this false as well.
    bool any_not_literal = false;
    for (const EvalExprRef& e : exprs) any_not_literal |= !e->is_literal_value();
    const bool parallel_by_rows =
        select.options.should_broadcast && mem::all_elementwise(select.expr, exprs_) && any_not_literal;
    return ExecNodePtr(std::make_unique<SelectExecNode>(std::move(input), std::move(exprs), st.has_windows,
                                                        select.options, parallel_by_rows));
  }

  Result<ExecNodePtr> plan_sort(plan::ir::Sort sort) {
    // The keys are planned before the input, so a key that cannot be planned is the error reported.
    VEXIL_ASSIGN_OR_RETURN(SchemaRef input_schema, plan::ir_output_schema(sort.input, plans_));
    expr::ExprPlanState st = fresh_state(true);
    VEXIL_ASSIGN_OR_RETURN(std::vector<EvalExprRef> keys, expr::build_eval_exprs(sort.by_column, expr::PlanContext::Default,
                                                                                 exprs_, input_schema, st));
    VEXIL_ASSIGN_OR_RETURN(ExecNodePtr input, plan(sort.input));
    return ExecNodePtr(std::make_unique<SortExecNode>(std::move(input), std::move(keys), sort.slice,
                                                      std::move(sort.sort_options)));
  }

  Result<ExecNodePtr> plan_filter(plan::ir::Filter filter) {
    // Says whether the filter may evaluate its predicate on separate row parts. For a categorical
    // input the answer also depends on the string cache as it is at planning time; switching the
    // cache later does not change an executor already built.
    bool elementwise = tree_elementwise(filter.predicate.node(), exprs_);
    VEXIL_ASSIGN_OR_RETURN(SchemaRef input_schema, plan::ir_output_schema(filter.input, plans_));
    // Row parts of a categorical column only agree on their codes under the global string cache.
    if (elementwise && has_categorical_column(*input_schema)) elementwise = string_cache_enabled();
    VEXIL_ASSIGN_OR_RETURN(ExecNodePtr input, plan(filter.input));
    expr::ExprPlanState st = fresh_state(true);
    VEXIL_ASSIGN_OR_RETURN(EvalExprRef predicate, expr::build_eval_expr(filter.predicate, expr::PlanContext::Default,
                                                                        exprs_, input_schema, st));
    return ExecNodePtr(
        std::make_unique<FilterExecNode>(std::move(predicate), std::move(input), st.has_windows, elementwise));
  }

  // True when the key is one node (a column, a literal other than a range or Series, a length).
  bool single_node_key(const plan::ExprIR& key) const {
    const ExprNode& e = exprs_.get(key.node());
    if (const auto* lit = e.get_if<plan::an::Literal>()) {
      // A range or Series literal has no input nodes, so the test below would accept it although
      // it can stand for many values. It is turned down here first.
      const auto k = lit->value.kind();
      if (k == plan::LitKind::Range || k == plan::LitKind::Series) return false;
    }
    plan::NodeStack inputs;
    plan::expr_node_push_inputs(e, inputs);
    // A node without inputs is a leaf: a plain column passes, while a column plus one has two
    // inputs and fails.
    return inputs.empty();
  }

  // True when some Union under `root` reads a partitioned data source.
  bool reads_partitioned_source(Node root) const {
    // Walks the whole plan below `root`, not just its top node, so a partitioned union under a
    // filter or a projection is found too.
    std::vector<Node> stack{root};
    while (!stack.empty()) {
      const IR& ir = plans_.get(stack.back());
      stack.pop_back();
      if (const auto* u = std::get_if<plan::ir::Union>(&ir.v); u != nullptr && u->options.from_partitioned_ds) {
        return true;
      }
      // An Invalid node has no inputs to follow. This walk and the one in collect_scan_paths
      // therefore have to run before the subtree is planned.
      if (ir.kind() != IRKind::Invalid) plan::copy_inputs(ir, stack);
    }
    return false;
  }

  // Chooses between three routes: the default executor with a per-group function, the partitioned
  // executor, and the default executor with plain aggregations. Keys and aggregations are lowered
  // before the input on each of them, so an error in an expression is reported ahead of one in the
  // input.
  Result<ExecNodePtr> plan_group_by(plan::ir::GroupBy g) {
    VEXIL_ASSIGN_OR_RETURN(SchemaRef input_schema, plan::ir_output_schema(g.input, plans_));
    std::optional<GroupWindow> slice;
    if (g.options && g.options->slice) slice = *g.options->slice;
    expr::ExprPlanState key_state = fresh_state(true);
    VEXIL_ASSIGN_OR_RETURN(std::vector<EvalExprRef> keys,
                           expr::build_eval_exprs(g.keys, expr::PlanContext::Default, exprs_, input_schema, key_state));
    // Aggregations are lowered in the Aggregation context, unlike the keys, which are evaluated as
    // ordinary columns of the input.
    expr::ExprPlanState agg_state = fresh_state(true);
    VEXIL_ASSIGN_OR_RETURN(std::vector<EvalExprRef> aggs, expr::build_eval_exprs(g.aggs, expr::PlanContext::Aggregation,
                                                                                 exprs_, input_schema, agg_state));
    if (g.apply) {
      // A per-group frame function always runs the default hash aggregation over the groups' rows.
      VEXIL_ASSIGN_OR_RETURN(ExecNodePtr input, plan(g.input));
      return ExecNodePtr(std::make_unique<GroupByExecNode>(std::move(input), std::move(keys), std::move(aggs),
                                                           std::shared_ptr<const GroupFunction>(g.apply),
                                                           g.maintain_order, slice));
    }
    // Partitioning takes one or two keys, each a single node, and aggregations that can all be
    // partitioned. Keys [a, b] can qualify; [a, b, c], an empty key list or a computed key such as
    // a + b falls through to the default executor.
    bool partitionable = !g.keys.empty() && g.keys.size() <= 2 && plan::all_partitionable(g.aggs, exprs_);
    for (const plan::ExprIR& k : g.keys) partitionable = partitionable && single_node_key(k);
    if (partitionable) {
      // Has to come before the input is planned, since the search reads the nodes that plan takes
      // away.
      const bool from_partitioned_ds = reads_partitioned_source(g.input);
      VEXIL_ASSIGN_OR_RETURN(ExecNodePtr input, plan(g.input));
      return ExecNodePtr(std::make_unique<PartitionedGroupByExecNode>(std::move(input), std::move(keys),
                                                                      std::move(aggs), g.maintain_order, slice,
                                                                      std::move(g.schema), from_partitioned_ds));
    }
    VEXIL_ASSIGN_OR_RETURN(ExecNodePtr input, plan(g.input));
    // The null function marks a plain aggregation, in contrast to the g.apply route above.
    return ExecNodePtr(std::make_unique<GroupByExecNode>(std::move(input), std::move(keys), std::move(aggs), nullptr,
                                                         g.maintain_order, slice));
  }

  // The file paths read by the path scans under `root`.
  ScanPathSet collect_scan_paths(Node root) const {
    ScanPathSet paths;
    std::vector<Node> stack{root};
    while (!stack.empty()) {
      const IR& ir = plans_.get(stack.back());
      stack.pop_back();
      // Scans over open files or buffers add nothing, as they have no path to compare.
      if (const auto* scan = std::get_if<plan::ir::Scan>(&ir.v); scan != nullptr && scan->sources.is_paths()) {
        for (const std::string& p : *scan->sources.path_list()) paths.insert(std::filesystem::path(p));
      }
      if (ir.kind() != IRKind::Invalid) plan::copy_inputs(ir, stack);
    }
    return paths;
  }

  Result<ExecNodePtr> plan_join(plan::ir::Join j) {
    // force_parallel settles the matter without looking at the inputs. With allow_parallel alone,
    // the sides run in parallel only if they share no scanned path: joining a file with itself
    // puts the same path in both sets and keeps the join sequential. The paths are gathered here
    // because planning the sides takes their scan nodes.
    bool parallel = j.options->force_parallel;
    if (!parallel && j.options->allow_parallel) {
      parallel = !first_common_path(collect_scan_paths(j.input_left), collect_scan_paths(j.input_right));
    }
    // Both schemas are read before either side is planned, so neither lookup meets nodes that have
    // already been taken.
    VEXIL_ASSIGN_OR_RETURN(SchemaRef left_schema, plan::ir_output_schema(j.input_left, plans_));
    VEXIL_ASSIGN_OR_RETURN(SchemaRef right_schema, plan::ir_output_schema(j.input_right, plans_));
    VEXIL_ASSIGN_OR_RETURN(ExecNodePtr left, plan(j.input_left));
    VEXIL_ASSIGN_OR_RETURN(ExecNodePtr right, plan(j.input_right));
    // Each side's keys are resolved against that side's own schema, so both sides may use the same
    // column name.
    expr::ExprPlanState left_state = fresh_state(true);
    VEXIL_ASSIGN_OR_RETURN(std::vector<EvalExprRef> left_on, expr::build_eval_exprs(j.left_on, expr::PlanContext::Default,
                                                                                    exprs_, left_schema, left_state));
    expr::ExprPlanState right_state = fresh_state(true);
    VEXIL_ASSIGN_OR_RETURN(std::vector<EvalExprRef> right_on, expr::build_eval_exprs(
                                                                  j.right_on, expr::PlanContext::Default, exprs_,
                                                                  right_schema, right_state));
    // Stays null unless the join carries cross join options, in which case it holds the compiled
    // filter.
    std::shared_ptr<const ops::JoinTypeOptions> options;
    if (const auto* cross = dynamic_cast<const plan::CrossJoinOptions*>(j.options->options.get())) {
      expr::ExprPlanState st = fresh_state(false);
      // The predicate may name columns of both sides, so it is lowered against the schema of the
      // join's output; neither input schema would hold them all.
      VEXIL_ASSIGN_OR_RETURN(EvalExprRef predicate, expr::build_eval_expr(cross->predicate, expr::PlanContext::Default,
                                                                          exprs_, j.schema, st));
      options = std::make_shared<const CrossJoinFilter>(compile_join_filter(std::move(predicate)));
    }
    return ExecNodePtr(std::make_unique<JoinExecNode>(std::move(left), std::move(right), std::move(left_on),
                                                      std::move(right_on), parallel, j.options->args,
                                                      std::move(options)));
  }

  NodeArena<IR>& plans_;
  const NodeArena<ExprNode>& exprs_;
  const PlannerState& state_;
};

}  // namespace

// Walks the smaller set and looks each path up in the larger one: 2 paths against 1000 take at
// most 2 lookups. An empty set on either side gives nullopt. If several paths are shared, the one
// returned depends on the set's iteration order, which does not matter to plan_join, as it only
// asks whether there is one.
std::optional<std::filesystem::path> first_common_path(const ScanPathSet& left,
                                                       const ScanPathSet& right) {
  const bool left_smaller = left.size() <= right.size();
  const auto& walk = left_smaller ? left : right;
  const auto& other = left_smaller ? right : left;
  for (const auto& p : walk)
    if (other.contains(p)) return p;
  return std::nullopt;
}

// Uses up `plans`: the nodes it reaches are taken out, also when planning fails halfway, so the
// same arena cannot be planned a second time.
Result<ExecNodePtr> build_exec_tree(Node root, NodeArena<IR>& plans, const NodeArena<ExprNode>& exprs,
                                    const PlannerState& state) {
  return Planner(plans, exprs, state).plan(root);
}

Result<ExecNodePtr> build_exec_tree_from_env(Node root, NodeArena<IR>& plans, const NodeArena<ExprNode>& exprs) {
  // The depth limit is read first, so an error in it returns before any plan node has been taken.
  VEXIL_ASSIGN_OR_RETURN(uint16_t depth, expr::read_max_expr_depth());
  // The temporary PlannerState lives until the call returns, which is long enough for the
  // reference that Planner keeps to it.
  return build_exec_tree(root, plans, exprs, PlannerState{depth});
}

}  // namespace vexil::mem
