/// ExprIR: an expression as a lowered plan node holds it (root Node, output name, cached type).
#pragma once

#include <cstdint>
#include <variant>

#include "vexil-core/datatypes/dtype.h"
#include "vexil-core/datatypes/schema.h"
#include "vexil-error/result.h"
#include "vexil-plan/utils/arena.h"
#include "vexil-utils/once_cell.h"
#include "vexil-utils/vx_str/name_str.h"

namespace vexil::plan {

struct ExprNode;

/// Where an ExprIR's output name came from.
struct ExprOutputName {
  enum class Kind : uint8_t { None, LiteralLhs, ColumnLhs, Alias };
  Kind kind = Kind::None;
  NameStr name;

  static ExprOutputName none() { return {}; }
  static ExprOutputName literal_lhs(NameStr n) { return {Kind::LiteralLhs, std::move(n)}; }
  static ExprOutputName column_lhs(NameStr n) { return {Kind::ColumnLhs, std::move(n)}; }
  static ExprOutputName alias(NameStr n) { return {Kind::Alias, std::move(n)}; }
  bool operator==(const ExprOutputName&) const = default;
};

/// The context an expression is resolved in.
enum class FieldContext : uint8_t { Default, Aggregation };

/// An expression of a lowered plan node: the root Node in the expression arena, the output name and
/// the output type, computed once.
class ExprIR {
 public:
  ExprIR(Node node, ExprOutputName name) : output_name_(std::move(name)), node_(node) {}

  Node node() const { return node_; }
  void set_node(Node n) { node_ = n; }
  const ExprOutputName& output_name_inner() const { return output_name_; }
  void set_output_name(ExprOutputName n) { output_name_ = std::move(n); }

  /// Returns the output name; an unnamed ExprIR panics ("no output name set").
  const NameStr& output_name() const;
  /// Fills the type cell when it is empty (a type for a set cell is dropped).
  ExprIR&& with_dtype(DataType dtype) &&;
  /// Replaces the type cell.
  void set_dtype(DataType dtype) { output_dtype_.reset(std::move(dtype)); }
  /// Forgets the stored type.
  void reset_dtype() { output_dtype_.reset(); }
  /// Returns the stored type, if any.
  const DataType* stored_dtype() const { return output_dtype_.get(); }
  /// Returns the output type, resolving and storing it on first use; a failure leaves the cell empty.
  Result<DataType> dtype(const Schema& schema, FieldContext ctx, const NodeArena<ExprNode>& arena) const;
  /// Returns the Field (output name, type).
  Result<Field> field(const Schema& schema, FieldContext ctx, const NodeArena<ExprNode>& arena) const;

 private:
  ExprOutputName output_name_;
  Node node_;
  OnceCell<DataType> output_dtype_;
};

}  // namespace vexil::plan
