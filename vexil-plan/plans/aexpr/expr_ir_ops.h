/// Operations on ExprIRs: building one from a lowered tree (deriving its output name), renaming,
/// re-pointing and copying.
#pragma once

#include <vector>

#include "vexil-core/datatypes/schema.h"
#include "vexil-plan/plans/aexpr/expr_node.h"

namespace vexil::plan {

/// Returns an ExprIR over `node` named by the first Column, Literal or Function met in pre-order
/// (a Len names "len" but the walk goes on; an Alias node is passed over); the type cell is empty.
ExprIR expr_ir_from_node(Node node, const NodeArena<ExprNode>& arena);
/// Appends a Column node and returns its ExprIR, named `ColumnLhs(name)`.
ExprIR expr_ir_from_column_name(const NameStr& name, NodeArena<ExprNode>& arena);
/// Returns one `expr_ir_from_column_name` per schema entry, in schema order.
std::vector<ExprIR> expr_irs_from_schema_names(const Schema& schema, NodeArena<ExprNode>& arena);
/// Returns the output name; an unnamed ExprIR panics with "no output name set".
const NameStr& expect_output_name(const ExprIR& e);
/// Points `e` at `node` and forgets its cached type; the name is kept.
void expr_ir_set_node(ExprIR& e, Node node);
/// Names `e` explicitly, whatever name it had.
void expr_ir_set_alias(ExprIR& e, NameStr name);
/// Returns a copy; the copy's type cell is filled only when the source's is.
ExprIR clone_expr_ir(const ExprIR& e);

}  // namespace vexil::plan
