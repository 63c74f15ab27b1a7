/// The count shortcut: a row count over CSV or Parquet scans answered from the files.
#pragma once

#include <optional>

#include "vexil-error/result.h"
#include "vexil-plan/plans/aexpr/expr_node.h"
#include "vexil-plan/plans/ir/ir.h"

namespace vexil::plan {

/// What `count_star_match` recognised: the sources to count, their kind, the output name and the
/// slot that receives the fast-count node.
struct CountStarMatch {
  ScanInputs sources;
  ScanKind scan_type;
  std::optional<NameStr> alias;
  Node node;
};

/// Recognises a row count over scans. With `inside_union` false `node` must be a Select of one
/// Len; with it true `node` must keep every row of the CSV or Parquet files it reads (a scan
/// without row limit, skipped rows or predicate, projections of it, unions of such). None when
/// the count would differ from a read.
std::optional<CountStarMatch> count_star_match(Node node, const NodeArena<IR>& ir_arena,
                                               const NodeArena<ExprNode>& expr_arena,
                                               bool inside_union);

/// Replaces the counting part of the plan under `root` by a FastCount function over an empty
/// frame; returns a copy of the new node, or none when nothing matched.
Result<std::optional<IR>> count_star(NodeArena<IR>& ir_arena, NodeArena<ExprNode>& expr_arena,
                                     Node root);

}  // namespace vexil::plan
