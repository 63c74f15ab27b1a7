/// The choice of accumulator for an aggregation, and what admission lets through.
#include "vexil-pipe/executors/sinks/group_by/aggregates/convert.h"

#include "vexil-error/macros.h"

namespace vexil::pipe {

namespace {

// Decides which aggregation expressions the streaming group-by can run, and turns an accepted one
// into the input type, input expression and accumulator that the sink needs. One function holds
// the rules and returns the reason for turning an expression down. The yes/no check drops that
// reason while the conversion puts it in its error, so both apply the same rules. The rules look
// at logical types; the conversion then picks the accumulator by aggregation kind and physical
// type.
plan::Node skip_aliases(plan::Node node, const plan::NodeArena<plan::ExprNode>& arena) {
  while (const auto* a = arena.get(node).get_if<plan::an::Alias>()) node = a->input;
  return node;
}

bool is_plain_number(const DataType& t) { return t.is_integer() || t.is_float(); }

// Why the aggregation does not stream, or nothing.
std::optional<std::string> refusal(plan::Node node, const plan::NodeArena<plan::ExprNode>& arena,
                                   const Schema& input_schema) {
  node = skip_aliases(node, arena);
  const plan::ExprNode& e = arena.get(node);
  // A row count has no input, so it passes before the type checks.
  if (e.get_if<plan::an::Len>() != nullptr) return std::nullopt;
  const auto* agg = e.get_if<plan::an::Agg>();
  if (agg == nullptr) return "only aggregations and row counts stream";
  using K = plan::AggregationKind;
  const K kind = agg->agg.kind;
  if (kind != K::Min && kind != K::Max && kind != K::First && kind != K::Last && kind != K::Mean && kind != K::Sum &&
      kind != K::Count) {
    return "the aggregation has no streaming form";
  }
  if (kind == K::Count && agg->agg.flag) return "a count of nulls has no streaming form";
  auto field = plan::expr_node_field(agg->agg.input, input_schema, plan::FieldContext::Default, arena);
  if (!field) return "the aggregation's input type is unknown";
  const DataType& l = field->dtype;
  // Standing ahead of the switch, this also covers First, Last and Count, which accept every other
  // input type.
  if (l.is(DTag::Unknown) || l.is(DTag::Int128)) return "the input type is not resolved";
  switch (kind) {
    case K::Min:
    case K::Max:
      // The input may carry an alias of its own, so aliases are skipped here too and a renamed
      // literal is still recognised.
      if (plan::is_literal_node(skip_aliases(agg->agg.input, arena), arena)) return "an extreme of a literal";
      if (!is_plain_number(l) || l.is(DTag::Int128)) return "extremes stream for numbers only";
      return std::nullopt;
    case K::Sum:
    case K::Mean:
      if (!is_plain_number(l) && !l.is(DTag::Boolean)) return "sums and means stream for numbers only";
      return std::nullopt;
    default: return std::nullopt;
  }
}

}  // namespace

bool can_stream_aggregate(plan::Node node, const plan::NodeArena<plan::ExprNode>& arena,
                          const Schema& input_schema) {
  return !refusal(node, arena, input_schema).has_value();
}

Result<AggregationInput> accumulator_for_agg(plan::Node node, const plan::NodeArena<plan::ExprNode>& arena,
                                             const SchemaRef& input_schema) {
  if (auto why = refusal(node, arena, *input_schema)) {
    return EngineError::invalid_operation("streaming group-by: {}", *why);
  }
  node = skip_aliases(node, arena);
  const plan::ExprNode& e = arena.get(node);
  if (e.get_if<plan::an::Len>() != nullptr) {
    // Rows are counted without reading values, so the accumulator gets a default type and the
    // expression stays null, which tells the sink to evaluate nothing for this slot.
    VEXIL_ASSIGN_OR_RETURN(GroupAccumulatorPtr acc, new_group_accumulator(AccumulatorKind::CountRows, DataType()));
    return AggregationInput{DataType::uint32(), nullptr, std::move(acc)};
  }
  // The pointer needs no check: refusal has turned away whatever is neither a row count nor an
  // aggregation, and row counts have returned above.
  const plan::Aggregation& agg = e.get_if<plan::an::Agg>()->agg;
  const plan::ExprIR input(agg.input, plan::ExprOutputName::alias(NameStr("__VEXIL_agg_input")));
  VEXIL_ASSIGN_OR_RETURN(PipeExprRef expr, to_pipe_expr(input, arena, input_schema));
  VEXIL_ASSIGN_OR_RETURN(Field field, expr->output_field(*input_schema));
  // Accumulators fold physical values, and the sink converts each evaluated input to match. The
  // logical type still goes back to the caller as the input type.
  const DataType p = physical_dtype(field.dtype);
  using K = plan::AggregationKind;
  AccumulatorKind kind = AccumulatorKind::First;
  switch (agg.kind) {
    case K::Min: kind = AccumulatorKind::Min; break;
    case K::Max: kind = AccumulatorKind::Max; break;
    case K::First: kind = AccumulatorKind::First; break;
    case K::Last: kind = AccumulatorKind::Last; break;
    case K::Mean: kind = AccumulatorKind::Mean; break;
    case K::Sum: kind = AccumulatorKind::Sum; break;
    case K::Count: kind = AccumulatorKind::CountValid; break;
    default: return EngineError::invalid_operation("streaming group-by: the aggregation has no streaming form");
  }
  VEXIL_ASSIGN_OR_RETURN(GroupAccumulatorPtr acc, new_group_accumulator(kind, p));
  return AggregationInput{field.dtype, std::move(expr), std::move(acc)};
}

}  // namespace vexil::pipe
