/// AnyValue: one dynamically typed value, borrowed or owned, with its type, conversions and null-aware equality.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "vexil-core/datatypes/dtype.h"
#include "vexil-error/result.h"
#include "vexil-utils/vx_str/name_str.h"

namespace vexil {

/// The type-erased column implementation behind a Series handle (defined by the series layer).
class SeriesImpl;

/// Payloads of the AnyValue variants. Borrowed payloads refer to data owned elsewhere (an array chunk, a
/// DataType's zone text, a CategoryMap) and must not outlive it; use `value_into_owned` to keep a value longer.
namespace av {
struct Null {
  bool operator==(const Null&) const = default;
};
/// Borrowed UTF-8 text.
struct String {
  std::string_view text;
};
struct Date {
  int32_t days;
};
/// A count of units since 1970-01-01 with a borrowed zone text.
struct Datetime {
  int64_t value;
  TimeUnit unit;
  std::optional<std::string_view> zone;
};
/// A count of units since 1970-01-01 with a shared zone text.
struct DatetimeOwned {
  int64_t value;
  TimeUnit unit;
  std::shared_ptr<const NameStr> zone;
};
struct Duration {
  int64_t value;
  TimeUnit unit;
};
/// Nanoseconds since midnight.
struct Time {
  int64_t ns;
};
/// A categorical code with a borrowed map and an optional categories array indexed directly.
template <int Kind>
struct CategoricalBorrowed {
  uint32_t code;
  const CategoryMap* map;
  const CategoryArray* categories;
};
/// A categorical code with a shared map.
template <int Kind>
struct CategoricalShared {
  uint32_t code;
  CategoryMapRef map;
  const CategoryArray* categories;
};
using Categorical = CategoricalBorrowed<0>;
using CategoricalOwned = CategoricalShared<0>;
using Enum = CategoricalBorrowed<1>;
using EnumOwned = CategoricalShared<1>;
/// The elements of a list value: a shared Series implementation.
struct List {
  std::shared_ptr<SeriesImpl> series;
};
struct StringOwned {
  NameStr text;
};
/// Borrowed bytes.
struct Binary {
  std::span<const uint8_t> bytes;
};
struct BinaryOwned {
  std::vector<uint8_t> bytes;
};
}  // namespace av

/// AnyValue variant tags, in the fixed order of the debug listing and every dispatch.
enum class AvTag : uint8_t {
  Null,
  Boolean,
  String,
  UInt8,
  UInt16,
  UInt32,
  UInt64,
  Int8,
  Int16,
  Int32,
  Int64,
  Int128,
  Float32,
  Float64,
  Date,
  Datetime,
  DatetimeOwned,
  Duration,
  Time,
  Categorical,
  CategoricalOwned,
  Enum,
  EnumOwned,
  List,
  StringOwned,
  Binary,
  BinaryOwned,
};

/// The variant storage; its index is the AvTag.
using AnyValueStorage =
    std::variant<av::Null, bool, av::String, uint8_t, uint16_t, uint32_t, uint64_t, int8_t, int16_t, int32_t,
                 int64_t, __int128, float, double, av::Date, av::Datetime, av::DatetimeOwned, av::Duration,
                 av::Time, av::Categorical, av::CategoricalOwned, av::Enum, av::EnumOwned, av::List,
                 av::StringOwned, av::Binary, av::BinaryOwned>;

/// One dynamically typed value. Copying follows `any_value_clone`: owned texts and bytes are copied, shared
/// zone texts, maps and Series are shared, borrowed payloads keep referring to the same outside storage.
class AnyValue {
 public:
  AnyValue() = default;
  template <class P>
    requires std::is_constructible_v<AnyValueStorage, P&&>
  AnyValue(P&& payload) : v_(std::forward<P>(payload)) {}  // NOLINT: implicit by design

  static AnyValue null() { return AnyValue(); }
  /// Builds an owned text value.
  static AnyValue string_owned(std::string_view s) { return av::StringOwned{NameStr(s)}; }
  /// Builds a borrowed text value over `s`.
  static AnyValue string(std::string_view s) { return av::String{s}; }

  AvTag tag() const { return static_cast<AvTag>(v_.index()); }
  bool is(AvTag t) const { return tag() == t; }
  bool is_null() const { return is(AvTag::Null); }
  const AnyValueStorage& storage() const { return v_; }
  AnyValueStorage& storage() { return v_; }

  template <class P>
  const P* get_if() const {
    return std::get_if<P>(&v_);
  }

 private:
  AnyValueStorage v_;
};

/// Returns the variant name of `tag` ("Null", "StringOwned", ...).
std::string_view av_tag_name(AvTag tag);

/// Returns the DataType of a value (categorical values give a type without map, order Physical).
DataType dtype_of_value(const AnyValue& value);

/// Returns `value` with every borrowed part copied into owned storage.
AnyValue value_into_owned(AnyValue value);

/// Converts `value` to `target` without failing; absent when the value cannot be represented. A Datetime result
/// borrows `target`'s zone text, so `target` must outlive it.
std::optional<AnyValue> cast_value_strict(const AnyValue& value, const DataType& target);

/// Builds a Datetime of an Int64 value (Null stays Null); panics on any other variant. The zone is borrowed.
AnyValue value_as_datetime(AnyValue value, TimeUnit unit, std::optional<std::string_view> zone);
/// Builds a Duration of an Int64 value (Null stays Null); panics on any other variant.
AnyValue value_as_duration(AnyValue value, TimeUnit unit);
/// Builds a Date of an Int32 value (Null stays Null); panics on any other variant.
AnyValue value_as_date(AnyValue value);
/// Builds a Time of an Int64 value (Null stays Null); panics on any other variant.
AnyValue value_as_time(AnyValue value);

/// Returns the text of a String, StringOwned or categorical value; absent for every other variant.
std::optional<std::string_view> value_as_str(const AnyValue& value);

/// Returns an integer value widened to 128 bits; absent for every other variant.
std::optional<__int128> value_as_i128(const AnyValue& value);

/// Reads `value` as a number of type N (integers, floats, Booleans, temporal counts and number texts); absent
/// when it cannot be represented. Never fails, never allocates.
template <class N>
std::optional<N> any_value_extract(const AnyValue& value);
/// The 64-bit unsigned and signed readings of a value (texts parsed as integers, else as floats; floats
/// truncated toward zero); absent outside the target's range.
std::optional<uint64_t> any_value_to_u64(const AnyValue& value);
std::optional<int64_t> any_value_to_i64(const AnyValue& value);

/// Builds the AnyValue variant of a native number.
template <class N>
AnyValue any_value_from_native(N v) {
  return AnyValue(v);
}

/// Returns true when both values are equal, two nulls being equal and a null differing from every value.
/// Panics for mixes of variants it cannot compare and for categorical values of different maps.
bool any_value_eq_missing(const AnyValue& left, const AnyValue& right);

/// Returns the Debug text: the variant name and its payload in parentheses ("Int64(5)", "String(\"a\")").
std::string any_value_debug(const AnyValue& value);

/// Returns the largest value of a numeric type (its own variant), or ComputeError
/// "cannot determine upper bound for dtype `{}`".
Result<AnyValue> dtype_upper_bound(const DataType& dtype);
/// Returns the smallest value of a numeric type, or ComputeError "cannot determine lower bound for dtype `{}`".
Result<AnyValue> dtype_lower_bound(const DataType& dtype);

// Services of the series layer that list values rely on.

/// Returns the DataType of a Series implementation.
DataType series_impl_dtype(const SeriesImpl& series);
/// Returns true when two Series have the same length and are equal element-wise, nulls included.
bool series_impl_equals_missing(const SeriesImpl& a, const SeriesImpl& b);

}  // namespace vexil
