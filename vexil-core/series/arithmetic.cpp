/// Series arithmetic: the steps between two Series before the implementations run, and the scaling
/// of a Series by a number.
#include "vexil-core/series/arithmetic.h"

#include <optional>
#include <string_view>
#include <utility>

#include "vexil-core/chunked_array/ops/arity.h"
#include "vexil-core/datatypes/type_visit.h"
#include "vexil-core/series/downcast.h"
#include "vexil-core/utils/arithmetic_operands.h"
#include "vexil-error/macros.h"

namespace vexil {

namespace {

enum class Arith : uint8_t { Add, Sub, Mul, Div, Rem };

// Dispatches on the left operand's implementation and passes `r` as it is, so both operands must
// already have their common type. A new Arith value needs its own case, or control reaches the
// unreachable marker.
Result<Series> run_impl(const Series& l, const Series& r, Arith op) {
  switch (op) {
    case Arith::Add:
      return l.impl().add_to(r);
    case Arith::Sub:
      return l.impl().subtract(r);
    case Arith::Mul:
      return l.impl().multiply(r);
    case Arith::Div:
      return l.impl().divide(r);
    case Arith::Rem:
      return l.impl().remainder(r);
  }
  VEXIL_UNREACHABLE();
}

// The List refusal, the coercion and the left operand's implementation; the casts die on return.
Result<Series> coerced_arith(const Series& left, const Series& right, Arith op) {
  VEXIL_TRY(refuse_list_operands(left, right));
  // The pair stays a local because run_impl works on references obtained from it; it has to live
  // until the result is built.
  VEXIL_ASSIGN_OR_RETURN(CoercedPair pair, coerce_binary_operands(left, right));
  return run_impl(pair.first.get(), pair.second.get(), op);
}

// Duration is left out on purpose of the check: series_mul accepts it on the right, while these
// three types are refused there.
bool is_date_like(const DataType& t) {
  return t.is(DTag::Date) || t.is(DTag::Datetime) || t.is(DTag::Time);
}

}  // namespace

Result<Series> series_add(const Series& left, const Series& right) {
  // Lengths are checked before types, so operands wrong in both respects report the length error.
  VEXIL_TRY(check_binary_op_lengths(left, right));
  return coerced_arith(left, right, Arith::Add);
}

Result<Series> series_sub(const Series& left, const Series& right) {
  VEXIL_TRY(check_binary_op_lengths(left, right));
  return coerced_arith(left, right, Arith::Sub);
}

Result<Series> series_rem(const Series& left, const Series& right) {
  VEXIL_TRY(check_binary_op_lengths(left, right));
  return coerced_arith(left, right, Arith::Rem);
}

Result<Series> series_mul(const Series& left, const Series& right) {
  VEXIL_TRY(check_binary_op_lengths(left, right));
  const DataType& l = left.dtype();
  const DataType& r = right.dtype();
  // Decided first, so the tests on `r` below only see a left operand that is not temporal. The
  // right operand goes over uncoerced, since a cast to a common type would lose the difference
  // between a Duration and a plain factor.
  if (l.is_temporal()) return left.impl().multiply(right);
  if (r.is(DTag::Duration)) {
    // Multiplication commutes: the Duration side knows how to scale itself.
    VEXIL_ASSIGN_OR_RETURN(Series out, right.impl().multiply(left));
    // The operands were swapped for the call, so the left name is set explicitly.
    return series_with_name(std::move(out), left.name());
  }
  if (is_date_like(r)) {
    return EngineError::invalid_operation("mul operation not supported for dtypes `{}` and `{}`", l,
                                          r);
  }
  return coerced_arith(left, right, Arith::Mul);
}

Result<Series> series_div(const Series& left, const Series& right) {
  VEXIL_TRY(check_binary_op_lengths(left, right));
  const DataType& l = left.dtype();
  const DataType& r = right.dtype();
  // Must come before the general temporal refusal, which would also catch a Duration on the left.
  // Division does not commute, so there is no swapped route as in series_mul: Duration / Int64 is
  // passed on, Int64 / Duration is refused.
  if (l.is(DTag::Duration)) return left.impl().divide(right);
  if (l.is_temporal() || r.is_temporal()) {
    return EngineError::invalid_operation("div operation not supported for dtypes `{}` and `{}`", l,
                                          r);
  }
  return coerced_arith(left, right, Arith::Div);
}

Result<Series> series_add_owned(Series left, Series right) { return series_add(left, right); }
Result<Series> series_sub_owned(Series left, Series right) { return series_sub(left, right); }
Result<Series> series_mul_owned(Series left, Series right) { return series_mul(left, right); }

namespace {

// The number as the element type N; nothing when N cannot hold it (floats take the nearest value).
template <class N>
std::optional<N> scalar_as(int64_t v) {
  if constexpr (std::is_floating_point_v<N>) {
    return N(v);
  } else {
    // std::in_range compares mathematical values, without sign conversion: 127 fits Int8 but 128
    // does not, and -1 fits no unsigned type.
    if (!std::in_range<N>(v)) return std::nullopt;
    return N(v);
  }
}

// Limits the visit to tags that are numeric and can also be a Series type; other types take the
// fallback that returns the "not implemented" error.
template <class T>
struct ScaleTagPred : std::bool_constant<NumericTag<T> && IsSeriesTag<T>::value> {};

// Runs `scale(typed column, native scalar)` on the physical form of `s`, then gives back its
// temporal type.
template <class F>
Result<Series> scale_series(const Series& s, int64_t scalar, F&& scale) {
  // Held in a local for the whole visit, because the typed column given to `scale` is borrowed
  // from it.
  const Series physical = series_to_physical(s);
  const DataType& ptype = physical.dtype();
  VEXIL_ASSIGN_OR_RETURN(
      Series out,
      visit_tags_where<ScaleTagPred>(
          ptype,
          [&]<class T>(std::type_identity<T>) -> Result<Series> {
            using N = typename T::Native;
            const std::optional<N> c = scalar_as<N>(scalar);
            // Tested before any row is read, so a factor of 300 on an Int8 Series fails even when
            // the Series is empty or all null.
            if (!c) return EngineError::compute("called `Option::unwrap()` on a `None` value");
            return wrap_column_as_series(scale(downcast_series<T>(physical), *c));
          },
          [&]() -> Result<Series> {
            return EngineError::invalid_operation("not implemented for {}", ptype.debug());
          }));
  // `out` carries only the physical type, so the original `s` is passed along to say which
  // temporal type to put back.
  return restore_temporal_type(s, std::move(out));
}

}  // namespace

Result<Series> series_add_scalar(const Series& s, uint32_t n) {
  // Widening from uint32_t to int64_t loses nothing, but the element type may still be too small:
  // adding 3000000000 to an Int32 column is an error.
  return scale_series(s, int64_t(n),
                      [](const auto& col, auto c) { return column_scaled_by_scalar<ScaleOp::Add>(col, c); });
}

Result<Series> series_mul_scalar(const Series& s, int64_t factor) {
  return scale_series(s, factor, [](const auto& col, auto c) { return column_mul_scalar(col, c); });
}

Result<Series> series_div_scalar_i32(const Series& s, int32_t divisor) {
  return scale_series(s, divisor,
                      [](const auto& col, auto c) { return column_trunc_div_scalar(col, c); });
}

// Differs from series_div_scalar_i32 in the kernel as well as the divisor's width, so the two are
// not interchangeable for signed integers: -7 / 2 gives -4 here and -3 there, while -8 / 2 gives
// -4 in both. A divisor of 0 fits every element type and so reaches the kernel.
Result<Series> series_div_scalar(const Series& s, int64_t divisor) {
  return scale_series(s, divisor,
                      [](const auto& col, auto c) { return column_div_scalar(col, c); });
}

}  // namespace vexil
