/// The callable behind a function expression (ColumnFunction) and the output-type rule of an opaque
/// function (OutputTypeRule).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "vexil-core/datatypes/dtype.h"
#include "vexil-core/datatypes/schema.h"
#include "vexil-core/frame/column/column.h"
#include "vexil-error/result.h"

namespace vexil::plan {

/// Where an output Field is asked for (defined with the lowered expressions).
enum class FieldContext : uint8_t;

/// A callable over the evaluated input Columns of an expression. Immutable once made and shared by
/// reference count: one callable may run on several threads at once.
class ColumnFunction {
 public:
  virtual ~ColumnFunction() = default;

  /// The object as a type-identity handle. Default: not supported, a broken invariant (panic
  /// "not implemented: as_any not implemented for this 'opaque' function").
  virtual const void* as_any() const;
  /// Runs the function on `inputs` (the expression's inputs in order). A body may move a Column out
  /// of the list; the caller drops the list afterwards. No Column means "one null row of the
  /// expression's output Field", which the caller builds.
  virtual Result<std::optional<Column>> call_columns(std::span<Column> inputs) const = 0;
  /// Writes the callable to `out`. Default: ComputeError "serialization not supported for this
  /// 'opaque' function", `out` untouched.
  virtual Status serialize(std::vector<uint8_t>& out) const;
};

/// The rule that gives an opaque function's output Field from its input Fields.
class OutputTypeRule {
 public:
  virtual ~OutputTypeRule() = default;
  virtual Result<Field> output_field(const Schema& input_schema, FieldContext context,
                                     std::span<const Field> fields) const = 0;
};

/// The output Field of a function whose result is a String column: the first input's name with
/// the type String. No input is a broken invariant.
Field string_output_field(std::span<const Field> fields);

}  // namespace vexil::plan
