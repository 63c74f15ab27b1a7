/// Output names, root and leaf columns of query-language expressions.
#pragma once

#include <vector>

#include "vexil-error/result.h"
#include "vexil-plan/dsl/expr.h"
#include "vexil-utils/vx_str/name_str.h"

namespace vexil::plan {

/// Returns the name of the column `e` produces (first Alias, Column, Literal or Len in pre-order;
/// a Window asks its function), or ComputeError when it cannot be told without a schema.
Result<NameStr> expr_output_name(const Expr& e);
/// Returns the one input column `e` is about (Gather, SortBy, Filter and Window look only at their
/// primary expression), or ComputeError "unable to find a single leaf column in expr ...".
Result<NameStr> expr_leaf_column_name(const Expr& e);
/// Returns the one column `e` consists of, or ComputeError for none, several or a wildcard.
Result<NameStr> expr_root_column_name(const Expr& e);
/// Returns every column `e` reads in pre-order, repeats kept; wildcards are skipped.
std::vector<NameStr> expr_leaf_column_names(const Expr& e);

}  // namespace vexil::plan
