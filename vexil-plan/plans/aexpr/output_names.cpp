/// Output names and leaf columns of lowered expressions, and the schema checks that name a column.
#include "vexil-plan/plans/aexpr/output_names.h"

#include "vexil-plan/plans/aexpr/expr_inputs.h"
#include "vexil-plan/plans/aexpr/format.h"
#include "vexil-utils/stack_guard.h"

namespace vexil::plan {

// Names and column checks here rest on one explicit-stack walk: a step pops a node, pushes its
// inputs and hands the node back, so parents are seen before their inputs and tree depth costs no
// call stack. node_output_name stops at the first node that settles a name, while the leaf and
// expression checks look at Column nodes alone. The handed-out pointer refers into the arena, so
// the arena must outlive the walk. The schema checks return an error at the first absent name, and
// the merge works on whole schemas without a walk.
bool ExprNodeWalk::next(Node& node, const ExprNode*& e) {
  if (stack_.empty()) return false;
  node = stack_.back();
  stack_.pop_back();
  e = &arena_.get(node);
  expr_node_collect_inputs(*e, stack_);
  return true;
}

const NameStr& len_output_name() {
  // Leaked on purpose: no static destructor runs when the library is unloaded.
  static const NameStr& n = *new NameStr("len");
  return n;
}

namespace {

EngineError column_invalid(std::string_view op, std::string_view name, const Schema& schema) {
  return EngineError::column_not_found("'{}' on column: '{}' is invalid\n\nSchema at this point: {}",
                                       op, name, schema.debug());
}

}  // namespace

// Kinds without a case add nothing themselves, so the search moves on to their inputs: a BinaryOp
// over Column a and Column b takes its name from whichever input the walk gives first. An Alias
// ends the search before its input is seen.
Result<NameStr> node_output_name(Node node, const NodeArena<ExprNode>& arena) {
  ExprNodeWalk walk(node, arena);
  Node n;
  const ExprNode* e;
  while (walk.next(n, e)) {
    switch (e->kind()) {
      case ExprNodeKind::Alias: return e->get_if<an::Alias>()->name;
      case ExprNodeKind::Column: return e->get_if<an::Column>()->name;
      case ExprNodeKind::Literal: return lit_output_name(e->get_if<an::Literal>()->value);
      case ExprNodeKind::Window: {
        // The walk has already pushed the Window's inputs; returning the function's answer at
        // once, error included, keeps the others from supplying the name.
        Node f = e->get_if<an::Window>()->function;
        return stack_guard([&] { return node_output_name(f, arena); });
      }
      case ExprNodeKind::Len: return len_output_name();
      default: break;
    }
  }
  StringSink text;
  (void)format_expr_node(ExprOutputName::none(), arena, node, text);
  return EngineError::compute(
      "unable to find root column name for expr '{}' when calling 'output_name'", text.str());
}

std::vector<NameStr> node_leaf_column_names(Node node, const NodeArena<ExprNode>& arena) {
  std::vector<NameStr> out;
  ExprNodeWalk walk(node, arena);
  Node n;
  const ExprNode* e;
  while (walk.next(n, e)) {
    if (const auto* c = e->get_if<an::Column>()) {
      if (out.empty()) out.reserve(4);
      out.push_back(c->name);
    }
  }
  return out;
}

// The reference points into the arena's node, so it is valid only as long as that node stays in
// place.
const NameStr& column_node_name(Node node, const NodeArena<ExprNode>& arena) {
  const auto* c = arena.get(node).get_if<an::Column>();
  if (!c) VEXIL_UNREACHABLE();
  return c->name;
}

bool column_node_in_schema(Node node, const Schema& schema, const NodeArena<ExprNode>& arena) {
  return schema.contains(column_node_name(node, arena));
}

Status check_names_in_schema(std::span<const NameStr> names, const Schema& schema,
                             std::string_view op) {
  for (const NameStr& n : names)
    if (!schema.contains(n)) return column_invalid(op, n, schema);
  return {};
}

Status check_expr_columns_in_schema(Node node, const NodeArena<ExprNode>& arena,
                                    const Schema& schema, std::string_view op) {
  ExprNodeWalk walk(node, arena);
  Node n;
  const ExprNode* e;
  while (walk.next(n, e)) {
    const auto* c = e->get_if<an::Column>();
    if (c && !schema.contains(c->name)) return column_invalid(op, c->name, schema);
  }
  return {};
}

EngineError duplicate_projection_name(std::string_view name) {
  return EngineError::duplicate(
      "the name '{}' is duplicate\n\nIt's possible that multiple expressions are returning the same default "
      "column name. If this is the case, try renaming the columns with `.alias(\"new_name\")` to avoid "
      "duplicate column names.",
      name);
}

Result<Schema> merge_schemas_unique(std::span<const SchemaRef> schemas) {
  // This sum is reached exactly when no name repeats: {a, b} and {c} give 3.
  size_t total = 0;
  for (const SchemaRef& s : schemas) total += s->len();
  Schema out(total);
  for (const SchemaRef& s : schemas) {
    for (const auto& [name, dtype] : *s) {
      if (out.insert(name, dtype).second)
        return EngineError::duplicate("Column with name '{}' has more than one occurrence", name);
    }
  }
  return out;
}

}  // namespace vexil::plan
