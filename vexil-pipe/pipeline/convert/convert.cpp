/// Plan nodes into pipeline sources, operators and sinks; the assembly of one branch.
#include "vexil-pipe/pipeline/convert/convert.h"

#include <string_view>
#include <unordered_set>

#include "vexil-error/macros.h"
#include "vexil-error/panic.h"
#include "vexil-plan/plans/aexpr/output_names.h"
#include "vexil-pipe/executors/operators/fast_projection.h"
#include "vexil-pipe/executors/sinks/output/csv.h"
#include "vexil-pipe/executors/sinks/output/parquet.h"
#include "vexil-pipe/executors/sources/csv.h"

namespace vexil::pipe {

namespace {

// Plans the streaming engine will run once their operators and sinks exist.
EngineError not_supported(std::string_view what) {
  return EngineError::invalid_operation("not supported yet: streaming {}", what);
}

}  // namespace

std::string_view ir_kind_name(plan::IRKind kind) {
  static constexpr std::string_view kNames[] = {
      "Slice", "Filter", "Scan", "DataFrameScan", "SimpleProjection", "Select", "Sort", "Cache", "GroupBy",
      "Join", "HStack", "Distinct", "MapFunction", "Union", "HConcat", "ExtContext", "Sink", "Invalid",
  };
  return kNames[static_cast<size_t>(kind)];
}

Result<PipeOperatorPtr> operator_for_node(plan::Node node, const plan::NodeArena<plan::IR>& plans,
                                          const plan::NodeArena<plan::ExprNode>&) {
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
    case plan::IRKind::Filter: return not_supported("filters");
    case plan::IRKind::Select: {
      // Two columns of one name are the projection's own error, whichever engine would run it.
      const auto& select = std::get<plan::ir::Select>(ir.v);
      if (select.options.duplicate_check) {
        std::unordered_set<std::string_view> names;
        for (const plan::ExprIR& e : select.expr) {
          const std::string_view name = e.output_name().view();
          if (!names.insert(name).second) return plan::duplicate_projection_name(name);
        }
      }
      return not_supported("selections");
    }
    case plan::IRKind::HStack: return not_supported("with-columns");
    case plan::IRKind::MapFunction: return not_supported("map functions");
    default: panic(fmt::format("operator {} not (yet) supported", ir_kind_name(ir.kind())));
  }
}

Result<PipeSourcePtr> source_for_node(const plan::IR& node, std::vector<PipeOperatorPtr>&,
                                      const plan::NodeArena<plan::ExprNode>&, bool apply_pushdown, bool verbose) {
  switch (node.kind()) {
    case plan::IRKind::Scan: {
      const auto& scan = std::get<plan::ir::Scan>(node.v);
      const auto* csv = std::get_if<plan::ScanKind::Csv>(&scan.scan_type.v);
      if (csv == nullptr) return not_supported("Parquet scans");
      if (scan.predicate && apply_pushdown) return not_supported("filters");
      const auto* schema = scan.file_info.reader_schema ? std::get_if<SchemaRef>(&*scan.file_info.reader_schema)
                                                        : nullptr;
      VEXIL_ASSERT(schema != nullptr && *schema != nullptr, "a CSV scan carries its reader schema");
      return new_csv_pipe_source(scan.sources, *schema, csv->options, scan.file_options, scan.file_info.held_sources,
                                 verbose);
    }
    case plan::IRKind::DataFrameScan: return not_supported("frame scans");
    default: panic(fmt::format("source {} not (yet) supported", ir_kind_name(node.kind())));
  }
}

Result<PipeSinkPtr> sink_for_node(plan::Node node, const plan::NodeArena<plan::IR>& plans,
                                  const plan::NodeArena<plan::ExprNode>&) {
  const plan::IR& ir = plans.get(node);
  switch (ir.kind()) {
    case plan::IRKind::Sink: {
      const auto& sink = std::get<plan::ir::Sink>(ir.v);
      VEXIL_ASSIGN_OR_RETURN(SchemaRef input_schema, plan::ir_output_schema(sink.input, plans));
      if (sink.payload.is_memory()) return not_supported("memory sinks");
      const auto& file = std::get<plan::SinkTarget::File>(sink.payload.v);
      if (const auto* csv = std::get_if<std::shared_ptr<const plan::CsvWriterOptions>>(&file.file_type)) {
        return open_csv_sink(*file.path, **csv, input_schema);
      }
      return open_parquet_sink(*file.path, *std::get<std::shared_ptr<const plan::ParquetWriteOptions>>(file.file_type),
                               input_schema);
    }
    case plan::IRKind::Slice: return not_supported("slices");
    case plan::IRKind::Sort: return not_supported("sorts");
    case plan::IRKind::GroupBy: return not_supported("group-by");
    case plan::IRKind::Distinct: return not_supported("distinct");
    case plan::IRKind::Join: return not_supported("joins");
    default: panic(fmt::format("{} not implemented", ir_kind_name(ir.kind())));
  }
}

Result<PipeLine> assemble_pipeline(std::span<const plan::Node> sources, std::vector<PipeOperatorPtr> operators,
                                   std::vector<SinkEntry> sinks, const plan::NodeArena<plan::IR>& plans,
                                   const plan::NodeArena<plan::ExprNode>& exprs, bool verbose, SinkCache& cache) {
  // 1. Sources; their filters run before every operator of the branch.
  std::vector<PipeSourcePtr> source_list;
  std::vector<PipeOperatorPtr> all_operators;
  for (plan::Node n : sources) {
    const plan::IR& node = plans.get(n);
    if (node.kind() == plan::IRKind::Union) return not_supported("unions of scans");
    VEXIL_ASSIGN_OR_RETURN(PipeSourcePtr s, source_for_node(node, all_operators, exprs, true, verbose));
    source_list.push_back(std::move(s));
  }
  const size_t offset = all_operators.size();
  for (PipeOperatorPtr& op : operators) all_operators.push_back(std::move(op));

  // 2. Sinks: one made here, or a fork of the one shared with other pipelines.
  std::vector<SinkSlot> slots;
  for (SinkEntry& e : sinks) {
    PipeSinkPtr sink;
    if (e.count->count <= 1) {
      VEXIL_ASSIGN_OR_RETURN(sink, sink_for_node(e.node, plans, exprs));
    } else if (auto it = cache.find(e.node.idx); it != cache.end()) {
      sink = it->second->fork(0);
    } else {
      VEXIL_ASSIGN_OR_RETURN(sink, sink_for_node(e.node, plans, exprs));
      cache.emplace(e.node.idx, sink->fork(0));
    }
    slots.push_back(new_sink_slot(std::move(sink), e.count, e.operator_offset + offset));
  }
  return new_pipeline(std::move(source_list), std::move(all_operators), std::move(slots), verbose);
}

}  // namespace vexil::pipe
