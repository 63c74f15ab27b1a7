/// The callables of the function kinds: one body per kind and sub-kind, chosen in one table.
#pragma once

#include <memory>
#include <optional>
#include <span>

#include "vexil-core/frame/column/column.h"
#include "vexil-error/result.h"
#include "vexil-plan/dsl/expr_dyn_fn.h"
#include "vexil-plan/dsl/function_kind.h"

namespace vexil::plan {

/// The body of one kind: it reads the payload of `kind` and the inputs by position (the count the
/// kind's builder guarantees). No Column means one null row of the output Field.
using FunctionBody = Result<std::optional<Column>> (*)(const FunctionKind& kind, std::span<Column> inputs);

/// Returns the body of `kind`: one per variant without sub-kinds and one per sub-kind. A kind whose
/// body is not built yet fails with InvalidOperation "`{}` is not built yet" (the kind's display).
FunctionBody function_body(const FunctionKind& kind);

/// Makes the shared callable of `kind`: its `call_columns` runs `function_body(kind)` with the kind
/// (moved in, its format and zone texts included) as the payload; no other state. `as_any` and
/// `serialize` are the ColumnFunction defaults.
std::shared_ptr<const ColumnFunction> function_kind_to_column_function(FunctionKind kind);

}  // namespace vexil::plan
