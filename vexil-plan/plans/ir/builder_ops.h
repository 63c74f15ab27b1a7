/// IrNodeBuilder: appends plan nodes on top of a current node (column additions, projections).
#pragma once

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

}  // namespace vexil::plan
