/// Expression expansion: multi-column Expr forms become one single-column Expr per selected column.
#pragma once

#include <absl/container/flat_hash_map.h>

#include <memory>
#include <span>
#include <vector>

#include "vexil-core/datatypes/schema.h"
#include "vexil-error/result.h"
#include "vexil-plan/dsl/expr.h"

namespace vexil::plan {

/// Which multi-column forms an expression holds; computed per input expression.
struct ExpansionFlags {
  bool multiple_columns = false;
  bool has_nth = false;
  bool has_wildcard = false;
  bool has_selector = false;
  bool has_exclude = false;
};

/// Shared list of column names produced by selector evaluation.
using NameListRef = std::shared_ptr<const std::vector<NameStr>>;

/// Scans `e` in pre-order for the multi-column forms; never fails.
ExpansionFlags scan_expansion_flags(const Expr& e);

/// Expands `exprs` against `schema`: wildcards, column lists, type and position selections,
/// selectors and exclusions become one Expr per column, positions become names and naming rules
/// become aliases. `keys` (the group-by keys, already expanded) are left out of wildcard-like
/// selections. Output keeps input order at the level of input expressions. Does not check that
/// named columns exist.
Result<std::vector<Expr>> expand_expressions(std::vector<Expr> exprs, const Schema& schema,
                                             std::span<const Expr> keys);

/// Returns the column names a selector tree selects.
Result<NameListRef> selector_to_names(const SelectorTree& tree, const Schema& schema,
                                      std::span<const Expr> keys);
/// Returns the names of several selector trees, concatenated in order (duplicates kept).
Result<NameListRef> selectors_to_names(std::span<const SelectorTree> trees, const Schema& schema,
                                       std::span<const Expr> keys);

/// Returns true when a listed type selects a column type (Datetime zones: "*" matches any zone).
bool dtype_matches(const DataType& listed, const DataType& column);

/// Turns every Column named `old_name` into a Column named `new_name`.
Expr rename_column_refs(Expr e, const NameStr& old_name, const NameStr& new_name);
/// Turns every Column whose name is a key of `map` into a Column of the mapped name.
Expr remap_column_refs(Expr e, const absl::flat_hash_map<NameStr, NameStr>& map);

}  // namespace vexil::plan
