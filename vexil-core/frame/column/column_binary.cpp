/// Column arithmetic and bitwise operations: the shape rules over the Series operations.
#include "vexil-core/frame/column/column_binary.h"

#include "vexil-core/series/comparison.h"
#include "vexil-error/error.h"
#include "vexil-error/macros.h"

namespace vexil {

namespace {

Result<Series> series_arith(const Series& l, const Series& r, ArithKind op) {
  switch (op) {
    case ArithKind::Add: return l.impl().add_to(r);
    case ArithKind::Subtract: return l.impl().subtract(r);
    case ArithKind::Multiply: return l.impl().multiply(r);
    case ArithKind::Divide: return l.impl().divide(r);
    case ArithKind::Remainder: return l.impl().remainder(r);
  }
  VEXIL_UNREACHABLE();
}

// A Scalar column takes part as a one-row Series; any other form as its full Series.
Series operand_series(const Column& c) {
  if (const ScalarColumn* s = c.as_scalar()) return s->single_value_series();
  return c.materialized_series();
}

// Applies `op(left series, right series)` under the shape rules of column_arith.
template <class Op>
Result<Column> binary_columns(const Column& left, const Column& right, Op&& op) {
  const size_t ll = left.len();
  const size_t rl = right.len();
  VEXIL_ENSURE(ll == rl || ll == 1 || rl == 1, InvalidOperation,
               "cannot do a binary operation on columns of different lengths: got {} and {}", ll, rl);
  const size_t out_len = ll == 1 ? rl : ll;
  if (left.is_scalar() && right.is_scalar()) {
    const ScalarColumn& ls = *left.as_scalar();
    const ScalarColumn& rs = *right.as_scalar();
    // An empty Scalar column still computes on its value so that type errors surface.
    Series lv = ls.len() == 0 ? ls.resize(1).single_value_series() : ls.single_value_series();
    Series rv = rs.len() == 0 ? rs.resize(1).single_value_series() : rs.single_value_series();
    VEXIL_ASSIGN_OR_RETURN(Series one, op(lv, rv));
    return Column(ScalarColumn::from_value_series(one, out_len));
  }
  VEXIL_ASSIGN_OR_RETURN(Series out, op(operand_series(left), operand_series(right)));
  return column_from_series(std::move(out));
}

}  // namespace

Result<Column> column_arith(const Column& left, const Column& right, ArithKind op) {
  return binary_columns(left, right, [op](const Series& l, const Series& r) { return series_arith(l, r, op); });
}

Result<Column> column_bitwise(const Column& left, const Column& right, BitOp op) {
  return binary_columns(left, right, [op](const Series& l, const Series& r) { return series_bitwise(l, r, op); });
}

namespace {

// The Column comparison: which Series each kind of Column contributes, then the Series comparison.
Result<BooleanColumn> column_compare(const Column& left, const Column& right, CompareOp op) {
  const ScalarColumn* ls = left.as_scalar();
  const ScalarColumn* rs = right.as_scalar();
  if (ls != nullptr && rs != nullptr) {
    VEXIL_ASSIGN_OR_RETURN(BooleanColumn one,
                           series_compare(ls->single_value_series(), rs->single_value_series(), op));
    if (one.len() == 0) return one;
    const NameStr name(one.name());
    const std::optional<bool> v = one.get(0);
    return v ? BooleanColumn::full(name, *v, left.len()) : BooleanColumn::full_null(name, left.len());
  }
  // A Scalar column meets a Series as its single value, a Partitioned column as its full Series.
  auto operand = [](const Column& c, const Column& other) -> Series {
    const ScalarColumn* s = c.as_scalar();
    if (s != nullptr && other.is_series()) return s->single_value_series();
    return c.materialized_series();
  };
  return series_compare(operand(left, right), operand(right, left), op);
}

}  // namespace

Result<BooleanColumn> column_gt_eq(const Column& left, const Column& right) {
  return column_compare(left, right, CompareOp::GreaterEqual);
}

Result<BooleanColumn> column_lt_eq(const Column& left, const Column& right) {
  return column_compare(left, right, CompareOp::LessEqual);
}

}  // namespace vexil
