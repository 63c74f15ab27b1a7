/// The choice of group-by sink and the rewrite of Distinct into a group-by.
#include "vexil-pipe/executors/sinks/group_by/setup.h"

#include <unordered_set>

#include "vexil-error/env.h"
#include "vexil-error/macros.h"
#include "vexil-pipe/executors/sinks/group_by/aggregates/convert.h"

namespace vexil::pipe {

namespace {

// Builds the shared description of a hash group-by from a plan node and picks the sink that runs
// it. A GroupBy node has its keys and aggregations lowered and may get a sink specialised for its
// key type; a Distinct node is first rewritten into keys plus First or Last aggregations and goes
// to the generic sink. `add_aggregations` serves both and appends to two parallel lists, so input
// i belongs to accumulator i.
Status add_aggregations(GroupBySpec& spec, std::span<const plan::ExprIR> aggs,
                        const plan::NodeArena<plan::ExprNode>& exprs, const SchemaRef& input_schema) {
  for (const plan::ExprIR& a : aggs) {
    VEXIL_ASSIGN_OR_RETURN(AggregationInput in, accumulator_for_agg(a.node(), exprs, input_schema));
    spec.agg_inputs.push_back(std::move(in.input_expr));
    spec.templates.push_back(std::move(in.accumulator));
  }
  return {};
}

}  // namespace

Result<PipeSinkPtr> group_by_sink_for_node(const plan::ir::GroupBy& node, const SchemaRef& input_schema,
                                           const plan::NodeArena<plan::ExprNode>& exprs) {
  auto spec = std::make_shared<GroupBySpec>();
  for (const plan::ExprIR& k : node.keys) {
    VEXIL_ASSIGN_OR_RETURN(PipeExprRef e, to_pipe_expr(k, exprs, input_schema));
    spec->keys.push_back(std::move(e));
  }
  VEXIL_TRY(add_aggregations(*spec, node.aggs, exprs, input_schema));
  spec->output_schema = node.schema;
  spec->resolved = std::make_shared<ResolvedTypes>(node.schema->len());
  if (node.options) spec->slice = node.options->slice;
  // The length test guards the lookup of field 0, whose type is the key's, since keys lead the
  // output schema.
  if (!env_is_one("VEXIL_STREAMING_GB2") && node.keys.size() == 1 && node.schema->len() > 0) {
    const DataType p = physical_dtype(node.schema->get_at_index(0)->value);
    // The mode has to be set before the spec is handed over: `GroupTable::group_ids` picks its
    // lookup by it, and tables hold the spec as const.
    switch (p.tag()) {
      case DTag::UInt32:
      case DTag::UInt64:
      case DTag::Int8:
      case DTag::Int16:
      case DTag::Int32:
      case DTag::Int64: spec->mode = GroupKeyMode::Integer; return new_primitive_group_by_sink(std::move(spec));
      case DTag::String: spec->mode = GroupKeyMode::String; return new_string_group_by_sink(std::move(spec));
      default: break;  // UInt8 and UInt16 keys, like every other type, take the generic sink
    }
  }
  return new_generic_group_by_sink(std::move(spec));
}

Result<PipeSinkPtr> distinct_group_by_sink(const plan::ir::Distinct& node, const SchemaRef& input_schema) {
  // Holds the nodes built below only until they are lowered; the arena ends with this call.
  plan::NodeArena<plan::ExprNode> arena;
  auto spec = std::make_shared<GroupBySpec>();
  auto out = std::make_shared<Schema>();
  std::vector<plan::ExprIR> keys;
  std::vector<plan::ExprIR> aggs;
  auto column = [&](const NameStr& name) { return arena.add({plan::an::Column{name}}); };
  if (!node.options.subset) {
    for (const auto& [name, dtype] : *input_schema) keys.emplace_back(column(name), plan::ExprOutputName::column_lhs(name));
    out = std::make_shared<Schema>(*input_schema);
  } else {
    std::unordered_set<std::string_view> in_subset;
    for (const NameStr& name : *node.options.subset) {
      const DataType* t = input_schema->get(name.view());
      if (t == nullptr) return EngineError::column_not_found("{} not found", name.view());
      // A repeated name is skipped, so a subset of a, b, a gives the keys a and b.
      if (!in_subset.insert(name.view()).second) continue;
      out->insert(name, *t);
      keys.emplace_back(column(name), plan::ExprOutputName::column_lhs(name));
    }
    const auto kind = node.options.keep_strategy == plan::KeepRule::Last ? plan::AggregationKind::Last
                                                                          : plan::AggregationKind::First;
    // Schema fields and aggregations are added in step, so they match by position: input a, b, c
    // with subset c gives the schema c, a, b.
    for (const auto& [name, dtype] : *input_schema) {
      if (in_subset.contains(name.view())) continue;
      out->insert(name, dtype);
      plan::Aggregation a;
      a.kind = kind;
      a.input = column(name);
      plan::Node agg = arena.add({plan::an::Agg{a}});
      aggs.emplace_back(agg, plan::ExprOutputName::alias(name));
    }
  }
  for (const plan::ExprIR& k : keys) {
    VEXIL_ASSIGN_OR_RETURN(PipeExprRef e, to_pipe_expr(k, arena, input_schema));
    spec->keys.push_back(std::move(e));
  }
  VEXIL_TRY(add_aggregations(*spec, aggs, arena, input_schema));
  spec->output_schema = std::move(out);
  // `out` has been moved from, so the length is read through the spec.
  spec->resolved = std::make_shared<ResolvedTypes>(spec->output_schema->len());
  spec->slice = node.options.slice;
  return new_generic_group_by_sink(std::move(spec));
}

}  // namespace vexil::pipe
