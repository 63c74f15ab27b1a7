/// The bodies of the plain function kinds, the horizontal ones, and the binary and categorical groups.
#pragma once

#include <optional>
#include <span>

#include "vexil-core/frame/column/column.h"
#include "vexil-error/result.h"
#include "vexil-plan/dsl/function_kind.h"

namespace vexil::plan {

/// Runs the body of a plain (non-group) kind on its inputs. No Column means one null row of the
/// output Field (the horizontal operations without input).
Result<std::optional<Column>> call_plain_function(const FunctionKind& kind, std::span<Column> inputs);

/// bin.contains, bin.starts_with, bin.ends_with (values, pattern) and bin.size_bytes (values).
Result<Column> call_binary_function(FunctionKind::Binary sub, std::span<Column> inputs);

/// cat.get_categories: every category of the input's map, in code order, as String.
Result<Column> categorical_get_categories(const Column& input);

/// NullCount: a one-row UInt32 Series column holding the input's null count.
Column null_count_column(const Column& input);
/// Repeat (module `repeat`): row 0 of `value` as a Scalar column of the count read from `count`.
Result<Column> repeat_column(const Column& value, const Column& count);
/// UpperBound and LowerBound: the extreme value of the physical type as a one-row Scalar column.
Result<Column> bound_column(const Column& input, bool upper);
/// ConcatExpr (module `concat`): the inputs appended in order under the first's name.
Result<Column> concat_columns(std::span<const Column> inputs, bool rechunk);
/// DropNans: float columns lose their NaN rows (null rows stay); other types come back unchanged.
Result<Column> drop_nans_column(const Column& input);
/// ExtendConstant: the values followed by n rows of the value (both one-row columns).
Result<Column> extend_constant_column(const Column& values, const Column& value, const Column& n);

}  // namespace vexil::plan
