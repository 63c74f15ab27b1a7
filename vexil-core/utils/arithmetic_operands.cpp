/// Operand rules of Series arithmetic: lengths, List refusal, coercion to a common type, temporal retyping.
#include "vexil-core/utils/arithmetic_operands.h"

#include "vexil-core/datatypes/supertype.h"
#include "vexil-error/macros.h"

namespace vexil {

Status check_binary_op_lengths(const Series& lhs, const Series& rhs) {
  const size_t l = lhs.len();
  const size_t r = rhs.len();
  // A length of 1 passes against anything, even an empty Series: 1 and 0 succeed, while 2 and 0
  // fail.
  if (l == 1 || r == 1 || l == r) return {};
  return EngineError::invalid_operation("cannot do arithmetic operation on series of different lengths: got {} and {}",
                                        l, r);
}

Status refuse_list_operands(const Series& lhs, const Series& rhs) {
  if (lhs.dtype().is(DTag::List) || rhs.dtype().is(DTag::List)) {
    return EngineError::invalid_operation("activate 'list_arithmetic, ' feature");
  }
  return {};
}

// The reference points into `dtype` and must not outlive it. A List of List of Int64 gives Int64.
const DataType& leaf_dtype(const DataType& dtype) {
  const DataType* t = &dtype;
  while (t->is(DTag::List)) t = &t->inner();
  return *t;
}

TimeUnit coarser_time_unit(TimeUnit left, TimeUnit right) {
  // Past these two tests `left` is already the coarser or equal unit: microseconds against
  // nanoseconds falls through and stays microseconds.
  if (left == TimeUnit::Nanoseconds && right == TimeUnit::Microseconds) return TimeUnit::Microseconds;
  if (right == TimeUnit::Milliseconds) return TimeUnit::Milliseconds;
  return left;
}

namespace {

// Borrows `s` when it already has `target`, else casts it non-strictly.
Result<CoercedOperand> to_target(const Series& s, const DataType& target) {
  if (datatype_eq(s.dtype(), target)) return CoercedOperand::borrowed(s);
  VEXIL_ASSIGN_OR_RETURN(Series cast, series_cast(s, target, CastMode::NonStrict));
  return CoercedOperand::owned(std::move(cast));
}

// The rule for a temporal left operand and a Duration right operand.
std::optional<CoercedPair> unify_with_duration(const Series& temporal, const Series& duration) {
  // `temporal` must be a Date, Datetime or Duration, since whatever is neither Date nor Datetime
  // is retyped as a Duration below. A Date is returned before its time unit would be read, and the
  // Duration then keeps its own unit.
  const DataType& t = temporal.dtype();
  const DataType& d = duration.dtype();
  if (t.is(DTag::Date)) return CoercedPair(CoercedOperand::borrowed(temporal), CoercedOperand::borrowed(duration));
  // A Datetime in nanoseconds with a Duration in milliseconds brings both to milliseconds, and the
  // Datetime keeps its zone.
  const TimeUnit w = coarser_time_unit(t.time_unit(), d.time_unit());
  const DataType left_target = t.is(DTag::Datetime) ? DataType::datetime(w, t.time_zone()) : DataType::duration(w);
  auto left = to_target(temporal, left_target);
  if (!left) return std::nullopt;
  auto right = to_target(duration, DataType::duration(w));
  if (!right) return std::nullopt;
  return CoercedPair(std::move(*left), std::move(*right));
}

bool is_date_or_datetime(const DataType& t) { return t.is(DTag::Date) || t.is(DTag::Datetime); }

}  // namespace

std::optional<CoercedPair> unify_time_units(const Series& lhs, const Series& rhs) {
  const DataType& l = lhs.dtype();
  const DataType& r = rhs.dtype();
  if (r.is(DTag::Duration) && (is_date_or_datetime(l) || l.is(DTag::Duration))) return unify_with_duration(lhs, rhs);
  if (l.is(DTag::Duration) && is_date_or_datetime(r)) {
    // The helper wants the Duration second, so the operands go in swapped and the pair is swapped
    // back. Without that, a non-commutative operation such as subtraction would run the wrong way
    // round.
    auto swapped = unify_with_duration(rhs, lhs);
    if (!swapped) return std::nullopt;
    return CoercedPair(std::move(swapped->second), std::move(swapped->first));
  }
  return std::nullopt;
}

Result<CoercedPair> coerce_binary_operands(const Series& lhs, const Series& rhs) {
  // An empty answer means either no such temporal pair or a failed cast; both go on to the
  // supertype rule.
  if (auto unified = unify_time_units(lhs, rhs)) return std::move(*unified);
  const DataType& l = lhs.dtype();
  const DataType& r = rhs.dtype();
  VEXIL_ASSIGN_OR_RETURN(DataType super, supertype_or_error(leaf_dtype(l), leaf_dtype(r)));
  DataType left_target = replace_leaf_dtype(l, super);
  DataType right_target = replace_leaf_dtype(r, super);
  // Rebuilding the layers can leave the sides unequal: with leaf supertype S, a List and a plain
  // operand become List of S and S. The second lookup gives both one target.
  if (l.is(DTag::List) || r.is(DTag::List)) {
    VEXIL_ASSIGN_OR_RETURN(DataType both, supertype_or_error(left_target, right_target));
    left_target = both;
    right_target = std::move(both);
  }
  VEXIL_ASSIGN_OR_RETURN(CoercedOperand left, to_target(lhs, left_target));
  VEXIL_ASSIGN_OR_RETURN(CoercedOperand right, to_target(rhs, right_target));
  return CoercedPair(std::move(left), std::move(right));
}

Result<Series> restore_temporal_type(const Series& input, Series result) {
  const DataType& t = input.dtype();
  // Passing the whole of `t`, not just its tag, is what carries the unit and zone over to the
  // result.
  if (t.is(DTag::Date) || t.is(DTag::Datetime) || t.is(DTag::Duration) || t.is(DTag::Time)) {
    return series_from_physical(result, t);
  }
  return result;
}

}  // namespace vexil
