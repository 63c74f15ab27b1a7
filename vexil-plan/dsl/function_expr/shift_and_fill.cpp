/// Shift and shift-and-fill.
#include "vexil-plan/dsl/function_expr/shift_and_fill.h"

#include <optional>
#include <vector>

#include "vexil-core/chunked_array/ops/shift.h"
#include "vexil-core/datatypes/type_visit.h"
#include "vexil-core/fmt/value_text.h"
#include "vexil-core/frame/column/column_forward.h"
#include "vexil-core/frame/column/column_ops.h"
#include "vexil-core/series/downcast.h"
#include "vexil-error/macros.h"

namespace vexil::plan {
namespace {

// The amount: one row read as Int64; none when it is null.
Result<std::optional<int64_t>> read_periods(const Column& periods) {
  // Zero rows are refused just like several rows; only a null inside the single row counts as a
  // missing amount.
  if (periods.len() != 1) return EngineError::compute("n must be a single value.");
  VEXIL_ASSIGN_OR_RETURN(Column cast, column_cast(periods, DataType::int64()));
  VEXIL_ASSIGN_OR_RETURN(const Int64Column* n, series_as_int64(cast.materialized_series()));
  return n->get(0);
}

// Both entry points return this when the amount is null. Name, length and type are taken from
// `values`, so the result keeps the shape a normal shift would have.
Column nulls_like(const Column& values) {
  return column_full_null(NameStr(values.name()), values.len(), values.dtype());
}

EngineError unsupported(const DataType& t) {
  return EngineError::invalid_operation("`shift_and_fill` operation not supported for dtype `{}`", t.display());
}
EngineError fill_not_supported(const AnyValue& fill) {
  return EngineError::compute("fill value '{}' is not supported", any_value_display_text(fill));
}

// Picks the types the numeric path below is instantiated for: numeric tags that also have a Series
// type. Any other physical type lands in the fallback, which returns `unsupported`.
template <class T>
struct ShiftNumericPred : std::bool_constant<NumericTag<T> && IsSeriesTag<T>::value> {};

// The rows of a Categorical or Enum column: shifted values where the row kept one, else the fill.
Result<Column> shift_by_mask(const Column& values, int64_t n, const Column& fill) {
  const size_t len = values.len();
  // The magnitude is computed unsigned because negating the smallest int64_t would overflow; here
  // it becomes 2^63. Capping it at the length keeps the iterator arithmetic below inside the mask:
  // 5 rows shifted by -7 open 5 rows, not 7.
  const uint64_t k = n < 0 ? uint64_t(0) - uint64_t(n) : uint64_t(n);
  const size_t opened = k >= len ? len : size_t(k);
  std::vector<std::optional<bool>> mask(len, true);
  // A positive amount opens rows at the front, a negative one at the back. Five rows give F F T T
  // T for n = 2 and T T T F F for n = -2; n = 0 takes the second branch and clears nothing.
  if (n > 0) {
    std::fill(mask.begin(), mask.begin() + opened, false);
  } else {
    std::fill(mask.end() - opened, mask.end(), false);
  }
  const BooleanColumn m = BooleanColumn::from_options(NameStr(""), mask);
  const Column shifted = column_from_series(values.materialized_series().shift(n));
  VEXIL_ASSIGN_OR_RETURN(Column out, column_zip_with(shifted, m, fill));
  out.rename(NameStr(values.name()));
  return out;
}

// `T` must be the type that `physical` really holds, because the downcast relies on it. An empty
// `fill` leaves the opened rows null.
template <class T>
Result<Column> shift_typed(const Column& physical, int64_t n, std::optional<ShiftFill<T>> fill) {
  const ChunkedColumn<T>& c = downcast_series<T>(physical.materialized_series());
  VEXIL_ASSIGN_OR_RETURN(ChunkedColumn<T> out, chunked_shift(c, n, fill));
  return column_from_series(wrap_column_as_series(std::move(out)));
}

}  // namespace

Result<Column> shift_column(std::span<Column> inputs) {
  VEXIL_ASSERT(inputs.size() >= 2);
  const Column& values = inputs[0];
  VEXIL_ASSIGN_OR_RETURN(std::optional<int64_t> n, read_periods(inputs[1]));
  if (!n) return nulls_like(values);
  return column_from_series(values.materialized_series().shift(*n));
}

Result<Column> shift_and_fill_column(std::span<Column> inputs) {
  VEXIL_ASSERT(inputs.size() >= 3);
  const Column& values = inputs[0];
  const Column& fill_col = inputs[2];
  VEXIL_ASSIGN_OR_RETURN(std::optional<int64_t> periods, read_periods(inputs[1]));
  // A null amount returns before the fill is looked at, so an empty fill column is no error in
  // that case.
  if (!periods) return nulls_like(values);
  const int64_t n = *periods;
  const DataType dtype = values.dtype();
  if (fill_col.len() == 0)
    return EngineError::out_of_bounds("index {} is out of bounds for sequence of length {}", 0, 0);
  VEXIL_ASSIGN_OR_RETURN(AnyValue fill, column_get(fill_col, 0));
  Result<Column> shifted = [&]() -> Result<Column> {
    switch (dtype.tag()) {
      case DTag::Categorical:
      case DTag::Enum: return shift_by_mask(values, n, fill_col);
      case DTag::Boolean: {
        if (fill.is_null()) return shift_typed<BooleanType>(values, n, std::nullopt);
        if (const bool* b = fill.get_if<bool>()) return shift_typed<BooleanType>(values, n, *b);
        return fill_not_supported(fill);
      }
      case DTag::String: {
        if (fill.is_null()) return shift_typed<StringType>(values, n, std::nullopt);
        if (fill.is(AvTag::String) || fill.is(AvTag::StringOwned))
          return shift_typed<StringType>(values, n, value_as_str(fill));
        return fill_not_supported(fill);
      }
      case DTag::List: {
        const Column physical = column_to_physical(values);
        std::optional<Series> elements;
        // A raw pointer into the rechunked elements becomes the fill, so `elements` is declared
        // outside this branch and has to outlive the `shift_typed` call. A null fill, or elements
        // without a chunk, leaves `f` empty and the opened rows null.
        if (const auto* l = fill.get_if<av::List>()) {
          elements = Series(l->series).rechunk();
        } else if (!fill.is_null()) {
          return fill_not_supported(fill);
        }
        std::optional<ShiftFill<ListType>> f;
        if (elements && elements->n_chunks() > 0) f = elements->chunks()[0].get();
        VEXIL_ASSIGN_OR_RETURN(Column out, shift_typed<ListType>(physical, n, f));
        return column_from_physical_unchecked(out, dtype);
      }
      default: break;
    }
    const Column physical = column_to_physical(values);
    return visit_tags_where<ShiftNumericPred>(
        physical.dtype(),
        [&]<class T>(std::type_identity<T>) -> Result<Column> {
          // The fill is converted to the native type of the physical column. For an Int8 column a
          // fill of 300 does not fit, so the opened rows become null instead of raising an error.
          VEXIL_ASSIGN_OR_RETURN(Column out,
                                 shift_typed<T>(physical, n, any_value_extract<typename T::Native>(fill)));
          // Logical types were shifted as their physical numbers and must get their own type back;
          // plain numeric columns are already finished.
          if (!is_logical_dtype(dtype)) return out;
          return column_from_physical_unchecked(out, dtype);
        },
        [&]() -> Result<Column> { return unsupported(dtype); });
  }();
  return shifted;
}

}  // namespace vexil::plan
