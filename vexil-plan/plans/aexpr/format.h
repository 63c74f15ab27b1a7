/// One-line text of lowered expressions (ExprNode trees) and of lists of them.
#pragma once

#include <span>

#include "vexil-plan/plans/aexpr/expr_node.h"
#include "vexil-plan/utils/text_sink.h"

namespace vexil::plan {

/// Writes the expression rooted at `node`, followed by ".alias(\"name\")" when `name` is an Alias.
bool format_expr_node(const ExprOutputName& name, const NodeArena<ExprNode>& arena, Node node,
                      TextSink& sink);
/// Writes one ExprIR with its own output name.
bool format_expr_ir(const ExprIR& e, const NodeArena<ExprNode>& arena, TextSink& sink);
/// Writes "[a, b]" of ExprIRs, each with its own output name.
bool format_expr_list(std::span<const ExprIR> exprs, const NodeArena<ExprNode>& arena, TextSink& sink);
/// Writes "[a, b]" of bare Nodes.
bool format_node_list(std::span<const Node> nodes, const NodeArena<ExprNode>& arena, TextSink& sink);

}  // namespace vexil::plan
