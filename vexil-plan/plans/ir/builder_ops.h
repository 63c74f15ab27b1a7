/// IrNodeBuilder: appends plan nodes on top of a current node (projections, selections, column
/// additions, group-bys, joins, explodes).
#pragma once

#include <memory>
#include <span>
#include <vector>

#include "vexil-core/datatypes/schema.h"
#include "vexil-error/result.h"
#include "vexil-plan/dsl/plan_options.h"
#include "vexil-plan/plans/aexpr/expr_node.h"
#include "vexil-plan/plans/ir/ir.h"

namespace vexil::plan {

/// The two arenas of a plan and the current root. It owns nothing: both arenas outlive it, and
/// while it exists it has exclusive use of them. Operations take it by value and return a builder
/// on the node they appended (or the same builder when they append nothing). Nodes are only
/// appended, so Nodes held elsewhere stay valid; a failed operation leaves both arenas unchanged.
struct IrNodeBuilder {
  NodeArena<ExprNode>& expr_arena;
  NodeArena<IR>& ir_arena;
  Node root;
};

/// Appends `node` and returns a builder on it.
IrNodeBuilder builder_add_node(IR node, NodeArena<ExprNode>& expr_arena, NodeArena<IR>& ir_arena);

/// Moves the node at the root out of the plan arena, leaving `Invalid` in its slot (the arena keeps
/// its length). A root outside the arena panics.
IR builder_take_root(IrNodeBuilder b);

/// Appends an HStack over the root that adds or replaces the columns of `exprs` (moved in). Its
/// schema is the root's output schema where a name already present keeps its position and takes
/// the expression's type and a new name is appended (among equal names the last wins). Types come
/// from each ExprIR's cached type or are resolved against the root's schema; an expression that does
/// not resolve is a broken invariant of the caller and panics ("should be resolved"). An empty list
/// still appends an HStack whose schema equals the input's.
IrNodeBuilder push_hstack(IrNodeBuilder b, std::vector<ExprIR> exprs, ProjectionOptions options);

/// Appends a SimpleProjection over the root that keeps the named columns in the order given, with
/// their input types. An empty name list appends nothing and returns `b`. A name the root's
/// output lacks fails with SchemaFieldNotFound (message: the name); a name given twice fails with
/// Duplicate "found duplicate columns". The names here are the output names of `exprs` (an unnamed
/// ExprIR panics: "no output name set").
Result<IrNodeBuilder> push_simple_projection(IrNodeBuilder b, std::span<const ExprIR> exprs);
/// `push_simple_projection` of a borrowed name list.
Result<IrNodeBuilder> push_simple_projection(IrNodeBuilder b, std::span<const NameStr> names);
/// `push_simple_projection` of an owned name list, released after use.
Result<IrNodeBuilder> push_simple_projection(IrNodeBuilder b, std::vector<NameStr>&& names);
/// `push_simple_projection` of the entry names of `names`.
Result<IrNodeBuilder> push_simple_projection(IrNodeBuilder b, const Schema& names);

/// Appends a SimpleProjection over the root that keeps the given Column nodes' columns in order,
/// with their input types. An empty list appends nothing and returns `b`. A column the root's
/// output lacks fails with SchemaFieldNotFound (message: the name); a column given twice fails with
/// Duplicate "found duplicate columns"; nothing is appended on failure. A node that is not a Column
/// is a broken invariant of the caller and panics.
Result<IrNodeBuilder> builder_project_columns(IrNodeBuilder b, std::span<const Node> columns);
/// `builder_project_columns` of an owned node list, released after use.
Result<IrNodeBuilder> builder_project_columns(IrNodeBuilder b, std::vector<Node>&& columns);
/// `builder_project_columns` of the nodes of `exprs` (released after use).
Result<IrNodeBuilder> builder_project_columns(IrNodeBuilder b, std::vector<ExprIR>&& exprs);

/// Appends a Select of `exprs` over the root; its schema is that of the expressions resolved
/// against the root's output (a later equal name retypes the earlier entry). An empty list appends
/// nothing and returns `b`. Expressions must resolve: a failure panics ("should be resolved").
IrNodeBuilder builder_select(IrNodeBuilder b, std::vector<ExprIR> exprs, ProjectionOptions options);
/// `builder_select` for expressions that may not resolve against the root's output: the first
/// resolution error is returned and nothing is appended.
Result<IrNodeBuilder> builder_try_select(IrNodeBuilder b, std::vector<ExprIR> exprs,
                                         ProjectionOptions options);

/// Appends an HStack over the root that adds the expressions at `nodes`, each resolved against the
/// root's output only and named after its resolved field (ColumnLhs), with that type cached. A
/// name of the input keeps its position and takes the new type; new names are appended. An empty
/// list still appends an HStack with the input's schema. An expression that does not resolve
/// panics.
IrNodeBuilder builder_with_columns(IrNodeBuilder b, std::vector<Node> nodes,
                                   ProjectionOptions options);

/// Appends a GroupBy over the root. Its schema is the keys' schema with the aggregations' schema
/// (resolved in the aggregation context) merged in: an aggregation named like a key takes the
/// key's position and the aggregation's type. Expressions must resolve: a failure panics.
IrNodeBuilder builder_group_by(IrNodeBuilder b, std::vector<ExprIR> keys, std::vector<ExprIR> aggs,
                               std::shared_ptr<const DataFrameUdf> apply, bool maintain_order,
                               std::shared_ptr<const GroupbyOptions> options);

/// Appends a Join of the root (left) and `right` with the join output schema; a failure of that schema
/// appends nothing. Both inputs must be nodes of the plan arena (panic otherwise).
Result<IrNodeBuilder> builder_join(IrNodeBuilder b, Node right, std::vector<ExprIR> left_on,
                                   std::vector<ExprIR> right_on,
                                   std::shared_ptr<const JoinOptions> options);

/// Appends a MapFunction that explodes `columns` over the root; its schema is computed on demand.
IrNodeBuilder builder_explode(IrNodeBuilder b, std::shared_ptr<const std::vector<NameStr>> columns);

}  // namespace vexil::plan
