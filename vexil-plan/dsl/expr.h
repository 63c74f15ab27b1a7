/// Expr: the query-language expression tree built by the lazy API and lowered at collect.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "vexil-core/chunked_array/ops/aggregate/quantile.h"
#include "vexil-core/chunked_array/ops/sort/sort_options.h"
#include "vexil-core/datatypes/dtype.h"
#include "vexil-error/result.h"
#include "vexil-plan/dsl/function_kind.h"
#include "vexil-plan/plans/lit.h"
#include "vexil-utils/vx_str/name_str.h"

namespace vexil::plan {

class Expr;
struct QueryPlan;
struct SelectorTree;

/// A shared, immutable sub-expression. Never hold a weak reference to one: the sole-holder test
/// that lets lowering and release take a block over relies on there being none.
using ExprRef = std::shared_ptr<const Expr>;

/// Binary operators in their fixed byte order.
enum class Operator : uint8_t {
  Eq, EqValidity, NotEq, NotEqValidity, Lt, LtEq, Gt, GtEq, Plus, Minus, Multiply, Divide,
  TrueDivide, FloorDivide, Modulus, And, Or, Xor, LogicalAnd, LogicalOr,
};
/// Returns the operator's token ("==", "//", "&", ...).
std::string_view operator_text(Operator op);

/// Cast options; 0 is strict, every other value non-strict.
enum class CastOptions : uint8_t { Strict = 0, NonStrict = 1, Overflowing = 2 };

/// Aggregations of the query language, in their fixed order (not that of the lowered kinds).
enum class AggKind : uint8_t {
  Min, Max, Median, NUnique, First, Last, Mean, Implode, Count, Quantile, Sum, AggGroups, Std, Var,
};

/// How a window result is mapped back to rows.
enum class WindowMapping : uint8_t { GroupsToRows, Explode, Join };
struct WindowOptions {
  WindowMapping mapping = WindowMapping::GroupsToRows;
  bool operator==(const WindowOptions&) const = default;
};

/// A user callable over columns (the opaque function of an expression); defined by the layer that
/// evaluates expressions. Compared by identity.
class ColumnFunction;
/// The rule that gives an opaque function's output field; compared by identity.
class OutputTypeRule;
/// A renaming of output names.
using RenameFn = std::shared_ptr<const std::function<Result<NameStr>(const NameStr&)>>;

/// An item of an exclusion list: a column name or a type.
struct ExcludedItem {
  std::variant<NameStr, DataType> v;
  bool operator==(const ExcludedItem&) const = default;
};

/// Payloads of the Expr variants (tag order below).
namespace ex {
struct Alias { ExprRef input; NameStr name; };
struct Column { NameStr name; };
struct Columns { std::shared_ptr<const std::vector<NameStr>> names; };
struct DtypeColumns { std::vector<DataType> dtypes; };
struct IndexColumns { std::shared_ptr<const std::vector<int64_t>> indices; };
struct Literal { LitValue value; };
struct BinaryOp { ExprRef left; Operator op; ExprRef right; };
struct Cast { ExprRef input; DataType dtype; CastOptions options; };
struct Sort { ExprRef input; SingleSortOptions options; };
struct Gather { ExprRef expr; ExprRef idx; bool returns_scalar; };
struct SortBy { ExprRef expr; std::vector<Expr> by; SortMultipleOptions options; };
/// `param` is `propagate_nans` (Min, Max), `include_nulls` (Count) or `ddof` (Std, Var);
/// `quantile` and `method` are used by Quantile only.
struct Agg {
  AggKind kind;
  ExprRef input;
  uint8_t param = 0;
  ExprRef quantile;
  QuantileRule method = QuantileRule::Nearest;
};
struct Ternary { ExprRef predicate; ExprRef truthy; ExprRef falsy; };
struct Function { std::vector<Expr> input; FunctionKind function; FunctionOptions options; };
struct Explode { ExprRef input; };
struct Filter { ExprRef input; ExprRef by; };
struct Window {
  ExprRef function;
  std::vector<Expr> partition_by;
  std::optional<std::pair<ExprRef, SingleSortOptions>> order_by;
  WindowOptions options;
};
struct Wildcard {};
struct Slice { ExprRef input; ExprRef offset; ExprRef length; };
struct Exclude { ExprRef input; std::vector<ExcludedItem> items; };
struct NameKeep { ExprRef input; };
struct Len {};
struct Nth { int64_t n; };
struct RenameAlias { RenameFn function; ExprRef expr; };
/// The display name is `options.display_name`.
struct OpaqueFunction {
  std::vector<Expr> input;
  std::shared_ptr<const ColumnFunction> function;
  std::shared_ptr<const OutputTypeRule> output_type;
  FunctionOptions options;
};
struct Subplan { std::shared_ptr<const QueryPlan> plan; std::vector<std::string> names; };
struct Selector { std::shared_ptr<const SelectorTree> tree; };
}  // namespace ex

/// The 27 Expr variants in their fixed order.
enum class ExprKind : uint8_t {
  Alias, Column, Columns, DtypeColumns, IndexColumns, Literal, BinaryOp, Cast, Sort, Gather, SortBy,
  Agg, Ternary, Function, Explode, Filter, Window, Wildcard, Slice, Exclude, NameKeep, Len, Nth,
  RenameAlias, OpaqueFunction, Subplan, Selector,
};

/// A query-language expression. A value whose sub-expressions are shared immutable blocks, so a
/// copy is cheap (lists of expressions are copied element by element). Destruction, copying,
/// comparison, hashing and display survive arbitrarily deep trees. Safe to read from many threads.
class Expr {
 public:
  using Storage =
      std::variant<ex::Alias, ex::Column, ex::Columns, ex::DtypeColumns, ex::IndexColumns,
                   ex::Literal, ex::BinaryOp, ex::Cast, ex::Sort, ex::Gather, ex::SortBy, ex::Agg,
                   ex::Ternary, ex::Function, ex::Explode, ex::Filter, ex::Window, ex::Wildcard,
                   ex::Slice, ex::Exclude, ex::NameKeep, ex::Len, ex::Nth, ex::RenameAlias,
                   ex::OpaqueFunction, ex::Subplan, ex::Selector>;

  /// Builds `Wildcard`.
  Expr();
  template <class P>
    requires std::is_constructible_v<Storage, P&&> && (!std::is_same_v<std::decay_t<P>, Expr>)
  Expr(P&& payload) : v_(std::forward<P>(payload)) {}  // NOLINT: implicit by design
  Expr(const Expr& other);
  Expr(Expr&& other) noexcept;
  Expr& operator=(const Expr& other);
  Expr& operator=(Expr&& other) noexcept;
  ~Expr();

  ExprKind kind() const { return static_cast<ExprKind>(v_.index()); }
  const Storage& storage() const { return v_; }
  template <class P>
  const P* get_if() const { return std::get_if<P>(&v_); }

  /// Structural equality; shared blocks are equal by identity first.
  bool operator==(const Expr& other) const;
  /// Structural hash, consistent with ==.
  size_t hash() const;
  /// Returns the expression's text form.
  std::string display() const;

  /// Appends the direct sub-expressions in field order.
  void children(std::vector<const Expr*>& out) const;

 private:
  friend Expr take_or_clone(ExprRef&& ref);
  Storage v_;
};

/// Moves `e` into a new shared block.
inline ExprRef share(Expr e) { return std::make_shared<const Expr>(std::move(e)); }
/// Returns the expression of `ref`: moved out when `ref` is its only holder, else copied.
Expr take_or_clone(ExprRef&& ref);

/// Writes the text form of `e` to `sink`.
bool format_expr(const Expr& e, TextSink& sink);

}  // namespace vexil::plan

template <>
struct std::hash<vexil::plan::Expr> {
  size_t operator()(const vexil::plan::Expr& e) const { return e.hash(); }
};

namespace vexil::plan {

/// A column selector: set operations over selectors, with expressions at the leaves.
struct SelectorTree {
  enum class Op : uint8_t { Union, Difference, SymmetricDifference, Intersection, Root };
  Op op = Op::Root;
  std::shared_ptr<const SelectorTree> left;
  std::shared_ptr<const SelectorTree> right;
  /// The leaf expression of `Root`.
  std::optional<Expr> root;

  bool operator==(const SelectorTree& o) const;
};

}  // namespace vexil::plan
