/// Plan nodes into pipeline sources, operators and sinks; the assembly of one branch.
#include "vexil-pipe/pipeline/convert/convert.h"

#include <algorithm>
#include <string_view>
#include <unordered_set>

#include "vexil-error/macros.h"
#include "vexil-error/panic.h"
#include "vexil-pipe/executors/operators/fast_projection.h"
#include "vexil-pipe/executors/operators/filter.h"
#include "vexil-pipe/executors/operators/function.h"
#include "vexil-pipe/executors/operators/projection.h"
#include "vexil-pipe/executors/sinks/group_by/setup.h"
#include "vexil-pipe/executors/sinks/ordered.h"
#include "vexil-pipe/executors/sinks/output/csv.h"
#include "vexil-pipe/executors/sinks/output/parquet.h"
#include "vexil-pipe/executors/sinks/reproject.h"
#include "vexil-pipe/executors/sinks/slice.h"
#include "vexil-pipe/executors/sinks/sort/sink_multiple.h"
#include "vexil-pipe/executors/sources/csv.h"
#include "vexil-pipe/executors/sources/frame.h"
#include "vexil-pipe/executors/sources/parquet.h"
#include "vexil-pipe/executors/sources/union.h"
#include "vexil-plan/plans/aexpr/expr_inputs.h"
#include "vexil-plan/plans/aexpr/output_names.h"
#include "vexil-plan/plans/functions/plan_function.h"
#include "vexil-plan/plans/optimizer/to_expr.h"

namespace vexil::pipe {

// Turns plan nodes into the running parts of one streaming branch. assemble_pipeline ties the rest
// together: it builds the sources first, which may append filters to the operator list, puts the
// caller's operators behind them, shifts the sink offsets by the number of filters added, and
// makes or forks the sinks. Expressions are planned here against the schema of the rows they will
// see. Planning errors are returned to the caller, while node kinds without a source, operator or
// sink end in a panic that names the kind.
std::string_view ir_kind_name(plan::IRKind kind) {
  // Indexed by the numeric value of the kind, so the order must follow plan::IRKind and a new kind
  // needs its name at the matching place.
  static constexpr std::string_view kNames[] = {
      "Slice", "Filter", "Scan", "DataFrameScan", "SimpleProjection", "Select", "Sort", "Cache", "GroupBy",
      "Join", "HStack", "Distinct", "MapFunction", "Union", "HConcat", "ExtContext", "Sink", "Invalid",
  };
  return kNames[static_cast<size_t>(kind)];
}

// Plans in order and stops at the first error, so entry i of a successful result belongs to
// exprs[i].
Result<std::vector<PipeExprRef>> pipe_exprs_for(std::span<const plan::ExprIR> exprs,
                                                const plan::NodeArena<plan::ExprNode>& arena,
                                                const SchemaRef& schema) {
  std::vector<PipeExprRef> out;
  out.reserve(exprs.size());
  for (const plan::ExprIR& e : exprs) {
    VEXIL_ASSIGN_OR_RETURN(PipeExprRef p, to_pipe_expr(e, arena, schema));
    out.push_back(std::move(p));
  }
  return out;
}

// Maps each sort key to the position in `schema` of the column it reads, since the sort sink is
// set up with positions and not with expressions. Only the first column reference of a key counts.
// For a schema a, b, c the keys c, a give 2, 0; two keys on one column give its position twice.
Result<std::vector<size_t>> sort_key_positions(std::span<const plan::ExprIR> keys,
                                               const plan::NodeArena<plan::ExprNode>& arena,
                                               const Schema& schema) {
  std::vector<size_t> out;
  out.reserve(keys.size());
  for (const plan::ExprIR& key : keys) {
    // The first column reference met depth first, inputs from first to last.
    plan::NodeStack stack{key.node()};
    const plan::an::Column* column = nullptr;
    // Ends at the first column or when the stack runs empty. The latter means a key that reads no
    // column, which the assertion below treats as a broken invariant.
    while (!stack.empty() && column == nullptr) {
      const plan::ExprNode& e = arena.get(stack.back());
      stack.pop_back();
      column = std::get_if<plan::an::Column>(&e.v);
      // The input pushed last is visited next, so the visiting order depends on the order in which
      // expr_node_push_inputs pushes.
      if (column == nullptr) plan::expr_node_push_inputs(e, stack);
    }
    VEXIL_ASSERT(column != nullptr, "called `Option::unwrap()` on a `None` value");
    const std::optional<size_t> at = schema.index_of(column->name.view());
    if (!at) {
      std::string valid = "[";
      size_t i = 0;
      for (const auto& [name, dtype] : schema) {
        if (i++ > 0) valid += ", ";
        valid += fmt::format("\"{}\"", name.view());
      }
      valid += "]";
      return EngineError::column_not_found("unable to find column \"{}\"; valid columns: {}",
                                           column->name.view(), valid);
    }
    out.push_back(*at);
  }
  return out;
}

// Builds the operator for one plan node. Expressions are planned over the output schema of the
// node's input, because that describes the chunks the operator will receive. Kinds not listed
// panic instead of returning an error, so callers must pass only nodes that have a streaming
// operator.
Result<PipeOperatorPtr> operator_for_node(plan::Node node, const plan::NodeArena<plan::IR>& plans,
                                          const plan::NodeArena<plan::ExprNode>& exprs) {
  const plan::IR& ir = plans.get(node);
  switch (ir.kind()) {
    case plan::IRKind::SimpleProjection: {
      const auto& p = std::get<plan::ir::SimpleProjection>(ir.v);
      VEXIL_ASSIGN_OR_RETURN(SchemaRef input_schema, plan::ir_output_schema(p.input, plans));
      auto names = std::make_shared<std::vector<NameStr>>();
      names->reserve(p.columns->len());
      for (const auto& [name, dtype] : *p.columns) names->push_back(name);
      return PipeOperatorPtr(std::make_unique<FastProjectionPipeOp>(std::move(names), std::move(input_schema)));
    }
    case plan::IRKind::Union: return PipeOperatorPtr(std::make_unique<PassPipeOp>("union"));
    case plan::IRKind::Filter: {
      const auto& f = std::get<plan::ir::Filter>(ir.v);
      VEXIL_ASSIGN_OR_RETURN(SchemaRef input_schema, plan::ir_output_schema(f.input, plans));
      VEXIL_ASSIGN_OR_RETURN(PipeExprRef predicate, to_pipe_expr(f.predicate, exprs, input_schema));
      return PipeOperatorPtr(std::make_unique<FilterPipeOp>(std::move(predicate)));
    }
    case plan::IRKind::Select: {
      // Two columns of one name are the projection's own error, whichever engine would run it.
      const auto& select = std::get<plan::ir::Select>(ir.v);
      // Runs before any expression is planned, so a duplicate name is reported ahead of a planning
      // error. insert answers false for a name already in the set, which makes the second
      // occurrence the one reported.
      if (select.options.duplicate_check) {
        std::unordered_set<std::string_view> names;
        for (const plan::ExprIR& e : select.expr) {
          const std::string_view name = e.output_name().view();
          if (!names.insert(name).second) return plan::duplicate_projection_name(name);
        }
      }
      VEXIL_ASSIGN_OR_RETURN(SchemaRef input_schema, plan::ir_output_schema(select.input, plans));
      VEXIL_ASSIGN_OR_RETURN(std::vector<PipeExprRef> list,
                             pipe_exprs_for(select.expr, exprs, input_schema));
      return PipeOperatorPtr(std::make_unique<ProjectionPipeOp>(std::move(list), select.options));
    }
    case plan::IRKind::HStack: {
      const auto& h = std::get<plan::ir::HStack>(ir.v);
      VEXIL_ASSIGN_OR_RETURN(SchemaRef input_schema, plan::ir_output_schema(h.input, plans));
      VEXIL_ASSIGN_OR_RETURN(std::vector<PipeExprRef> list,
                             pipe_exprs_for(h.exprs, exprs, input_schema));
      // The schema is moved only now, as the planning above still needed it.
      return PipeOperatorPtr(
          std::make_unique<HStackPipeOp>(std::move(list), std::move(input_schema), h.options));
    }
    case plan::IRKind::MapFunction: {
      const auto& m = std::get<plan::ir::MapFunction>(ir.v);
      return PipeOperatorPtr(std::make_unique<FunctionPipeOp>(m.function));
    }
    default: panic(fmt::format("operator {} not (yet) supported", ir_kind_name(ir.kind())));
  }
}

namespace {

// The scan a union member reads: the scan itself, or the scan below a rechunk (rechunking the
// chunks of a stream changes nothing).
const plan::IR& union_member_scan(plan::Node n, const plan::NodeArena<plan::IR>& plans) {
  const plan::IR& node = plans.get(n);
  if (const auto* m = node.get_if<plan::ir::MapFunction>()) {
    VEXIL_ASSERT(m->function->kind() == plan::PlanFunctionKind::Rechunk,
                 "a union source reads scans");
    // Looks through a single rechunk; the node below is returned without another check, so it must
    // be a scan itself.
    return plans.get(m->input);
  }
  return node;
}

// The predicate a CSV member filters by, as a query-language expression for comparison; none for
// Parquet members (their readers apply their own) and members without one.
std::optional<plan::Expr> csv_member_predicate(const plan::IR& node,
                                               const plan::NodeArena<plan::ExprNode>& exprs) {
  const auto* scan = node.get_if<plan::ir::Scan>();
  if (scan == nullptr || !scan->predicate ||
      std::holds_alternative<plan::ScanKind::Parquet>(scan->scan_type.v)) {
    return std::nullopt;
  }
  // Comparing the nodes themselves would compare places in the arena, and two equal predicates may
  // sit at different ones.
  return plan::expr_node_to_expr(scan->predicate->node(), exprs);
}

// Pairs a member's source with the filter it needs. With `own_filter` the predicate is stored in
// the member and the source is built with push-down off; otherwise the same predicate would also
// land in `operators` and run on the chunks of the other members. `own_filter` requires `node` to
// be a scan, as std::get throws for another kind.
Result<UnionPipeSource::Member> union_member_source(const plan::IR& node,
                                                    std::vector<PipeOperatorPtr>& operators,
                                                    const plan::NodeArena<plan::ExprNode>& exprs,
                                                    bool apply_pushdown, bool own_filter,
                                                    bool verbose) {
  UnionPipeSource::Member m;
  if (own_filter) {
    const auto& scan = std::get<plan::ir::Scan>(node.v);
    if (scan.predicate) {
      // The filter runs on chunks the scan has already produced, so the scan's output schema comes
      // first and the file's schema serves when none is set.
      const SchemaRef& schema = scan.output_schema ? scan.output_schema : scan.file_info.schema;
      VEXIL_ASSIGN_OR_RETURN(m.predicate, to_pipe_expr(*scan.predicate, exprs, schema));
    }
  }
  VEXIL_ASSIGN_OR_RETURN(
      m.source, source_for_node(node, operators, exprs, apply_pushdown && !own_filter, verbose));
  return m;
}

}  // namespace

// Goes over the inputs twice: the first pass decides whether one filter can serve the whole union,
// the second builds the members accordingly. Two CSV members that both carry x > 1 end up with one
// filter in `operators`; with x > 1 and x > 2 each member keeps its own and `operators` stays as
// it was.
Result<PipeSourcePtr> union_input_sources(std::span<const plan::Node> inputs,
                                          const plan::NodeArena<plan::IR>& plans,
                                          std::vector<PipeOperatorPtr>& operators,
                                          const plan::NodeArena<plan::ExprNode>& exprs,
                                          bool verbose) {
  // One filter after the union serves every member only when all members are CSV scans carrying
  // the same predicate (or none); otherwise each CSV member filters its own chunks, and a Parquet
  // member's readers apply its own predicate.
  auto is_parquet = [](const plan::IR& node) {
    const auto* scan = node.get_if<plan::ir::Scan>();
    return scan != nullptr && std::holds_alternative<plan::ScanKind::Parquet>(scan->scan_type.v);
  };
  bool shared_filter = true;
  // The outer optional tells whether a CSV member was seen yet, the inner one whether that member
  // has a predicate. A first member without a predicate is therefore still compared with the later
  // ones.
  std::optional<std::optional<plan::Expr>> first;
  for (plan::Node n : inputs) {
    const plan::IR& node = union_member_scan(n, plans);
    std::optional<plan::Expr> p = csv_member_predicate(node, exprs);
    if (is_parquet(node)) {
      // In a union of Parquet scans alone this leaves `shared_filter` false and `own_filter` false
      // for each member, so no filter is added outside the readers.
      shared_filter = false;
    } else if (!first) {
      first.emplace(std::move(p));
    } else if (first->has_value() != p.has_value() || (p && !(**first == *p))) {
      // Reached when just one of the two members has a predicate, or when both have one and they
      // differ. Two members without a predicate agree.
      shared_filter = false;
    }
  }
  std::vector<UnionPipeSource::Member> members;
  members.reserve(inputs.size());
  for (size_t i = 0; i < inputs.size(); ++i) {
    const plan::IR& node = union_member_scan(inputs[i], plans);
    const bool own_filter = !shared_filter && !is_parquet(node);
    // Only the first member may push the shared filter. Pushing it for each would run the same
    // filter over all chunks of the union once per member: three equal predicates must give one
    // operator, not three.
    VEXIL_ASSIGN_OR_RETURN(UnionPipeSource::Member m,
                           union_member_source(node, operators, exprs, shared_filter && i == 0,
                                               own_filter, verbose && i == 0));
    members.push_back(std::move(m));
  }
  return PipeSourcePtr(std::make_unique<UnionPipeSource>(std::move(members)));
}

// Makes the source for a file scan or an in-memory frame. `operators` is an output as well: a CSV
// predicate is appended to it when `apply_pushdown` is set, whereas a Parquet predicate goes to
// the reader whatever the flag says. A caller that passes false must see to it that the CSV
// predicate is applied elsewhere.
Result<PipeSourcePtr> source_for_node(const plan::IR& node, std::vector<PipeOperatorPtr>& operators,
                                      const plan::NodeArena<plan::ExprNode>& exprs,
                                      bool apply_pushdown, bool verbose) {
  switch (node.kind()) {
    case plan::IRKind::Scan: {
      const auto& scan = std::get<plan::ir::Scan>(node.v);
      const SchemaRef& predicate_schema =
          scan.output_schema ? scan.output_schema : scan.file_info.schema;
      if (const auto* pq = std::get_if<plan::ScanKind::Parquet>(&scan.scan_type.v)) {
        // Every Parquet source applies its own predicate while reading.
        io::PushedPredicateRef predicate;
        // For a scan without a predicate the reference stays null and is passed on like that.
        if (scan.predicate) {
          VEXIL_ASSIGN_OR_RETURN(PipeExprRef p,
                                 to_pipe_expr(*scan.predicate, exprs, predicate_schema));
          predicate = std::make_shared<ScanPredicate>(std::move(p));
        }
        return ParquetPipeSource::make(scan.sources, pq->options, pq->metadata, scan.file_options,
                                       scan.file_info, scan.hive_parts, verbose,
                                       std::move(predicate));
      }
      const auto* csv = std::get_if<plan::ScanKind::Csv>(&scan.scan_type.v);
      VEXIL_ASSERT(csv != nullptr, "only file scans stream");
      if (scan.predicate && apply_pushdown) {
        VEXIL_ASSIGN_OR_RETURN(PipeExprRef p,
                               to_pipe_expr(*scan.predicate, exprs, predicate_schema));
        operators.push_back(std::make_unique<FilterPipeOp>(std::move(p)));
      }
      // The reader schema may be unset, hold another alternative than a SchemaRef, or hold a null
      // one; the assertion below covers all three cases.
      const auto* schema = scan.file_info.reader_schema ? std::get_if<SchemaRef>(&*scan.file_info.reader_schema)
                                                        : nullptr;
      VEXIL_ASSERT(schema != nullptr && *schema != nullptr, "a CSV scan carries its reader schema");
      return new_csv_pipe_source(scan.sources, *schema, csv->options, scan.file_options, scan.file_info.held_sources,
                                 verbose);
    }
    case plan::IRKind::DataFrameScan: {
      const auto& d = std::get<plan::ir::DataFrameScan>(node.v);
      // Works on a copy, so the projection below leaves the frame held by the plan as it is.
      DataFrame frame = *d.df;
      if (apply_pushdown && d.output_schema) {
        std::vector<NameStr> names;
        names.reserve(d.output_schema->len());
        for (const auto& [name, dtype] : *d.output_schema) names.push_back(name);
        VEXIL_ASSIGN_OR_RETURN(std::vector<Column> columns, frame_select_columns(frame, names));
        // The columns all come from one frame and so have its height, which makes the unchecked
        // constructor sufficient. The projection is done once on the whole frame, and no operator
        // is needed for it.
        frame = frame_new_unchecked(frame.height(), std::move(columns));
      }
      return PipeSourcePtr(std::make_unique<FrameSource>(std::move(frame)));
    }
    default: panic(fmt::format("source {} not (yet) supported", ir_kind_name(node.kind())));
  }
}

// Builds a new sink for a node that ends a pipeline. The schema worked out here is that of the
// node's input, not of its output, because it describes the chunks that will be pushed. Sharing a
// sink between pipelines is left to assemble_pipeline. Kinds not listed panic.
Result<PipeSinkPtr> sink_for_node(plan::Node node, const plan::NodeArena<plan::IR>& plans,
                                  const plan::NodeArena<plan::ExprNode>& exprs, const JoinCallbacks& callbacks) {
  const plan::IR& ir = plans.get(node);
  switch (ir.kind()) {
    case plan::IRKind::Sink: {
      const auto& sink = std::get<plan::ir::Sink>(ir.v);
      VEXIL_ASSIGN_OR_RETURN(SchemaRef input_schema, plan::ir_output_schema(sink.input, plans));
      if (sink.payload.is_memory())
        return PipeSinkPtr(std::make_unique<OrderedPipeSink>(std::move(input_schema)));
      // From here on the payload must be a file target, and a file type other than CSV must be
      // Parquet; std::get throws std::bad_variant_access for anything else.
      const auto& file = std::get<plan::SinkTarget::File>(sink.payload.v);
      if (const auto* csv = std::get_if<std::shared_ptr<const plan::CsvWriterOptions>>(&file.file_type)) {
        return open_csv_sink(*file.path, **csv, input_schema);
      }
      return open_parquet_sink(*file.path, *std::get<std::shared_ptr<const plan::ParquetWriteOptions>>(file.file_type),
                               input_schema);
    }
    case plan::IRKind::Slice: {
      const auto& slice = std::get<plan::ir::Slice>(ir.v);
      VEXIL_ASSIGN_OR_RETURN(SchemaRef input_schema, plan::ir_output_schema(slice.input, plans));
      return PipeSinkPtr(
          std::make_unique<SlicePipeSink>(slice.offset, slice.len, std::move(input_schema)));
    }
    case plan::IRKind::Sort: {
      const auto& sort = std::get<plan::ir::Sort>(ir.v);
      VEXIL_ASSIGN_OR_RETURN(SchemaRef input_schema, plan::ir_output_schema(sort.input, plans));
      // The keys are resolved while `input_schema` is still held here; the next statement moves it
      // into the sink.
      VEXIL_ASSIGN_OR_RETURN(std::vector<size_t> keys, sort_key_positions(sort.by_column, exprs, *input_schema));
      return sort_sink_for_keys(keys, sort.slice, sort.sort_options, std::move(input_schema));
    }
    case plan::IRKind::GroupBy: {
      const auto& g = std::get<plan::ir::GroupBy>(ir.v);
      VEXIL_ASSIGN_OR_RETURN(SchemaRef input_schema, plan::ir_output_schema(g.input, plans));
      return group_by_sink_for_node(g, input_schema, exprs);
    }
    case plan::IRKind::Distinct: {
      // A group-by of the subset that keeps the other columns' first or last value; its result
      // goes back into the input's column order.
      const auto& d = std::get<plan::ir::Distinct>(ir.v);
      VEXIL_ASSIGN_OR_RETURN(SchemaRef input_schema, plan::ir_output_schema(d.input, plans));
      VEXIL_ASSIGN_OR_RETURN(PipeSinkPtr inner, distinct_group_by_sink(d, input_schema));
      return PipeSinkPtr(std::make_unique<ReprojectPipeSink>(std::move(input_schema), std::move(inner)));
    }
    case plan::IRKind::Join: return join_build_sink_for_node(node, plans, exprs, callbacks);
    default: panic(fmt::format("{} not implemented", ir_kind_name(ir.kind())));
  }
}

// Sources have to be built first, because only then is it known how many filters stand before the
// caller's operators. An error returns at once and the parts built so far are released with the
// local lists, but entries already added to `cache` stay there.
Result<PipeLine> assemble_pipeline(std::span<const plan::Node> sources, std::vector<PipeOperatorPtr> operators,
                                   std::vector<SinkEntry> sinks, const plan::NodeArena<plan::IR>& plans,
                                   const plan::NodeArena<plan::ExprNode>& exprs, bool verbose, SinkCache& cache,
                                   const JoinCallbacks& callbacks) {
  // 1. Sources; their filters run before every operator of the branch.
  std::vector<PipeSourcePtr> source_list;
  std::vector<PipeOperatorPtr> all_operators;
  for (plan::Node n : sources) {
    const plan::IR& node = plans.get(n);
    // A union is taken apart here and not in source_for_node, which is given no plan arena to look
    // up the inputs in.
    if (const auto* u = node.get_if<plan::ir::Union>()) {
      VEXIL_ASSIGN_OR_RETURN(PipeSourcePtr s,
                             union_input_sources(u->inputs, plans, all_operators, exprs, verbose));
      source_list.push_back(std::move(s));
      continue;
    }
    VEXIL_ASSIGN_OR_RETURN(PipeSourcePtr s, source_for_node(node, all_operators, exprs, true, verbose));
    source_list.push_back(std::move(s));
  }
  // Must be read before the caller's operators are appended, so that it counts just the filters
  // pushed by the sources. With one such filter, a sink whose `operator_offset` is 2 ends up at 3.
  const size_t offset = all_operators.size();
  for (PipeOperatorPtr& op : operators) all_operators.push_back(std::move(op));

  // 2. Sinks: one made here, or a fork of the one shared with other pipelines.
  std::vector<SinkSlot> slots;
  for (SinkEntry& e : sinks) {
    PipeSinkPtr sink;
    // A count of at most 1 means no other pipeline feeds this sink, so nothing is cached for it.
    if (e.count->count <= 1) {
      VEXIL_ASSIGN_OR_RETURN(sink, sink_for_node(e.node, plans, exprs, callbacks));
    } else if (auto it = cache.find(e.node.idx); it != cache.end()) {
      // Forks of one sink can share storage, so pipelines that end in the same node have to start
      // from the same original. The key is the node's index, which is why a cache must be used
      // with a single plan arena.
      sink = it->second->fork(0);
    } else {
      VEXIL_ASSIGN_OR_RETURN(sink, sink_for_node(e.node, plans, exprs, callbacks));
      // The cache keeps a fork and not the sink itself, as the slot below takes ownership of the
      // original.
      cache.emplace(e.node.idx, sink->fork(0));
    }
    slots.push_back(new_sink_slot(std::move(sink), e.count, e.operator_offset + offset));
  }
  return new_pipeline(std::move(source_list), std::move(all_operators), std::move(slots), verbose);
}

}  // namespace vexil::pipe
