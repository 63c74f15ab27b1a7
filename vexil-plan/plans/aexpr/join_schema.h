/// The output schema of a join: which key columns survive, the column order and the suffix of clashing names.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "vexil-core/datatypes/schema.h"
#include "vexil-error/result.h"
#include "vexil-plan/dsl/join_options.h"
#include "vexil-plan/plans/aexpr/expr_ir.h"

namespace vexil::plan {

/// The join's output schema. A Right join lists the left columns (without the merged left keys) then the right
/// ones; every other kind lists the left columns then the right ones without the merged right keys. A right name
/// the left input has takes the suffix; an output name met twice is Duplicate. Only the keys of the side whose
/// names decide the merge are resolved (the left ones too in a Right join); the first failure is returned.
Result<SchemaRef> join_output_schema(const Schema& left, const Schema& right, std::span<const ExprIR> left_on,
                                     std::span<const ExprIR> right_on, const JoinOptions& options,
                                     const NodeArena<ExprNode>& arena);

/// The prefix of the temporary key columns of a join.
inline constexpr std::string_view kTempKeyPrefix = "_VEXIL_";

/// The names of `schema` in entry order, without the temporary columns (names beginning with "_VEXIL_").
std::vector<NameStr> non_internal_column_names(const Schema& schema);

}  // namespace vexil::plan
