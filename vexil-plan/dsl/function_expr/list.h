/// The list group of function expressions ("list." + name): each member's payload and its body, which takes
/// the evaluated input Columns (the list column first) and returns one Column.
#pragma once

#include <cstdint>
#include <span>

#include "vexil-core/chunked_array/ops/sort/sort_options.h"
#include "vexil-core/frame/column/column.h"
#include "vexil-error/result.h"
#include "vexil-plan/dsl/function_kind.h"

namespace vexil::plan {

/// One member of the list group with the payload its body reads: `null_on_oob` (Get), `ddof` (Std, Var),
/// `sort` (Sort), `maintain_order` (Unique) and `ignore_nulls` (Join); the other fields are unused.
struct ListFunction {
  FunctionKind::List kind = FunctionKind::List::Length;
  bool null_on_oob = false;
  uint8_t ddof = 1;
  SingleSortOptions sort;
  bool maintain_order = false;
  bool ignore_nulls = true;
};

/// Runs the body of `f` over `inputs` (the expression's inputs in order; the count the member's builder
/// guarantees, a shorter list panics). The first input must be a List column (SchemaMismatch "invalid series
/// dtype: expected `List`, got `{}` for series with name `{}`") except for Concat, which takes it out of
/// `inputs` and packs a non-List one into one-element lists. A one-row result is a Scalar column; results are
/// named like the list column. The members' own errors are those of the list operations they call; Get, Slice
/// and Join add their argument checks.
Result<Column> call_list_function(const ListFunction& f, std::span<Column> inputs);

}  // namespace vexil::plan
