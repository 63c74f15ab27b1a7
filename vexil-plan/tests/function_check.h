/// Shared support of the function body tests: runs a kind's callable and checks that the computed
/// column is the Field the planner announces for those inputs.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "vexil-core/frame/column/column.h"
#include "vexil-error/result.h"
#include "vexil-plan/dsl/function_expr/dispatch.h"
#include "vexil-plan/dsl/function_expr/schema.h"
#include "vexil-plan/plans/aexpr/expr_ir.h"

namespace vexil::plan::test_support {

/// Calls the callable of `kind` on `inputs`. On success the result's name and DataType must equal
/// `function_kind_output_field` of the inputs' Fields (shrink_dtype, whose type depends on the data,
/// is exempt), and so must the null row that stands for "no Column".
inline Result<std::optional<Column>> call_function(const FunctionKind& kind, std::vector<Column> inputs) {
  std::vector<Field> fields;
  for (const Column& c : inputs) fields.push_back(Field{NameStr(c.name()), c.dtype()});
  Result<std::optional<Column>> out = function_kind_to_column_function(kind)->call_columns(inputs);
  if (!out || !*out || kind.is(FunctionVariant::ShrinkType)) return out;
  const Schema schema;
  Result<Field> planned = function_kind_output_field(kind, schema, FieldContext::Default, fields);
  const std::string what = function_kind_display(kind);
  EXPECT_TRUE(planned.has_value()) << what << ": the planned Field fails: " << planned.error().display();
  if (planned) {
    EXPECT_EQ((**out).name(), planned->name.view()) << what;
    EXPECT_EQ((**out).dtype(), planned->dtype)
        << what << ": computed " << (**out).dtype().display() << ", planned " << planned->dtype.display();
  }
  return out;
}

/// As `call_function` for a body that always gives a Column; a missing one fails the test.
inline Result<Column> call_column(const FunctionKind& kind, std::vector<Column> inputs) {
  Result<std::optional<Column>> out = call_function(kind, std::move(inputs));
  if (!out) return std::move(out).error();
  if (!*out) {
    ADD_FAILURE() << function_kind_display(kind) << " gave no Column";
    return EngineError::compute("no column");
  }
  return std::move(**out);
}

}  // namespace vexil::plan::test_support
