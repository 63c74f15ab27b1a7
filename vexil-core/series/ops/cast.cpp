/// Unresolved cast targets, the unchecked cast and the strict-cast error.
#include "vexil-core/series/ops/cast.h"

#include <charconv>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "vexil-core/chunked_array/cast.h"
#include "vexil-core/datatypes/number_text.h"
#include "vexil-core/series/downcast.h"
#include "vexil-error/env.h"
#include "vexil-error/macros.h"
#include "vexil-error/panic.h"

namespace vexil {

std::optional<DataType> materialize_cast_target(const DataType& dtype) {
  if (dtype.is(DTag::List)) {
    std::optional<DataType> inner = materialize_cast_target(dtype.inner());
    if (!inner) return std::nullopt;
    return DataType::list(std::move(*inner));
  }
  if (!dtype.is(DTag::Unknown)) return std::nullopt;
  return unknown_kind_to_dtype(dtype.unknown_kind());
}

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
    case DTag::UInt8:
    case DTag::UInt16:
    case DTag::Int128:
      panic(fmt::format("not implemented for dtype {}", s.dtype().debug()));
    case DTag::Unknown:
      if (s.dtype().is_unknown_of(UnknownTag::Int) || s.dtype().is_unknown_of(UnknownTag::Float)) {
        panic(fmt::format("not implemented for dtype {}", s.dtype().debug()));
      }
      return series_cast(s, dtype, CastMode::Overflowing);
    default:
      return series_cast(s, dtype, CastMode::Overflowing);
  }
}

namespace {

// The number of values a listing shows: VEXIL_FMT_TABLE_CELL_LIST_LEN, read at every use (default 3; a
// negative setting shows all, text that is no 64-bit integer gives the default).
uint64_t list_length_limit() {
  constexpr uint64_t kDefault = 3;
  std::optional<std::string> text = env_text("VEXIL_FMT_TABLE_CELL_LIST_LEN");
  if (!text) return kDefault;
  int64_t v = 0;
  const char* end = text->data() + text->size();
  auto [p, ec] = std::from_chars(text->data(), end, v);
  if (ec != std::errc() || p != end) return kDefault;
  return v < 0 ? std::numeric_limits<uint64_t>::max() : uint64_t(v);
}

// The value text of a listed value: numbers in decimal, texts in double quotes, null as null.
void append_value_text(std::string& out, const AnyValue& value) {
  std::visit(
      [&]<class P>(const P& p) {
        if constexpr (std::is_same_v<P, av::Null>) {
          out += "null";
        } else if constexpr (std::is_same_v<P, bool>) {
          out += p ? "true" : "false";
        } else if constexpr (std::is_same_v<P, double>) {
          write_f64_text(out, p);
        } else if constexpr (std::is_same_v<P, float>) {
          write_f32_text(out, p);
        } else if constexpr (std::is_same_v<P, __int128>) {
          write_i128_text(out, p);
        } else if constexpr (std::is_integral_v<P> && std::is_signed_v<P>) {
          write_i64_text(out, p);
        } else if constexpr (std::is_integral_v<P>) {
          write_u64_text(out, p);
        } else if (std::optional<std::string_view> text = value_as_str(value)) {
          out += '"';
          out += *text;
          out += '"';
        } else {
          out += any_value_debug(value);
        }
      },
      value.storage());
}

// The list text of `values`: all of them when they fit the limit, else the first limit - 1, an ellipsis and
// the last one ("[1, 2, … 10]").
std::string values_list_text(const Series& values) {
  const size_t n = values.len();
  if (n == 0) return "[]";
  const uint64_t limit = list_length_limit();
  std::string out = "[";
  if (limit == 0) return out + "…]";
  const size_t shown = limit < n ? size_t(limit) - 1 : n;
  for (size_t i = 0; i < shown; ++i) {
    if (i > 0) out += ", ";
    append_value_text(out, values.get_value_unchecked(i));
  }
  if (shown < n) {
    if (shown > 0) out += ", ";
    out += "… ";
    append_value_text(out, values.get_value_unchecked(n - 1));
  }
  return out + "]";
}

}  // namespace

EngineError strict_cast_error(const Series& input, const Series& out) {
  // Failing rows: a value in the input, a null in the result.
  const BooleanColumn in_null = input.is_null();
  const BooleanColumn out_null = out.is_null();
  std::vector<uint32_t> failing;
  for (size_t i = 0; i < input.len(); ++i) {
    if (out_null.get(i).value_or(false) && !in_null.get(i).value_or(false)) failing.push_back(uint32_t(i));
  }
  Result<Series> values = input.gather_by_slice(failing);
  if (!values) return values.error();
  std::string hint;
  const DataType& from = input.dtype();
  const DataType& to = out.dtype();
  if (from.is(DTag::String) && (to.is(DTag::Date) || to.is(DTag::Datetime))) {
    hint =
        "\n\nYou might want to try:\n- setting `strict=False` to set values that cannot be converted to `null`\n- "
        "using `str.strptime`, `str.to_date`, or `str.to_datetime` and providing a format string";
  } else if (to.is(DTag::Enum)) {
    hint = "\n\nEnsure that all values in the input column are present in the categories of the enum datatype.";
  }
  return EngineError::invalid_operation("conversion from `{}` to `{}` failed in column '{}' for {} out of {} values: {}{}",
                                        from, to, input.name().view(), failing.size(), input.len(),
                                        values_list_text(*values), hint);
}

}  // namespace vexil
