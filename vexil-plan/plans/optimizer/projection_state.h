/// ProjectionState: the columns projection pushdown carries down one edge of the plan, and the
/// bookkeeping that adds to it and splits it.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "vexil-core/datatypes/schema.h"
#include "vexil-error/result.h"
#include "vexil-plan/plans/aexpr/expr_node.h"
#include "vexil-plan/plans/aexpr/output_names.h"
#include "vexil-plan/utils/name_set.h"

namespace vexil::plan {

/// The columns the nodes above need. `needed_columns` holds Column ExprNodes in first-request
/// order; empty means every column. `needed_names` holds exactly their names. `projections_passed`
/// counts the Select and SimpleProjection nodes passed on the way down.
struct ProjectionState {
  std::vector<Node> needed_columns;
  NameSet needed_names;
  uint64_t projections_passed = 0;
};

/// Adds every Column leaf of the tree at `expr` whose name is not yet needed (walk order).
void want_expr_columns(Node expr, ProjectionState& state, const NodeArena<ExprNode>& arena);
/// Adds `name` as a new Column ExprNode, unless nothing is restricted yet (empty list) or the name
/// is already needed.
void want_column_name(std::string_view name, ProjectionState& state, NodeArena<ExprNode>& arena);

/// The result of splitting needed columns by an input's schema.
struct WantedSplit {
  std::vector<Node> pushed;
  std::vector<Node> local;
  NameSet pushed_names;
};
/// Splits `needed` by `schema`: without `adds_columns`, a list as long as the schema pushes nothing
/// (every column) and keeps all local; otherwise columns found in the schema are pushed and the
/// others stay local, both in list order.
WantedSplit split_wanted_by_schema(std::span<const Node> needed, const Schema& schema,
                                   const NodeArena<ExprNode>& arena, bool adds_columns);

/// Returns the schema of the needed columns with their types in `scan_schema`: in scan-schema order
/// when `sorted`, else in list order. A missing column fails with SchemaFieldNotFound (the name).
Result<SchemaRef> scan_schema_for_wanted(std::span<const Node> needed,
                                         const NodeArena<ExprNode>& arena,
                                         const Schema& scan_schema, bool sorted);

}  // namespace vexil::plan
