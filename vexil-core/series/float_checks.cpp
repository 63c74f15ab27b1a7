/// The float value tests of Series over the one float class definition.
#include "vexil-core/series/float_checks.h"

#include <span>
#include <string_view>

#include "vexil-compute/arity/float_class.h"
#include "vexil-core/chunked_array/ops/arity.h"
#include "vexil-core/chunked_array/ops/boolean_logic.h"
#include "vexil-core/series/downcast.h"
#include "vexil-error/macros.h"

namespace vexil {

namespace {

using compute::FloatClass;

// Gives the operation name for the message in classify. Infinite leaves the switch and shares the
// final return, so the function has a result on every path.
std::string_view class_word(FloatClass test) {
  switch (test) {
    case FloatClass::Nan:
      return "is_nan";
    case FloatClass::NotNan:
      return "is_not_nan";
    case FloatClass::Finite:
      return "is_finite";
    case FloatClass::Infinite:
      break;
  }
  return "is_infinite";
}

template <FloatTag T>
BooleanColumn classify_column(const ChunkedColumn<T>& column, FloatClass test) {
  using N = typename T::Native;
  // An empty column also takes this exit, since 0 nulls equal 0 rows, and yields an empty result.
  if (column.null_count() == column.len())
    return BooleanColumn::full_null(column.name_str(), column.len());
  return apply_chunkwise<BooleanType>(column, [test](const arrow::PrimitiveArray<N>& chunk) {
    const std::span<const N> values(chunk.values().data(), chunk.len());
    // The test runs over all slots, including those under a null, whose stored values mean
    // nothing. Attaching the chunk's validity afterwards hides those answers again.
    return compute::float_classify(values, test).with_validity(chunk.optional_validity());
  });
}

Result<BooleanColumn> classify(const Series& s, FloatClass test) {
  const DataType& dtype = s.dtype();
  if (dtype.is(DTag::Float32)) return classify_column(downcast_series<Float32Type>(s), test);
  if (dtype.is(DTag::Float64)) return classify_column(downcast_series<Float64Type>(s), test);
  if (dtype.is_integer()) {
    // For the integers [1, null] this gives [true, null] for is_finite and is_not_nan, and [false,
    // null] for is_nan and is_infinite.
    const bool constant = test == FloatClass::NotNan || test == FloatClass::Finite;
    // The answer is a single chunk however many the Series has, so it needs the validity merged
    // over all chunks.
    arrow::BooleanArray one =
        arrow::BooleanArray::full(s.len(), constant).with_validity(s.merged_validity());
    return BooleanColumn::from_array(s.name(), std::move(one));
  }
  return EngineError::invalid_operation("`{}` operation not supported for dtype `{}`",
                                        class_word(test), dtype);
}

}  // namespace

Result<BooleanColumn> series_is_nan(const Series& s) { return classify(s, FloatClass::Nan); }
Result<BooleanColumn> series_is_not_nan(const Series& s) { return classify(s, FloatClass::NotNan); }
Result<BooleanColumn> series_is_finite(const Series& s) { return classify(s, FloatClass::Finite); }
Result<BooleanColumn> series_is_infinite(const Series& s) {
  return classify(s, FloatClass::Infinite);
}

Result<Series> series_drop_nans(const Series& s) {
  // Needed as more than a shortcut: classify refuses types such as String, which here should pass
  // through unchanged.
  if (!s.dtype().is_float()) return s;
  // Keep a row when it is not NaN or null: the not-NaN bits with every null row set.
  VEXIL_ASSIGN_OR_RETURN(BooleanColumn not_nan, series_is_not_nan(s));
  // For [1.0, NaN, null] the not-NaN bits are [true, false, null] and the null bits [false, false,
  // true]. Their three-valued OR is [true, false, true], which drops only the NaN. The mask itself
  // has no nulls left.
  VEXIL_ASSIGN_OR_RETURN(BooleanColumn keep, chunked_bool_or(not_nan, s.is_null()));
  return s.filter(keep);
}

}  // namespace vexil
