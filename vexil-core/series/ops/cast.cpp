/// Unresolved cast targets, the unchecked cast and the strict-cast error.
#include "vexil-core/series/ops/cast.h"

#include <cstdint>
#include <string>
#include <vector>

#include "vexil-core/chunked_array/cast.h"
#include "vexil-arrow/fmt/number_text.h"
#include "vexil-core/fmt/value_text.h"
#include "vexil-core/series/downcast.h"
#include "vexil-error/macros.h"
#include "vexil-error/panic.h"

namespace vexil {

// Recurses to the innermost type and rebuilds the List layers only if something there was
// resolved: List(List(Unknown(Float))) becomes List(List(Float64)), while List(Int32) gives
// nullopt. An empty result therefore means that the caller keeps its own `dtype`; it is not a
// failure.
std::optional<DataType> materialize_cast_target(const DataType& dtype) {
  if (dtype.is(DTag::List)) {
    std::optional<DataType> inner = materialize_cast_target(dtype.inner());
    if (!inner) return std::nullopt;
    return DataType::list(std::move(*inner));
  }
  if (!dtype.is(DTag::Unknown)) return std::nullopt;
  return unknown_kind_to_dtype(dtype.unknown_kind());
}

// Chooses the kernel by the source type alone; the target is handed on, and the kernel decides
// what it can produce. The downcast in each case must name the type of its tag.
Result<Series> series_cast_unchecked(const Series& s, const DataType& dtype) {
  switch (s.dtype().tag()) {
    case DTag::UInt32:
      return chunked_cast_numeric_unchecked(downcast_series<UInt32Type>(s), dtype);
    case DTag::UInt64:
      return chunked_cast_numeric_unchecked(downcast_series<UInt64Type>(s), dtype);
    case DTag::Int8:
      return chunked_cast_numeric_unchecked(downcast_series<Int8Type>(s), dtype);
    case DTag::Int16:
      return chunked_cast_numeric_unchecked(downcast_series<Int16Type>(s), dtype);
    case DTag::Int32:
      return chunked_cast_numeric_unchecked(downcast_series<Int32Type>(s), dtype);
    case DTag::Int64:
      return chunked_cast_numeric_unchecked(downcast_series<Int64Type>(s), dtype);
    case DTag::Float32:
      return chunked_cast_numeric_unchecked(downcast_series<Float32Type>(s), dtype);
    case DTag::Float64:
      return chunked_cast_numeric_unchecked(downcast_series<Float64Type>(s), dtype);
    case DTag::Binary:
      return chunked_cast_binary_unchecked(downcast_series<BinaryType>(s), dtype);
    case DTag::List:
      return chunked_cast_list_unchecked(downcast_series<ListType>(s), dtype);
    case DTag::UInt8:
    case DTag::UInt16:
    case DTag::Int128:
      panic(fmt::format("not implemented for dtype {}", s.dtype().debug()));
    case DTag::Unknown:
      if (s.dtype().is_unknown_of(UnknownTag::Int) || s.dtype().is_unknown_of(UnknownTag::Float)) {
        panic(fmt::format("not implemented for dtype {}", s.dtype().debug()));
      }
      return series_cast(s, dtype, CastMode::Overflowing);
    // Source types without a kernel of their own here, such as Boolean and String, take the
    // ordinary cast in Overflowing mode, and its errors come back through the Result.
    default:
      return series_cast(s, dtype, CastMode::Overflowing);
  }
}

namespace {

// The failing values as a displayed list cell shows them ("[1, 2, … 10]").
std::string values_list_text(const Series& values) {
  std::string out;
  // If formatting fails, whatever `out` holds is dropped for a placeholder, so the caller can
  // still build its message.
  if (!format_list_display(out, values.impl())) return "[…]";
  return out;
}

}  // namespace

// Compares the two columns row by row, so `out` must be the cast of exactly these rows, in the
// same order. For input [1, null, 300] and result [1, null, null] only row 2 counts as failing,
// and the message says 1 out of 3 values.
EngineError strict_cast_error(const Series& input, const Series& out) {
  // Failing rows: a value in the input, a null in the result.
  const BooleanColumn in_null = input.is_null();
  const BooleanColumn out_null = out.is_null();
  std::vector<uint32_t> failing;
  for (size_t i = 0; i < input.len(); ++i) {
    // A row that was null before the cast is not a failure, hence both masks are needed.
    if (out_null.get(i).value_or(false) && !in_null.get(i).value_or(false)) failing.push_back(uint32_t(i));
  }
  Result<Series> values = input.gather_by_slice(failing);
  // If the failing values cannot be gathered, that error is returned in place of the cast error.
  if (!values) return values.error();
  std::string hint;
  const DataType& from = input.dtype();
  const DataType& to = out.dtype();
  // The source type matters only for the Date and Datetime hint; an Enum target gets its hint from
  // any source type.
  if (from.is(DTag::String) && (to.is(DTag::Date) || to.is(DTag::Datetime))) {
    hint =
        "\n\nYou might want to try:\n- setting `strict=False` to set values that cannot be converted to `null`\n- "
        "using `str.strptime`, `str.to_date`, or `str.to_datetime` and providing a format string";
  } else if (to.is(DTag::Enum)) {
    hint = "\n\nEnsure that all values in the input column are present in the categories of the enum datatype.";
  }
  // The total is the full input length, so rows that were already null are included in it.
  return EngineError::invalid_operation("conversion from `{}` to `{}` failed in column '{}' for {} out of {} values: {}{}",
                                        from, to, input.name().view(), failing.size(), input.len(),
                                        values_list_text(*values), hint);
}

}  // namespace vexil
