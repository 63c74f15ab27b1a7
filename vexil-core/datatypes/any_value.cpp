/// AnyValue: type of a value, owned form, temporal constructors, accessors, debug text and type bounds.
#include "vexil-core/datatypes/any_value.h"

#include <array>
#include <limits>

#include "vexil-arrow/fmt/number_text.h"
#include "vexil-core/datatypes/type_visit.h"
#include "vexil-error/debug_text.h"
#include "vexil-error/panic.h"

namespace vexil {

namespace {

// Describes, converts and prints the tagged scalar `AnyValue`, working either on its tag or by
// visiting its stored payload. The names below are looked up with the numeric tag as index, so
// their order must match the declaration order of `AvTag`. Conversion to the owned form replaces
// borrowed text, bytes, zones and category data, while the temporal constructors relabel plain
// integers and panic on other types. The debug text serves that panic message, and the type bounds
// at the end stand apart from the values.
constexpr std::array<std::string_view, 27> kAvTagNames = {
    "Null",     "Boolean",       "String",   "UInt8",       "UInt16",           "UInt32", "UInt64",
    "Int8",     "Int16",         "Int32",    "Int64",       "Int128",           "Float32", "Float64",
    "Date",     "Datetime",      "DatetimeOwned", "Duration", "Time",           "Categorical",
    "CategoricalOwned", "Enum",  "EnumOwned", "List",       "StringOwned",      "Binary", "BinaryOwned"};

// Joins several lambdas into one callable for `std::visit`. Overload resolution picks the handler,
// and a plain lambda wins over a generic one when both fit equally well, so a generic lambda can
// serve as the fallback.
template <class... Fs>
struct Overloaded : Fs... {
  using Fs::operator()...;
};
template <class... Fs>
Overloaded(Fs...) -> Overloaded<Fs...>;

// The attribute lets the value conversions end with this call and no return statement after it.
[[noreturn]] void temporal_from_other(const AnyValue& v) {
  // The value's display text belongs to the formatting layer; the debug text names the same value.
  panic("cannot create date from other type. dtype: " + any_value_debug(v));
}

// A missing zone prints as None and a present one as Some(...) around its debug text, for borrowed
// and owned datetimes alike.
void append_zone_debug(std::string& out, const std::optional<std::string_view>& zone) {
  if (!zone) {
    out += "None";
    return;
  }
  out += "Some(";
  append_debug_str(out, *zone);
  out += ')';
}

}  // namespace

// There is no range check, so a new tag needs its entry in the table before it can be named.
std::string_view av_tag_name(AvTag tag) { return kAvTagNames[static_cast<size_t>(tag)]; }

DataType dtype_of_value(const AnyValue& value) {
  switch (value.tag()) {
    case AvTag::Null: return DataType::null();
    case AvTag::Boolean: return DataType::boolean();
    case AvTag::String:
    case AvTag::StringOwned: return DataType::string();
    case AvTag::UInt8: return DataType::uint8();
    case AvTag::UInt16: return DataType::uint16();
    case AvTag::UInt32: return DataType::uint32();
    case AvTag::UInt64: return DataType::uint64();
    case AvTag::Int8: return DataType::int8();
    case AvTag::Int16: return DataType::int16();
    case AvTag::Int32: return DataType::int32();
    case AvTag::Int64: return DataType::int64();
    case AvTag::Int128: return DataType::int128();
    case AvTag::Float32: return DataType::float32();
    case AvTag::Float64: return DataType::float64();
    case AvTag::Date: return DataType::date();
    case AvTag::Time: return DataType::time();
    case AvTag::Datetime: {
      const auto& d = *value.get_if<av::Datetime>();
      std::optional<NameStr> zone;
      // The value only borrows its zone text, while the type holds a `NameStr`, so one is made
      // here.
      if (d.zone) zone = NameStr(*d.zone);
      return DataType::datetime(d.unit, std::move(zone));
    }
    case AvTag::DatetimeOwned: {
      const auto& d = *value.get_if<av::DatetimeOwned>();
      std::optional<NameStr> zone;
      if (d.zone) zone = *d.zone;
      return DataType::datetime(d.unit, std::move(zone));
    }
    case AvTag::Duration: return DataType::duration(value.get_if<av::Duration>()->unit);
    case AvTag::Categorical:
    // The type is built without a category map even if the value has one; code that needs the
    // categories must take them from the value. The same holds for enums.
    case AvTag::CategoricalOwned: return DataType::categorical(nullptr, CategoryOrder::Physical);
    case AvTag::Enum:
    case AvTag::EnumOwned: return DataType::enum_(nullptr, CategoryOrder::Physical);
    // The element type comes from the series inside. The pointer is used without a test because
    // the tag already proves which payload is stored.
    case AvTag::List: return DataType::list(series_impl_dtype(*value.get_if<av::List>()->series));
    case AvTag::Binary:
    case AvTag::BinaryOwned: return DataType::binary();
  }
  VEXIL_UNREACHABLE();
}

AnyValue value_into_owned(AnyValue value) {
  // The parameter is held by value, so this reference stays valid for the whole function; each
  // converting branch builds a new value from it.
  auto& s = value.storage();
  if (auto* p = std::get_if<av::String>(&s)) return av::StringOwned{NameStr(p->text)};
  if (auto* p = std::get_if<av::Binary>(&s)) {
    return av::BinaryOwned{std::vector<uint8_t>(p->bytes.begin(), p->bytes.end())};
  }
  if (auto* p = std::get_if<av::Datetime>(&s)) {
    std::shared_ptr<const NameStr> zone;
    // The owned form shows a missing zone by a null pointer, so the text is allocated only when
    // there is one.
    if (p->zone) zone = std::make_shared<const NameStr>(*p->zone);
    return av::DatetimeOwned{p->value, p->unit, std::move(zone)};
  }
  // The owned categorical forms find their text through their own map, never through a borrowed array.
  if (auto* p = std::get_if<av::Categorical>(&s)) {
    // The array pointer is cleared on purpose, which sends `value_as_str` to the map. A value that
    // had only an array and no map loses its text here and keeps just the code.
    return av::CategoricalOwned{p->code, p->map ? category_map_clone(*p->map) : nullptr, nullptr};
  }
  if (auto* p = std::get_if<av::Enum>(&s)) {
    return av::EnumOwned{p->code, p->map ? category_map_clone(*p->map) : nullptr, nullptr};
  }
  // What remains is returned unchanged: numbers, null, lists, and values that are already owned.
  return value;
}

AnyValue value_as_datetime(AnyValue value, TimeUnit unit, std::optional<std::string_view> zone) {
  // Only an Int64 payload matches, with no widening, so an Int32 value panics. The zone is stored
  // as a view, and its text must outlive the returned value.
  if (auto* p = value.get_if<int64_t>()) return av::Datetime{*p, unit, zone};
  if (value.is_null()) return value;
  temporal_from_other(value);
}

AnyValue value_as_duration(AnyValue value, TimeUnit unit) {
  if (auto* p = value.get_if<int64_t>()) return av::Duration{*p, unit};
  // Null stays null and takes on no temporal type.
  if (value.is_null()) return value;
  temporal_from_other(value);
}

AnyValue value_as_date(AnyValue value) {
  // Dates are day counts in 32 bits, so here an Int32 is required and an Int64 panics.
  if (auto* p = value.get_if<int32_t>()) return av::Date{*p};
  if (value.is_null()) return value;
  temporal_from_other(value);
}

AnyValue value_as_time(AnyValue value) {
  // The number is taken as it is, without testing that it lies within one day.
  if (auto* p = value.get_if<int64_t>()) return av::Time{*p};
  if (value.is_null()) return value;
  temporal_from_other(value);
}

// The returned view points into text that the value holds or refers to, so it must not be used
// after that text is gone.
std::optional<std::string_view> value_as_str(const AnyValue& value) {
  auto categorical_text = [](uint32_t code, const CategoryMap* map,
                             const CategoryArray* array) -> std::optional<std::string_view> {
    // The array is asked first and the map only without one. A code with neither gives no text,
    // the same answer as for a value that is not textual.
    if (array) return category_array_get(*array, code);
    if (map) return category_map_get(*map, code);
    return std::nullopt;
  };
  return std::visit(
      Overloaded{
          [](const av::String& s) -> std::optional<std::string_view> { return s.text; },
          [](const av::StringOwned& s) -> std::optional<std::string_view> { return s.text.view(); },
          [&](const av::Categorical& c) { return categorical_text(c.code, c.map, c.categories); },
          [&](const av::Enum& c) { return categorical_text(c.code, c.map, c.categories); },
          [&](const av::CategoricalOwned& c) { return categorical_text(c.code, c.map.get(), c.categories); },
          [&](const av::EnumOwned& c) { return categorical_text(c.code, c.map.get(), c.categories); },
          [](const auto&) -> std::optional<std::string_view> { return std::nullopt; },
      },
      value.storage());
}

std::optional<__int128> value_as_i128(const AnyValue& value) {
  return std::visit(
      []<class P>(const P& p) -> std::optional<__int128> {
        // Booleans are integral in C++ but are not treated as numbers here. Floats and temporal
        // values give nothing either, so a Date does not turn into its day count.
        if constexpr (std::is_integral_v<P> && !std::is_same_v<P, bool>) {
          // Any integer up to 64 bits, signed or unsigned, fits into 128 bits, so this cast cannot
          // lose a value.
          return static_cast<__int128>(p);
        } else if constexpr (std::is_same_v<P, __int128>) {
          // A separate branch is needed because `std::is_integral_v` is true for `__int128` only
          // in some compiler modes.
          return p;
        } else {
          return std::nullopt;
        }
      },
      value.storage());
}

// Starts with the tag name and lets the visitor append the payload in brackets, so an Int64 of 5
// reads Int64(5) and a null is just Null.
std::string any_value_debug(const AnyValue& value) {
  std::string out(av_tag_name(value.tag()));
  auto open = [&] { out += '('; };
  auto close = [&] { out += ')'; };
  auto categorical = [&](uint32_t code, bool has_map, const CategoryArray* array) {
    open();
    write_u64_text(out, code);
    // Map and array are shown only as present or absent. Code 3 with a map and no array prints as
    // Categorical(3, CategoryMap, None).
    out += has_map ? ", CategoryMap" : ", None";
    out += array ? ", Some(CategoryArray)" : ", None";
    close();
  };
  std::visit(
      Overloaded{
          [](const av::Null&) {},
          [&](bool b) { open(); out += b ? "true" : "false"; close(); },
          [&](const av::String& s) { open(); append_debug_str(out, s.text); close(); },
          [&](const av::StringOwned& s) { open(); append_debug_str(out, s.text.view()); close(); },
          [&](__int128 v) { open(); write_i128_text(out, v); close(); },
          [&](float v) { open(); write_f32_text(out, v); close(); },
          [&](double v) { open(); write_f64_text(out, v); close(); },
          [&](const av::Date& d) { open(); write_i64_text(out, d.days); close(); },
          [&](const av::Time& t) { open(); write_i64_text(out, t.ns); close(); },
          [&](const av::Datetime& d) {
            open();
            write_i64_text(out, d.value);
            out += ", ";
            out += time_unit_name(d.unit);
            out += ", ";
            append_zone_debug(out, d.zone);
            close();
          },
          [&](const av::DatetimeOwned& d) {
            open();
            write_i64_text(out, d.value);
            out += ", ";
            out += time_unit_name(d.unit);
            out += ", ";
            // The pointer is turned into an optional view so that both datetime forms print the
            // same way and differ only in their tag name.
            append_zone_debug(out, d.zone ? std::optional<std::string_view>(d.zone->view()) : std::nullopt);
            close();
          },
          [&](const av::Duration& d) {
            open();
            write_i64_text(out, d.value);
            out += ", ";
            out += time_unit_name(d.unit);
            close();
          },
          [&](const av::Categorical& c) { categorical(c.code, c.map != nullptr, c.categories); },
          [&](const av::Enum& c) { categorical(c.code, c.map != nullptr, c.categories); },
          [&](const av::CategoricalOwned& c) { categorical(c.code, c.map != nullptr, c.categories); },
          [&](const av::EnumOwned& c) { categorical(c.code, c.map != nullptr, c.categories); },
          [&](const av::List&) { out += "(Series)"; },
          [&](const av::Binary& b) {
            open();
            out += '[';
            // Bytes are written as decimal numbers, for example Binary([1, 255]), and empty
            // content gives Binary([]).
            for (size_t i = 0; i < b.bytes.size(); ++i) {
              if (i) out += ", ";
              write_u64_text(out, b.bytes[i]);
            }
            out += ']';
            close();
          },
          [&](const av::BinaryOwned& b) {
            open();
            out += '[';
            for (size_t i = 0; i < b.bytes.size(); ++i) {
              if (i) out += ", ";
              write_u64_text(out, b.bytes[i]);
            }
            out += ']';
            close();
          },
          [&]<class P>(const P& v) {
            // This handler takes the integers that have no lambda of their own. The assertion
            // makes a new payload type without a handler fail to compile instead of printing
            // wrongly.
            static_assert(std::is_integral_v<P>);
            open();
            if constexpr (std::is_signed_v<P>) {
              write_i64_text(out, v);
            } else {
              write_u64_text(out, v);
            }
            close();
          },
      },
      value.storage());
  return out;
}

namespace {

template <bool Upper>
Result<AnyValue> dtype_bound(const DataType& dtype) {
  return visit_numeric(
      dtype,
      []<class T>(std::type_identity<T>) -> Result<AnyValue> {
        using N = typename T::Native;
        if constexpr (std::is_floating_point_v<N>) {
          // Floats are bounded by the infinities and not by the largest finite number, so infinite
          // values also lie within the bounds.
          return AnyValue(Upper ? std::numeric_limits<N>::infinity() : -std::numeric_limits<N>::infinity());
        } else if constexpr (std::is_same_v<N, __int128>) {
          // The shift is done unsigned because 2^127 does not fit the signed type; subtracting 1
          // gives the largest value. The smallest is written as -kMax - 1, since negating it
          // directly would overflow.
          constexpr __int128 kMax = static_cast<__int128>((static_cast<unsigned __int128>(1) << 127) - 1);
          return AnyValue(Upper ? kMax : -kMax - 1);
        } else {
          // The limits of the native type apply, for example 255 and 0 for UInt8.
          return AnyValue(Upper ? std::numeric_limits<N>::max() : std::numeric_limits<N>::min());
        }
      },
      [&] { return EngineError::compute("cannot determine {} bound for dtype `{}`", Upper ? "upper" : "lower", dtype); });
}

}  // namespace

Result<AnyValue> dtype_upper_bound(const DataType& dtype) { return dtype_bound<true>(dtype); }
Result<AnyValue> dtype_lower_bound(const DataType& dtype) { return dtype_bound<false>(dtype); }

}  // namespace vexil
