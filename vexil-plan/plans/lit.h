/// LitValue: the constant of a literal expression, and its name, type, value form and materialisation.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "vexil-core/datatypes/any_value.h"
#include "vexil-core/datatypes/dtype.h"
#include "vexil-plan/utils/text_sink.h"
#include "vexil-utils/vx_str/name_str.h"

namespace vexil::plan {

/// Payloads of the LitValue kinds; distinct structs so that the variant index is the kind.
namespace litv {
struct Null {};
struct Boolean { bool v; };
struct String { NameStr text; };
struct Binary { std::vector<uint8_t> bytes; };
struct UInt32 { uint32_t v; };
struct UInt64 { uint64_t v; };
struct Int8 { int8_t v; };
struct Int16 { int16_t v; };
struct Int32 { int32_t v; };
struct Int64 { int64_t v; };
struct Float32 { float v; };
struct Float64 { double v; };
/// The integers low .. high (exclusive) of `dtype`.
struct Range { int64_t low; int64_t high; DataType dtype; };
struct Date { int32_t days; };
struct Datetime { int64_t value; TimeUnit unit; std::optional<NameStr> zone; };
struct Duration { int64_t value; TimeUnit unit; };
struct Time { int64_t ns; };
/// A whole Series, shared. Its name is recorded when the literal is built, by the layer that holds the
/// Series, so naming a literal never reaches into the series layer.
struct Series { std::shared_ptr<SeriesImpl> series; NameStr name; };
/// A value with its type; the value is always owned.
struct Scalar { DataType dtype; AnyValue value; };
struct DynFloat { double v; };
struct DynInt { __int128 v; };
struct DynStr { NameStr text; };
}  // namespace litv

/// The 22 literal kinds in their fixed order.
enum class LitKind : uint8_t {
  Null, Boolean, String, Binary, UInt32, UInt64, Int8, Int16, Int32, Int64, Float32, Float64,
  Range, Date, Datetime, Duration, Time, Series, Scalar, DynFloat, DynInt, DynStr,
};

/// The constant of a literal expression. Owns its texts and bytes; a Series is shared.
struct LitValue {
  using Storage = std::variant<litv::Null, litv::Boolean, litv::String, litv::Binary, litv::UInt32,
                               litv::UInt64, litv::Int8, litv::Int16, litv::Int32, litv::Int64,
                               litv::Float32, litv::Float64, litv::Range, litv::Date, litv::Datetime,
                               litv::Duration, litv::Time, litv::Series, litv::Scalar, litv::DynFloat,
                               litv::DynInt, litv::DynStr>;
  Storage v;

  LitKind kind() const { return static_cast<LitKind>(v.index()); }
  template <class P>
  const P* get_if() const { return std::get_if<P>(&v); }

  static LitValue null() { return {litv::Null{}}; }
  static LitValue string(std::string_view s) { return {litv::String{NameStr(s)}}; }
};

/// Compares kind and value: floats by IEEE (NaN differs from NaN), Series by null-aware equality,
/// ranges by both bounds and their type.
bool operator==(const LitValue& a, const LitValue& b);
/// Hashes consistently with ==, 0.0 and -0.0 alike.
size_t lit_hash(const LitValue& v);

/// Returns the output name of a literal expression: the Series' name, else the shared "literal".
const NameStr& lit_output_name(const LitValue& value);
/// Returns the literal's DataType (Unknown kinds for the dynamic literals).
DataType lit_dtype(const LitValue& value);
/// Returns the value as an AnyValue borrowing from `value`; none for Series literals and for ranges
/// that cannot become a list value.
std::optional<AnyValue> lit_to_any_value(const LitValue& value);
/// Replaces a dynamic literal by the concrete literal of its value; other kinds are returned as is.
LitValue lit_materialize(LitValue value);
/// Converts a value into a literal: common kinds get their own literal, others become a Scalar.
LitValue lit_from_any_value(AnyValue value);

/// Writes the display text of a literal (the text used inside expression displays).
bool format_literal(const LitValue& value, TextSink& sink);

}  // namespace vexil::plan
