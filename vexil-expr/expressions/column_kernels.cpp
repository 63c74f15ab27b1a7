/// Column operator kernels: the shape rules of column arithmetic over the Series operations, and the
/// declared kernels of later work.
#include "vexil-expr/expressions/column_kernels.h"

#include "vexil-error/error.h"
#include "vexil-error/macros.h"

namespace vexil::expr {

namespace {

EngineError not_built(std::string_view what) {
  return EngineError::invalid_operation("{} is not built yet", what);
}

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

}  // namespace

Result<BooleanColumn> series_compare(const Series&, const Series&, CompareOp) {
  return not_built("the comparison of Series");
}

Result<Column> column_arith(const Column& left, const Column& right, ArithKind op) {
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
    VEXIL_ASSIGN_OR_RETURN(Series one, series_arith(lv, rv, op));
    return Column(ScalarColumn::from_value_series(one, out_len));
  }
  VEXIL_ASSIGN_OR_RETURN(Series out, series_arith(operand_series(left), operand_series(right), op));
  return column_from_series(std::move(out));
}

Result<Column> column_bitwise(const Column&, const Column&, BitOp) {
  return not_built("the bitwise operation of columns");
}

Result<Column> column_explode(const Column& column) {
  if (!column.dtype().is(DTag::List)) return column;
  return not_built("exploding a List column");
}

Result<Column> column_group_list(const Column&, const GroupIndex&) {
  return not_built("the per-group list aggregation");
}

Result<Column> column_reshape_list(const Column&, size_t) { return not_built("reshaping a column into lists"); }

Result<std::vector<uint32_t>> column_list_lengths(const Column&) { return not_built("reading list lengths"); }

}  // namespace vexil::expr
