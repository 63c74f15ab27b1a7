/// The power functions.
#include "vexil-plan/dsl/function_expr/pow.h"

#include <cmath>

#include "vexil-core/chunked_array/ops/power.h"
#include "vexil-core/datatypes/type_visit.h"
#include "vexil-core/frame/column/column_ops.h"
#include "vexil-core/series/arithmetic.h"
#include "vexil-core/series/downcast.h"
#include "vexil-error/macros.h"

namespace vexil::plan {
namespace {

// This is just the first gate. Int128 passes it and works as an exponent, but as a base it is
// turned away later by the fallback of the type visit in `pow_columns`.
bool is_pow_numeric(const DataType& t) {
  return t.is_numeric() || t.is(DTag::Int128) || t.is_unknown_of(UnknownTag::Int);
}

// Wraps the concept in a type trait, because `visit_tags_where` takes a class template as its
// filter.
template <class T>
struct PowBasePred : std::bool_constant<PowBaseTag<T>> {};

// The base to the exponent, both already in their types (PowExponentTag<T> for the exponent).
template <PowBaseTag T>
Result<Column> power_of(const Column& base_col, const Column& exponent_col) {
  using E = PowExponentTag<T>;
  const Series& base = base_col.materialized_series();
  const Series& exponent = exponent_col.materialized_series();
  const ChunkedColumn<T>& b = downcast_series<T>(base);
  const ChunkedColumn<E>& e = downcast_series<E>(exponent);
  // One exponent for all rows allows the shortcuts below, which are tried from cheapest to most
  // general.
  if (e.len() == 1) {
    const std::optional<typename E::Native> v = e.get(0);
    // A null exponent makes every row null, with the base's length and type kept.
    if (!v) return column_full_null(NameStr(base_col.name()), base_col.len(), base.dtype());
    const auto x = *v;
    if (x == 1) return base_col;
    // The fractional tests apply to float bases alone; integer bases have an integer exponent type
    // here.
    if constexpr (FloatTag<T>) {
      if (x == 0.5) return column_from_series(wrap_column_as_series(chunked_sqrt(b)));
      // Small whole exponents multiply instead of calling the general power.
      if (x > 1 && x < 10 && x == std::trunc(x)) {
        Series acc = base;
        for (int i = 1; i < static_cast<int>(x); ++i) {
          VEXIL_ASSIGN_OR_RETURN(acc, series_mul(acc, base));
        }
        return column_from_series(std::move(acc));
      }
    }
    // Integer powers wrap, so square-and-multiply equals the repeated multiplication bit for bit.
    return column_from_series(wrap_column_as_series(chunked_pow_by_scalar(b, x)));
  }
  // Reached when the exponent does not have exactly one row: rows are paired, or a one-row base
  // meets many exponents.
  VEXIL_ASSIGN_OR_RETURN(ChunkedColumn<T> out, chunked_pow(b, e));
  return column_from_series(wrap_column_as_series(std::move(out)));
}

Result<Column> float_power(const Column& base, const Column& exponent, const DataType& float_type) {
  VEXIL_ASSIGN_OR_RETURN(Column b, column_cast(base, float_type));
  // The exponent is cast strictly, so a value that does not convert is an error and not a null
  // that would blank the result. `float_type` must be Float32 or Float64, as anything but Float32
  // runs as Float64.
  VEXIL_ASSIGN_OR_RETURN(Column e, column_strict_cast(exponent, float_type));
  if (float_type.is(DTag::Float32)) return power_of<Float32Type>(b, e);
  return power_of<Float64Type>(b, e);
}

constexpr std::string_view kNegativeHint =
    "\n\nHint: if you were trying to raise an integer to a negative integer power, please cast your base or "
    "exponent to float first.";

Result<Column> root(std::span<Column> inputs, bool cube) {
  VEXIL_ASSERT(!inputs.empty());
  const Series& s = inputs[0].materialized_series();
  VEXIL_ASSIGN_OR_RETURN(Series out, cube ? series_cbrt(s) : series_sqrt(s));
  return column_from_series(std::move(out));
}

}  // namespace

Result<Column> pow_columns(std::span<Column> inputs) {
  VEXIL_ASSERT(inputs.size() >= 2);
  const Column& base = inputs[0];
  const Column& exponent = inputs[1];
  const size_t n = base.len(), m = exponent.len();
  // Lengths 3 and 3, 3 and 1, or 1 and 3 pass; 3 and 2 do not.
  if (n != m && n != 1 && m != 1) {
    return EngineError::compute("exponent shape: {} in `pow` expression does not match that of the base: {}", m,
                                n);
  }
  const DataType bt = base.dtype();
  const DataType et = exponent.dtype();
  if (!is_pow_numeric(bt))
    return EngineError::invalid_operation("`pow` operation not supported for dtype `{}` as base", bt.display());
  if (!is_pow_numeric(et))
    return EngineError::invalid_operation("`pow` operation not supported for dtype `{}` as exponent",
                                          et.display());
  // A float base settles the type alone: Float32 to a Float64 exponent is computed in Float32.
  if (bt.is_float()) return float_power(base, exponent, bt);
  return visit_tags_where<PowBasePred>(
      bt,
      [&]<class T>(std::type_identity<T>) -> Result<Column> {
        // The visit also instantiates this lambda for float tags, so the branch must compile,
        // although float bases have already returned above.
        if constexpr (FloatTag<T>) {
          return float_power(base, exponent, bt);
        } else {
          // An Int64 base with a Float32 exponent is computed, and returned, as Float32.
          if (et.is_float()) return float_power(base, exponent, et);
          // An exponent of -1 does not fit UInt32, so the strict cast fails and the hint is
          // appended. The hint follows any failure of this cast, including an exponent above
          // 4294967295.
          Result<Column> e = column_strict_cast(exponent, DataType::uint32());
          if (!e) return EngineError::invalid_operation("{}{}", e.error().display(), kNegativeHint);
          return power_of<T>(base, *e);
        }
      },
      [&]() -> Result<Column> {
        // Catches bases that pass `is_pow_numeric` but have no power implementation.
        return EngineError::invalid_operation("`pow` operation not supported for dtype `{}` as base",
                                              bt.display());
      });
}

Result<Column> sqrt_column(std::span<Column> inputs) { return root(inputs, false); }
Result<Column> cbrt_column(std::span<Column> inputs) { return root(inputs, true); }

}  // namespace vexil::plan
