/// Output names and leaf columns of lowered expressions, and the schema checks that name a column.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "vexil-core/datatypes/schema.h"
#include "vexil-error/result.h"
#include "vexil-plan/plans/aexpr/expr_node.h"

namespace vexil::plan {

/// Pre-order walk over the ExprNode tree at a root; inputs come off the stack in canonical order.
class ExprNodeWalk {
 public:
  ExprNodeWalk(Node root, const NodeArena<ExprNode>& arena) : arena_(arena) { stack_.push_back(root); }
  /// Returns the next (Node, node) pair, or false when the walk is over.
  bool next(Node& node, const ExprNode*& e);

 private:
  const NodeArena<ExprNode>& arena_;
  std::vector<Node> stack_;
};

/// The output name of a Len expression ("len").
const NameStr& len_output_name();

/// Returns the name of the column the expression at `node` produces (first Alias, Column, Literal
/// or Len in pre-order; a Window asks its function), or ComputeError.
Result<NameStr> node_output_name(Node node, const NodeArena<ExprNode>& arena);
/// Returns the names of every Column under `node`, in pre-order, repeats kept.
std::vector<NameStr> node_leaf_column_names(Node node, const NodeArena<ExprNode>& arena);
/// Returns the name of the Column node at `node`; any other kind is a broken invariant.
const NameStr& column_node_name(Node node, const NodeArena<ExprNode>& arena);
/// Returns true when the Column node's name is in `schema`.
bool column_node_in_schema(Node node, const Schema& schema, const NodeArena<ExprNode>& arena);
/// Fails with ColumnNotFound "'{op}' on column: '{name}' is invalid\n\nSchema at this point: ..."
/// at the first name absent from `schema`.
Status check_names_in_schema(std::span<const NameStr> names, const Schema& schema,
                             std::string_view op);
/// The same check for every Column node under `node`.
Status check_expr_columns_in_schema(Node node, const NodeArena<ExprNode>& arena,
                                    const Schema& schema, std::string_view op);
/// The Duplicate error of a projection whose expressions give two columns the name `name`.
EngineError duplicate_projection_name(std::string_view name);

/// Merges schemas in order into a new one; a repeated name fails with Duplicate
/// "Column with name '{}' has more than one occurrence".
Result<Schema> merge_schemas_unique(std::span<const SchemaRef> schemas);

}  // namespace vexil::plan
