/// The leaf rules of predicate pushdown (file scans and in-memory frames).
#pragma once

#include "vexil-plan/plans/optimizer/predicate_pushdown/predicate_pushdown.h"

namespace vexil::plan::detail {

Result<IR> push_predicates_into_scan(PredicatePass& pass, ir::Scan scan, PredicateMap map,
                                     NodeArena<IR>& ir_arena, NodeArena<ExprNode>& expr_arena);
IR push_predicates_into_df_scan(ir::DataFrameScan scan, PredicateMap map, NodeArena<IR>& ir_arena,
                                NodeArena<ExprNode>& expr_arena);

}  // namespace vexil::plan::detail
