/// IrNodeBuilder operations: node append and take, projections, selections, column additions,
/// group-bys, joins and explodes.
#include "vexil-plan/plans/ir/builder_ops.h"

#include <fmt/format.h>

#include <memory>
#include <string>
#include <utility>

#include "vexil-error/macros.h"
#include "vexil-error/panic.h"
#include "vexil-plan/plans/aexpr/join_schema.h"
#include "vexil-plan/plans/aexpr/output_field.h"
#include "vexil-plan/plans/aexpr/schema.h"

namespace vexil::plan {

namespace {

// The root's output schema. Every kind but a plan function answers without failing, and the
// builder's callers only stack nodes over plans whose schemas resolved before.
SchemaRef root_schema(const IrNodeBuilder& b) {
  // Asks ir_output_schema, the one routine that knows where each node kind keeps its schema,
  // instead of caching a schema in the builder. The answer therefore always belongs to the node
  // currently at the root.
  Result<SchemaRef> s = ir_output_schema(b.root, b.ir_arena);
  if (!s) panic(std::string(s.error().message()));
  // Callers dereference the result at once (`input->get`, `*input`), so a null handle has to stop
  // here and not in their loops.
  VEXIL_ASSERT(*s != nullptr, "a plan node has an output schema");
  return std::move(*s);
}

// Copies (name, type) from `input` for each name in request order and appends the projection.
// A missing name or a name asked for twice fails before anything is appended.
template <class Names, class NameOf>
Result<IrNodeBuilder> project_names(IrNodeBuilder b, const Names& names, NameOf&& name_of) {
  // Returns before the root's schema is requested, so an empty list cannot fail or panic on the
  // plan below.
  if (names.empty()) return b;
  SchemaRef input = root_schema(b);
  auto columns = std::make_shared<Schema>();
  // Counts the names asked for, while `columns` holds one entry per distinct name; comparing the
  // two after the loop is the whole duplicate check.
  size_t count = 0;
  for (const auto& item : names) {
    const NameStr& name = name_of(item);
    // Points into `input`, which keeps the schema alive for the rest of the function.
    const DataType* dtype = input->get(name.view());
    // A missing name is reported before a repeated one: asking twice for a column the input lacks
    // gives the not-found error, because this return comes before the length check.
    if (dtype == nullptr) return EngineError::schema_field_not_found("{}", name.view());
    columns->insert(name, *dtype);
    ++count;
  }
  // Inserting an existing name replaces its entry instead of adding one. For names a, b, a the
  // schema ends with 2 entries while `count` is 3, so the request fails.
  if (columns->len() != count) return EngineError::duplicate("found duplicate columns");
  // The append is the last step, after both error returns, which is what keeps the arena unchanged
  // on failure.
  Node n = b.ir_arena.add(IR{ir::SimpleProjection{b.root, SchemaRef(std::move(columns))}});
  return IrNodeBuilder{b.expr_arena, b.ir_arena, n};
}

// The name of a Column node; callers only hand column nodes to the projections.
const NameStr& column_name(const NodeArena<ExprNode>& arena, Node n) {
  const auto* c = arena.get(n).get_if<an::Column>();
  if (c == nullptr) VEXIL_UNREACHABLE();
  return c->name;
}

// The schema of expressions that resolved before; a failure is a broken invariant of the caller.
Schema resolved_schema(std::span<const ExprIR> exprs, const Schema& input, FieldContext ctx,
                       const NodeArena<ExprNode>& arena) {
  Result<Schema> s = expr_irs_to_schema(exprs, input, ctx, arena);
  if (!s) panic(fmt::format("should be resolved: {}", s.error().message()));
  return std::move(*s);
}

// Builds a new builder because the reference members make IrNodeBuilder non-assignable. It appends
// nothing, so builder_join can also use it to look at another node of the same arena.
IrNodeBuilder on(const IrNodeBuilder& b, Node n) {
  return IrNodeBuilder{b.expr_arena, b.ir_arena, n};
}

}  // namespace

// Needs no existing root, so this is how a chain of builder calls can start from a leaf such as a
// scan. Any inputs inside `node` must already be Nodes of `ir_arena`; they are not checked here.
IrNodeBuilder builder_add_node(IR node, NodeArena<ExprNode>& expr_arena, NodeArena<IR>& ir_arena) {
  Node n = ir_arena.add(std::move(node));
  return IrNodeBuilder{expr_arena, ir_arena, n};
}

// Afterwards the builder's root names an `Invalid` slot, and copy_inputs or ir_output_schema on it
// panics until a node is stored there again.
IR builder_take_root(IrNodeBuilder b) { return b.ir_arena.take(b.root); }

IrNodeBuilder push_hstack(IrNodeBuilder b, std::vector<ExprIR> exprs, ProjectionOptions options) {
  SchemaRef input = root_schema(b);
  // Types are resolved against the input only, never against the columns added before them.
  auto schema = std::make_shared<Schema>(*input);
  for (const ExprIR& e : exprs) {
    Result<DataType> dtype = e.dtype(*input, FieldContext::Default, b.expr_arena);
    if (!dtype) panic("should be resolved");
    // With input (a, b) and expressions named b and c, the schema becomes (a, b, c): b keeps
    // second place with its new type and c goes last.
    schema->insert(e.output_name(), std::move(*dtype));
  }
  // `exprs` is moved only now because the loop above reads its names and types.
  Node n = b.ir_arena.add(
      IR{ir::HStack{b.root, std::move(exprs), SchemaRef(std::move(schema)), options}});
  return IrNodeBuilder{b.expr_arena, b.ir_arena, n};
}

Result<IrNodeBuilder> push_simple_projection(IrNodeBuilder b, std::span<const ExprIR> exprs) {
  return project_names(b, exprs, [](const ExprIR& e) -> const NameStr& { return e.output_name(); });
}

Result<IrNodeBuilder> push_simple_projection(IrNodeBuilder b, std::span<const NameStr> names) {
  return project_names(b, names, [](const NameStr& n) -> const NameStr& { return n; });
}

Result<IrNodeBuilder> push_simple_projection(IrNodeBuilder b, std::vector<NameStr>&& names) {
  std::vector<NameStr> owned = std::move(names);
  // `owned` lives until the call returns, so the span stays valid; the new node holds its own
  // schema and keeps no reference to the list.
  return push_simple_projection(b, std::span<const NameStr>(owned));
}

Result<IrNodeBuilder> push_simple_projection(IrNodeBuilder b, const Schema& names) {
  // Only the names of the entries are used. Their types are ignored, and the projection takes the
  // types of the root's schema.
  return project_names(b, names, [](const auto& entry) -> const NameStr& { return entry.first; });
}

Result<IrNodeBuilder> builder_project_columns(IrNodeBuilder b, std::span<const Node> columns) {
  const NodeArena<ExprNode>& arena = b.expr_arena;
  // The returned references point into the expression arena, which stays untouched during the
  // projection, since only the plan arena grows.
  return project_names(b, columns, [&](Node n) -> const NameStr& { return column_name(arena, n); });
}

Result<IrNodeBuilder> builder_project_columns(IrNodeBuilder b, std::vector<Node>&& columns) {
  std::vector<Node> owned = std::move(columns);
  return builder_project_columns(b, std::span<const Node>(owned));
}

Result<IrNodeBuilder> builder_project_columns(IrNodeBuilder b, std::vector<ExprIR>&& exprs) {
  std::vector<ExprIR> owned = std::move(exprs);
  const NodeArena<ExprNode>& arena = b.expr_arena;
  // The name comes from the Column node and not from `output_name()`, so an expression carrying a
  // different output name is still projected under its column's own name.
  return project_names(
      b, owned, [&](const ExprIR& e) -> const NameStr& { return column_name(arena, e.node()); });
}

IrNodeBuilder builder_select(IrNodeBuilder b, std::vector<ExprIR> exprs,
                             ProjectionOptions options) {
  // All the work happens in builder_try_select; this variant only turns its error into a panic.
  Result<IrNodeBuilder> out = builder_try_select(b, std::move(exprs), options);
  if (!out) panic(fmt::format("should be resolved: {}", out.error().message()));
  return *out;
}

Result<IrNodeBuilder> builder_try_select(IrNodeBuilder b, std::vector<ExprIR> exprs,
                                         ProjectionOptions options) {
  if (exprs.empty()) return b;
  SchemaRef input = root_schema(b);
  // `exprs` is only borrowed here and moved into the node below, so an early return on error has
  // appended nothing.
  VEXIL_ASSIGN_OR_RETURN(Schema resolved,
                         expr_irs_to_schema(exprs, *input, FieldContext::Default, b.expr_arena));
  auto schema = std::make_shared<Schema>(std::move(resolved));
  Node n = b.ir_arena.add(
      IR{ir::Select{b.root, std::move(exprs), SchemaRef(std::move(schema)), options}});
  return on(b, n);
}

IrNodeBuilder builder_with_columns(IrNodeBuilder b, std::vector<Node> nodes,
                                   ProjectionOptions options) {
  SchemaRef input = root_schema(b);
  auto schema = std::make_shared<Schema>(*input);
  std::vector<ExprIR> exprs;
  exprs.reserve(nodes.size());
  for (Node node : nodes) {
    // Resolved against the input only, never against a column added earlier in this call.
    Result<Field> f =
        expr_node_output_field(b.expr_arena.get(node), *input, FieldContext::Default, b.expr_arena);
    if (!f) panic("called `Result::unwrap()` on an `Err` value");
    // Stores a copy of the type, since the next statement moves `f->dtype` into the ExprIR's
    // cache.
    schema->insert(f->name, f->dtype);
    exprs.push_back(
        ExprIR(node, ExprOutputName::column_lhs(f->name)).with_dtype(std::move(f->dtype)));
  }
  Node n = b.ir_arena.add(
      IR{ir::HStack{b.root, std::move(exprs), SchemaRef(std::move(schema)), options}});
  return on(b, n);
}

IrNodeBuilder builder_group_by(IrNodeBuilder b, std::vector<ExprIR> keys, std::vector<ExprIR> aggs,
                               std::shared_ptr<const DataFrameUdf> apply, bool maintain_order,
                               std::shared_ptr<const GroupbyOptions> options) {
  SchemaRef input = root_schema(b);
  // Starting from the keys' schema puts the key columns first in the output.
  auto schema =
      std::make_shared<Schema>(resolved_schema(keys, *input, FieldContext::Default, b.expr_arena));
  // Aggregations are resolved against the input, not against the key schema, so they see the
  // input's columns even where a key reuses a name.
  const Schema agg_schema = resolved_schema(aggs, *input, FieldContext::Aggregation, b.expr_arena);
  // Keys (k) with aggregations (s, k) give (k, s), where k has the aggregation's type.
  for (const auto& [name, dtype] : agg_schema) schema->insert(name, dtype);
  Node n = b.ir_arena.add(
      IR{ir::GroupBy{b.root, std::move(keys), std::move(aggs), SchemaRef(std::move(schema)),
                     maintain_order, std::move(options), std::move(apply)}});
  return on(b, n);
}

Result<IrNodeBuilder> builder_join(IrNodeBuilder b, Node right, std::vector<ExprIR> left_on,
                                   std::vector<ExprIR> right_on, std::shared_ptr<const JoinOptions> options) {
  SchemaRef left_schema = root_schema(b);
  // `right` is a root in the same plan arena, so a temporary builder on it is enough to ask for
  // its schema.
  SchemaRef right_schema = root_schema(on(b, right));
  VEXIL_ASSERT(options != nullptr, "a join carries its options");
  // The key lists and options are read here and moved into the node only afterwards; a failure
  // returns before that.
  VEXIL_ASSIGN_OR_RETURN(SchemaRef schema, join_output_schema(*left_schema, *right_schema, left_on, right_on,
                                                              *options, b.expr_arena));
  // The root goes in as left input and `right` as right input, the order copy_inputs reports and
  // with_exprs_and_input expects.
  Node n = b.ir_arena.add(IR{ir::Join{b.root, right, std::move(schema), std::move(left_on), std::move(right_on),
                                      std::move(options)}});
  return on(b, n);
}

IrNodeBuilder builder_explode(IrNodeBuilder b, std::shared_ptr<const std::vector<NameStr>> columns) {
  (void)b.ir_arena.get(b.root);
  // No schema is stored with the node; ir_output_schema derives it from the input's schema and
  // this function when asked.
  auto function = explode_plan_function(std::move(columns));
  Node n = b.ir_arena.add(IR{ir::MapFunction{b.root, std::move(function)}});
  return on(b, n);
}

}  // namespace vexil::plan
