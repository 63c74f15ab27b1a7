/// Column arithmetic and bitwise operations: the shape rules over the Series operations.
#include "vexil-core/frame/column/column_binary.h"

#include <algorithm>
#include <utility>

#include "vexil-arrow/bitmap/ops.h"
#include "vexil-core/chunked_array/ops/align.h"
#include "vexil-core/chunked_array/ops/arity.h"
#include "vexil-core/series/arithmetic.h"
#include "vexil-core/series/comparison.h"
#include "vexil-core/series/float_checks.h"
#include "vexil-error/error.h"
#include "vexil-error/macros.h"
#include "vexil-utils/worker_pool.h"

namespace vexil {

namespace {

Result<Series> series_arith(const Series& l, const Series& r, ArithKind op) {
  switch (op) {
    case ArithKind::Add:
      return series_add(l, r);
    case ArithKind::Subtract:
      return series_sub(l, r);
    case ArithKind::Multiply:
      return series_mul(l, r);
    case ArithKind::Divide:
      return series_div(l, r);
    case ArithKind::Remainder:
      return series_rem(l, r);
  }
  VEXIL_UNREACHABLE();
}

// The Series a Column contributes next to `other`: a Scalar column is its one-value Series unless
// the other side is Partitioned (then both are materialised); every other form is its full Series.
Series operand_series(const Column& c, const Column& other) {
  const ScalarColumn* s = c.as_scalar();
  if (s != nullptr && !other.is_partitioned()) return s->single_value_series();
  return c.materialized_series();
}

// Applies `op(left series, right series)` under the shape rules of column_arith.
template <class Op>
Result<Column> binary_columns(const Column& left, const Column& right, Op&& op) {
  VEXIL_ASSIGN_OR_RETURN(const size_t out_len, check_column_binary_lengths(left, right));
  if (left.is_scalar() && right.is_scalar()) {
    const ScalarColumn& ls = *left.as_scalar();
    const ScalarColumn& rs = *right.as_scalar();
    VEXIL_ASSIGN_OR_RETURN(Series one, op(ls.single_value_series(), rs.single_value_series()));
    return Column(ScalarColumn::from_value_series(one, out_len));
  }
  VEXIL_ASSIGN_OR_RETURN(Series out, op(operand_series(left, right), operand_series(right, left)));
  return column_from_series(std::move(out));
}

// The owned forms: two Series columns go straight to the owned Series operation, which checks the
// lengths with its own text.
template <class Owned>
Result<Column> owned_columns(Column left, Column right, ArithKind op, Owned&& owned) {
  if (left.is_series() && right.is_series()) {
    VEXIL_ASSIGN_OR_RETURN(Series out, owned(std::move(left).take_materialized_series(),
                                             std::move(right).take_materialized_series()));
    return column_from_series(std::move(out));
  }
  return column_arith(left, right, op);
}

}  // namespace

Result<size_t> check_column_binary_lengths(const Column& left, const Column& right) {
  const size_t l = left.len();
  const size_t r = right.len();
  if (l == 1) return r;
  if (r == 1 || l == r) return l;
  return EngineError::invalid_operation(
      "cannot do a binary operation on columns of different lengths: got {} and {}", l, r);
}

Result<Column> column_arith(const Column& left, const Column& right, ArithKind op) {
  return binary_columns(left, right, [op](const Series& l, const Series& r) { return series_arith(l, r, op); });
}

Result<Column> column_add(Column&& left, Column&& right) {
  return owned_columns(std::move(left), std::move(right), ArithKind::Add, series_add_owned);
}
Result<Column> column_sub(Column&& left, Column&& right) {
  return owned_columns(std::move(left), std::move(right), ArithKind::Subtract, series_sub_owned);
}
Result<Column> column_mul(Column&& left, Column&& right) {
  return owned_columns(std::move(left), std::move(right), ArithKind::Multiply, series_mul_owned);
}

Result<Column> column_bitwise(const Column& left, const Column& right, BitOp op) {
  return binary_columns(left, right, [op](const Series& l, const Series& r) { return series_bitwise(l, r, op); });
}

namespace {

// A predicate of a Scalar column runs once on its value; the answer is repeated, flagged ascending.
template <class P>
Result<BooleanColumn> column_predicate(const Column& c, P&& predicate) {
  const ScalarColumn* s = c.as_scalar();
  if (s == nullptr) return predicate(c.materialized_series());
  VEXIL_ASSIGN_OR_RETURN(BooleanColumn one,
                         predicate(s->len() == 0 ? s->series_of_n(0) : s->single_value_series()));
  if (one.len() == 0) return one;
  const NameStr name(one.name());
  const std::optional<bool> v = one.get(0);
  BooleanColumn out =
      v ? BooleanColumn::full(name, *v, c.len()) : BooleanColumn::full_null(name, c.len());
  out.set_sorted_flag(Sortedness::Ascending);
  return out;
}

}  // namespace

Result<BooleanColumn> column_is_nan(const Column& c) { return column_predicate(c, series_is_nan); }
Result<BooleanColumn> column_is_not_nan(const Column& c) {
  return column_predicate(c, series_is_not_nan);
}
Result<BooleanColumn> column_is_finite(const Column& c) {
  return column_predicate(c, series_is_finite);
}
Result<BooleanColumn> column_is_infinite(const Column& c) {
  return column_predicate(c, series_is_infinite);
}

Result<Column> column_mul_scalar(Column column, int64_t factor) {
  if (const ScalarColumn* s = column.as_scalar()) {
    VEXIL_ASSIGN_OR_RETURN(Series one, series_mul_scalar(s->single_value_series(), factor));
    return Column(ScalarColumn::from_value_series(one, s->len()));
  }
  VEXIL_ASSIGN_OR_RETURN(Series out, series_mul_scalar(column.materialized_series(), factor));
  return column_from_series(std::move(out));
}

Result<Column> column_mul_scalar(Column column, uint64_t factor) {
  if (!std::in_range<int64_t>(factor)) {
    return EngineError::compute("called `Option::unwrap()` on a `None` value");
  }
  return column_mul_scalar(std::move(column), int64_t(factor));
}

Column column_new_from_index(const Column& column, size_t n) {
  if (const ScalarColumn* s = column.as_scalar()) return Column(s->resize(n));
  const Series& full = column.materialized_series();
  return Column(ScalarColumn::from_value_series(full.slice(0, std::min<size_t>(1, full.len())), n));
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

Result<BooleanColumn> column_gt(const Column& left, const Column& right) {
  return column_compare(left, right, CompareOp::Greater);
}

Result<BooleanColumn> column_lt(const Column& left, const Column& right) {
  return column_compare(left, right, CompareOp::Less);
}

namespace {

// Takes `r` over `l` when it is strictly better, or when `l` is NaN (so NaN never beats a number).
template <bool kMin, class N>
inline N pick_extreme(N l, N r) {
  if constexpr (std::is_floating_point_v<N>) {
    const bool take_r = kMin ? (r < l || l != l) : (r > l || l != l);
    return take_r ? r : l;
  } else {
    return kMin ? (r < l ? r : l) : (r > l ? r : l);
  }
}

template <bool kMin, NumericTag T>
ChunkedColumn<T> pairwise_extreme(const ChunkedColumn<T>& left, const ChunkedColumn<T>& right) {
  using N = typename T::Native;
  using A = typename T::Array;
  if (left.len() != right.len()) {
    panic(fmt::format("expected arrays of the same length, got {} and {}", left.len(), right.len()));
  }
  // A side without a valid row makes every row null.
  if (left.null_count() == left.len() || right.null_count() == right.len()) {
    return ChunkedColumn<T>::full_null_like(left, std::min(left.len(), right.len()));
  }
  auto [l, r] = align_chunk_layouts(left, right);
  ChunkVec chunks = fold_chunk_pairs(*l, *r, [](const A& a, const A& b) {
    const size_t n = a.len();
    const N* x = a.values_span().data();
    const N* y = b.values_span().data();
    arrow::Vec<N> out = arrow::Vec<N>::with_capacity(n);
    N* o = out.spare();
    // Null rows are computed like the others and masked by the validity; each row depends only on its own
    // pair, so disjoint blocks of a large chunk run on the pool.
    constexpr size_t kBlock = size_t(1) << 16;
    auto block = [&](size_t lo, size_t hi) {
      for (size_t i = lo; i < hi; ++i) o[i] = pick_extreme<kMin>(x[i], y[i]);
    };
    if (n >= 4 * kBlock) {
      worker_pool().parallel_for(0, n, block, kBlock);
    } else {
      block(0, n);
    }
    out.set_len(n);
    // A row is valid only where both sides are.
    const arrow::Bitmap* va = a.validity();
    const arrow::Bitmap* vb = b.validity();
    std::optional<arrow::Bitmap> validity;
    if (va != nullptr && vb != nullptr) {
      validity = arrow::bitmap_and(*va, *vb);
    } else if (va != nullptr) {
      validity = *va;
    } else if (vb != nullptr) {
      validity = *vb;
    }
    return A::new_unchecked(a.dtype(), std::move(out), std::move(validity));
  });
  ChunkedColumn<T> out =
      ChunkedColumn<T>::from_name_chunks_dtype(left.name_str(), std::move(chunks), left.dtype());
  return out;
}

}  // namespace

template <NumericTag T>
ChunkedColumn<T> pairwise_min(const ChunkedColumn<T>& left, const ChunkedColumn<T>& right) {
  return pairwise_extreme<true>(left, right);
}

template <NumericTag T>
ChunkedColumn<T> pairwise_max(const ChunkedColumn<T>& left, const ChunkedColumn<T>& right) {
  return pairwise_extreme<false>(left, right);
}

#define VEXIL_PAIRWISE_EXTREME(T)                                                           \
  template ChunkedColumn<T> pairwise_min<T>(const ChunkedColumn<T>&, const ChunkedColumn<T>&); \
  template ChunkedColumn<T> pairwise_max<T>(const ChunkedColumn<T>&, const ChunkedColumn<T>&);
VEXIL_PAIRWISE_EXTREME(Int32Type)
VEXIL_PAIRWISE_EXTREME(Int64Type)
VEXIL_PAIRWISE_EXTREME(UInt32Type)
VEXIL_PAIRWISE_EXTREME(UInt64Type)
VEXIL_PAIRWISE_EXTREME(Float32Type)
VEXIL_PAIRWISE_EXTREME(Float64Type)
#undef VEXIL_PAIRWISE_EXTREME

}  // namespace vexil
