/// IrNodeBuilder operations: node append and take, column additions and projections.
#include "vexil-plan/plans/ir/builder_ops.h"

#include <memory>
#include <string>
#include <utility>

#include "vexil-error/macros.h"
#include "vexil-error/panic.h"

namespace vexil::plan {

namespace {

// The root's output schema. Every kind but a plan function answers without failing, and the
// builder's callers only stack nodes over plans whose schemas resolved before.
SchemaRef root_schema(const IrNodeBuilder& b) {
  Result<SchemaRef> s = ir_output_schema(b.root, b.ir_arena);
  if (!s) panic(std::string(s.error().message()));
  VEXIL_ASSERT(*s != nullptr, "a plan node has an output schema");
  return std::move(*s);
}

// Copies (name, type) from `input` for each name in request order and appends the projection.
// A missing name or a name asked for twice fails before anything is appended.
template <class Names, class NameOf>
Result<IrNodeBuilder> project_names(IrNodeBuilder b, const Names& names, NameOf&& name_of) {
  if (names.empty()) return b;
  SchemaRef input = root_schema(b);
  auto columns = std::make_shared<Schema>();
  size_t count = 0;
  for (const auto& item : names) {
    const NameStr& name = name_of(item);
    const DataType* dtype = input->get(name.view());
    if (dtype == nullptr) return EngineError::schema_field_not_found("{}", name.view());
    columns->insert(name, *dtype);
    ++count;
  }
  if (columns->len() != count) return EngineError::duplicate("found duplicate columns");
  Node n = b.ir_arena.add(IR{ir::SimpleProjection{b.root, SchemaRef(std::move(columns))}});
  return IrNodeBuilder{b.expr_arena, b.ir_arena, n};
}

}  // namespace

IrNodeBuilder builder_add_node(IR node, NodeArena<ExprNode>& expr_arena, NodeArena<IR>& ir_arena) {
  Node n = ir_arena.add(std::move(node));
  return IrNodeBuilder{expr_arena, ir_arena, n};
}

IR builder_take_root(IrNodeBuilder b) { return b.ir_arena.take(b.root); }

IrNodeBuilder push_hstack(IrNodeBuilder b, std::vector<ExprIR> exprs, ProjectionOptions options) {
  SchemaRef input = root_schema(b);
  // Types are resolved against the input only, never against the columns added before them.
  auto schema = std::make_shared<Schema>(*input);
  for (const ExprIR& e : exprs) {
    Result<DataType> dtype = e.dtype(*input, FieldContext::Default, b.expr_arena);
    if (!dtype) panic("should be resolved");
    schema->insert(e.output_name(), std::move(*dtype));
  }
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
  return push_simple_projection(b, std::span<const NameStr>(owned));
}

Result<IrNodeBuilder> push_simple_projection(IrNodeBuilder b, const Schema& names) {
  return project_names(b, names, [](const auto& entry) -> const NameStr& { return entry.first; });
}

}  // namespace vexil::plan
