/// Reconciling the inputs of concatenations: diagonal alignment, supertype casts and the
/// side-by-side schema.
#pragma once

#include <vector>

#include "vexil-core/datatypes/schema.h"
#include "vexil-error/result.h"
#include "vexil-plan/plans/aexpr/expr_node.h"
#include "vexil-plan/plans/ir/ir.h"

namespace vexil::plan {

/// Gives every input the columns of all inputs, in order of first appearance and with the type of
/// that appearance: missing columns are added as typed nulls (an HStack) and a SimpleProjection
/// orders them. Types are not unified. Inputs without columns are dropped, unless no input has any
/// column.
Result<std::vector<Node>> align_diagonal_inputs(std::vector<Node> inputs, NodeArena<IR>& ir_arena,
                                                NodeArena<ExprNode>& expr_arena);

/// Widens the column types of every input to the common supertypes (same names in the same order
/// are required: ComputeError "schema lengths differ", "schema names differ: got {}, expected {}",
/// or the supertype error); inputs whose types differ get an HStack of casts. `inputs` must not be
/// empty.
Status union_to_supertypes(std::vector<Node>& inputs, NodeArena<IR>& ir_arena,
                           NodeArena<ExprNode>& expr_arena);

/// Returns every column of every input in order; a name twice fails with Duplicate "Column with
/// name '{}' has more than one occurrence".
Result<SchemaRef> hconcat_schema(const std::vector<Node>& inputs, const NodeArena<IR>& ir_arena);

}  // namespace vexil::plan
