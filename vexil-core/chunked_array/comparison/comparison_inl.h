/// The bodies of the typed column comparisons: per-chunk folds over the array kernels, the one-row broadcast and
/// the sorted shortcut. Included only by the instantiation units.
#pragma once

#include <algorithm>
#include <optional>
#include <span>
#include <utility>

#include "vexil-arrow/bitmap/builder.h"
#include "vexil-arrow/bitmap/ops.h"
#include "vexil-compute/comparisons/comparisons.h"
#include "vexil-core/chunked_array/comparison/comparison.h"
#include "vexil-core/chunked_array/ops/arity.h"
#include "vexil-error/panic.h"

namespace vexil {

namespace detail {

inline arrow::BooleanArray comparison_chunk(arrow::Bitmap values, std::optional<arrow::Bitmap> validity) {
  return arrow::BooleanArray::new_unchecked(arrow::ArrowDataType::boolean(), std::move(values), std::move(validity));
}

inline bool is_null_aware(CompareOp op) {
  return op == CompareOp::NullAwareEqual || op == CompareOp::NullAwareNotEqual;
}

// Row OP value over one chunk, as a values Bitmap. The switch runs once per chunk, never per row.
template <class A, class V>
arrow::Bitmap chunk_with_value_bits(const A& a, const V& v, CompareOp op) {
  switch (op) {
    case CompareOp::Equal: return compute::total_eq_scalar(a, v);
    case CompareOp::NotEqual: return compute::total_ne_scalar(a, v);
    case CompareOp::NullAwareEqual: return compute::total_eq_missing_scalar(a, v);
    case CompareOp::NullAwareNotEqual: return compute::total_ne_missing_scalar(a, v);
    case CompareOp::Less: return compute::total_lt_scalar(a, v);
    case CompareOp::LessEqual: return compute::total_le_scalar(a, v);
    case CompareOp::Greater: return compute::total_gt_scalar(a, v);
    case CompareOp::GreaterEqual: return compute::total_ge_scalar(a, v);
  }
  VEXIL_UNREACHABLE();
}

// Left row OP right row over one aligned pair, as a values Bitmap.
template <class A>
arrow::Bitmap chunk_pair_bits(const A& l, const A& r, CompareOp op) {
  switch (op) {
    case CompareOp::Equal: return compute::total_eq(l, r);
    case CompareOp::NotEqual: return compute::total_ne(l, r);
    case CompareOp::NullAwareEqual: return compute::total_eq_missing(l, r);
    case CompareOp::NullAwareNotEqual: return compute::total_ne_missing(l, r);
    case CompareOp::Less: return compute::total_lt(l, r);
    case CompareOp::LessEqual: return compute::total_le(l, r);
    case CompareOp::Greater: return compute::total_gt(l, r);
    case CompareOp::GreaterEqual: return compute::total_ge(l, r);
  }
  VEXIL_UNREACHABLE();
}

// The array-scalar fold: one BooleanArray per chunk; plain comparisons share the chunk's validity, the
// null-aware pair is complete without one.
template <ColumnTag T, class V>
BooleanColumn fold_with_value(const ChunkedColumn<T>& column, const V& v, CompareOp op) {
  const bool aware = is_null_aware(op);
  return apply_chunkwise<BooleanType>(column, [&](const typename T::Array& chunk) {
    arrow::Bitmap bits = chunk_with_value_bits(chunk, v, op);
    return comparison_chunk(std::move(bits), aware ? std::nullopt : chunk.optional_validity());
  });
}

// The answer for a one-row operand holding a null, measured on the other column.
template <ColumnTag T>
BooleanColumn compare_with_null_value(const ChunkedColumn<T>& other, CompareOp op) {
  if (op == CompareOp::NullAwareEqual) return other.is_null();
  if (op == CompareOp::NullAwareNotEqual) return other.is_not_null();
  return BooleanColumn::full_null(NameStr(""), other.len());
}

template <class N>
bool boundary_holds(BoundaryTest test, N x, N v) {
  switch (test) {
    case BoundaryTest::Lt: return compute::native_total_lt(x, v);
    case BoundaryTest::Le: return compute::native_total_le(x, v);
    case BoundaryTest::Gt: return compute::native_total_gt(x, v);
    case BoundaryTest::Ge: return compute::native_total_ge(x, v);
    case BoundaryTest::None: return true;
  }
  VEXIL_UNREACHABLE();
}

// Follows the runs of a result across chunks: one change from false to true is Ascending, one from true to
// false Descending, more than one Not; no change at all counts as Ascending.
class RunOrderTracker {
 public:
  void feed(size_t length, bool bit) {
    if (length == 0) return;
    if (last_ && *last_ != bit) {
      const Sortedness change = bit ? Sortedness::Ascending : Sortedness::Descending;
      state_ = state_ ? Sortedness::Not : change;
    }
    last_ = bit;
  }
  Sortedness result() const { return state_.value_or(Sortedness::Ascending); }

 private:
  std::optional<bool> last_;
  std::optional<Sortedness> state_;
};

struct BoundaryPlan {
  BoundaryTest lower;
  BoundaryTest upper;
  bool outer;
};

// The boundary tests of an operation on a column sorted ascending (`ascending`) or descending.
inline BoundaryPlan boundary_plan(CompareOp op, bool ascending) {
  using B = BoundaryTest;
  switch (op) {
    case CompareOp::Equal: return ascending ? BoundaryPlan{B::Ge, B::Le, false} : BoundaryPlan{B::Le, B::Ge, false};
    case CompareOp::NotEqual: return ascending ? BoundaryPlan{B::Ge, B::Le, true} : BoundaryPlan{B::Le, B::Ge, true};
    case CompareOp::Less: return ascending ? BoundaryPlan{B::None, B::Lt, false} : BoundaryPlan{B::Lt, B::None, false};
    case CompareOp::LessEqual:
      return ascending ? BoundaryPlan{B::None, B::Le, false} : BoundaryPlan{B::Le, B::None, false};
    case CompareOp::Greater:
      return ascending ? BoundaryPlan{B::Gt, B::None, false} : BoundaryPlan{B::None, B::Gt, false};
    case CompareOp::GreaterEqual:
      return ascending ? BoundaryPlan{B::Ge, B::None, false} : BoundaryPlan{B::None, B::Ge, false};
    default: break;
  }
  VEXIL_UNREACHABLE();
}

}  // namespace detail

template <NumericTag T>
BooleanColumn sorted_compare_mask(const ChunkedColumn<T>& column, BoundaryTest lower, BoundaryTest upper,
                                  typename T::Native value, bool outer) {
  using N = typename T::Native;
  detail::RunOrderTracker tracker;
  BooleanColumn out = apply_chunkwise<BooleanType>(column, [&](const typename T::Array& chunk) {
    const std::span<const N> xs = chunk.values_span();
    const size_t n = xs.size();
    // 1. The first row passing the lower test (the rows before it fail it).
    size_t start = 0;
    if (lower != BoundaryTest::None) {
      start = size_t(std::partition_point(xs.begin(), xs.end(),
                                          [&](N x) { return !detail::boundary_holds(lower, x, value); }) -
                     xs.begin());
    }
    // 2. The end of the run of rows from `start` on that pass the upper test.
    size_t end = n;
    if (upper != BoundaryTest::None) {
      end = size_t(std::partition_point(xs.begin() + start, xs.end(),
                                        [&](N x) { return detail::boundary_holds(upper, x, value); }) -
                   xs.begin());
    }
    // 3. Three runs of bits.
    arrow::BitmapBuilder bits = arrow::BitmapBuilder::with_capacity(n);
    bits.extend_constant(start, outer);
    bits.extend_constant(end - start, !outer);
    bits.extend_constant(n - end, outer);
    tracker.feed(start, outer);
    tracker.feed(end - start, !outer);
    tracker.feed(n - end, outer);
    return detail::comparison_chunk(std::move(bits).freeze(), std::nullopt);
  });
  out.set_sorted_flag(tracker.result());
  return out;
}

template <ViewTag T>
BooleanColumn compare_view_with_value(const ChunkedColumn<T>& column, std::span<const uint8_t> value, CompareOp op) {
  return detail::fold_with_value(column, value, op);
}

template <ComparableTag T>
BooleanColumn compare_column_with_value(const ChunkedColumn<T>& column, typename T::Value value, CompareOp op) {
  if constexpr (ViewTag<T>) {
    if constexpr (std::is_same_v<T, StringType>) {
      return compare_view_with_value(
          column, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(value.data()), value.size()), op);
    } else {
      return compare_view_with_value(column, value, op);
    }
  } else if constexpr (std::is_same_v<T, BooleanType>) {
    return detail::fold_with_value(column, value, op);
  } else {
    // Without nulls the null-aware pair is the plain one, which may take the sorted shortcut.
    if (detail::is_null_aware(op)) {
      if (column.has_nulls()) return detail::fold_with_value(column, value, op);
      op = op == CompareOp::NullAwareEqual ? CompareOp::Equal : CompareOp::NotEqual;
    }
    // The flags are read (and checked) before the null count.
    const Sortedness order = flags_sortedness(column.flags());
    if (order != Sortedness::Not && !column.has_nulls()) {
      const detail::BoundaryPlan p = detail::boundary_plan(op, order == Sortedness::Ascending);
      return sorted_compare_mask(column, p.lower, p.upper, value, p.outer);
    }
    return detail::fold_with_value(column, value, op);
  }
}

template <ComparableTag T>
BooleanColumn compare_columns(const ChunkedColumn<T>& left, const ChunkedColumn<T>& right, CompareOp op) {
  // 1. A one-row side is one value; the right side is tested first.
  if (right.len() == 1) {
    std::optional<typename T::Value> v = right.get(0);
    if (!v) return detail::compare_with_null_value(left, op);
    return compare_column_with_value(left, *v, op);
  }
  if (left.len() == 1) {
    std::optional<typename T::Value> v = left.get(0);
    if (!v) return detail::compare_with_null_value(right, op);
    return compare_column_with_value(right, *v, mirror_compare_op(op));
  }
  // 2. Aligned chunk pairs; the validity of a plain comparison is the AND of both sides'.
  const bool aware = detail::is_null_aware(op);
  return apply_aligned_pairs<BooleanType>(
      left, right, NameStr(""), DataType::boolean(),
      [&](const typename T::Array& l, const typename T::Array& r) {
        arrow::Bitmap bits = detail::chunk_pair_bits(l, r, op);
        if (aware) return detail::comparison_chunk(std::move(bits), std::nullopt);
        return detail::comparison_chunk(std::move(bits),
                                        arrow::validity_and(l.optional_validity(), r.optional_validity()));
      });
}

}  // namespace vexil
