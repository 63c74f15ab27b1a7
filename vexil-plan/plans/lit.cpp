/// Literal values: equality and hashing, output names, types, value forms, materialisation, display.
#include "vexil-plan/plans/lit.h"

#include <bit>
#include <cstring>
#include <functional>
#include <limits>
#include <string>

#include "vexil-core/datatypes/category_map.h"
#include "vexil-arrow/fmt/number_text.h"
#include "vexil-utils/hash_seeds.h"

namespace vexil::plan {

namespace {

// Floats hash by value, so 0.0 and -0.0 (equal under IEEE) hash alike.
size_t hash_double(double d) {
  // -0.0 compares equal to 0.0 but carries a sign bit; the assignment clears it before the bits
  // are hashed.
  if (d == 0.0) d = 0.0;
  return std::hash<uint64_t>()(std::bit_cast<uint64_t>(d));
}

// Text written for literal kinds without their own text: the value display of numbers, flags and
// texts. Temporal values are shown in their debug form until the calendar texts are available.
void append_value_text(std::string& out, const AnyValue& value) {
  // The order of the branches matters. bool is an integral type and would print as a number if the
  // integer branches came first, and whether __int128 counts as integral depends on the compiler
  // mode, so it has its own branch ahead of them.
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
          // Narrower signed integers widen to 64 bits here without changing value, so one writer
          // serves them all.
          write_i64_text(out, p);
        } else if constexpr (std::is_integral_v<P>) {
          write_u64_text(out, p);
        } else if constexpr (std::is_same_v<P, av::String>) {
          out += '"';
          out += p.text;
          out += '"';
        } else if constexpr (std::is_same_v<P, av::StringOwned>) {
          out += '"';
          out += p.text.view();
          out += '"';
        } else {
          // Passes the whole value instead of the payload, because the debug text works from the
          // AnyValue.
          out += any_value_debug(value);
        }
      },
      value.storage());
}

// The narrowest of Int32, Int64 and UInt64 that holds `v`, or Null.
AnyValue dyn_int_value(__int128 v) {
  // The tests run from narrow to wide and the first fit wins: 5 becomes Int32, 3000000000 exceeds
  // 2147483647 and becomes Int64, and 2^63 becomes UInt64.
  if (v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max())
    return AnyValue(static_cast<int32_t>(v));
  if (v >= std::numeric_limits<int64_t>::min() && v <= std::numeric_limits<int64_t>::max())
    return AnyValue(static_cast<int64_t>(v));
  if (v >= 0 && v <= static_cast<__int128>(std::numeric_limits<uint64_t>::max()))
    return AnyValue(static_cast<uint64_t>(v));
  // Reached by values below the Int64 range and by values above the UInt64 range, such as 2^64.
  return AnyValue::null();
}

}  // namespace

// Literals of different kinds are unequal even when they hold the same value: a DynInt 1 is not an
// Int32 1, and a DynStr is not a String of the same text.
bool operator==(const LitValue& a, const LitValue& b) {
  if (a.v.index() != b.v.index()) return false;
  return std::visit(
      [&]<class P>(const P& x) -> bool {
        // The index check above makes this get valid; with differing kinds it would throw
        // std::bad_variant_access.
        const P& y = std::get<P>(b.v);
        if constexpr (std::is_same_v<P, litv::Null>) {
          return true;
        } else if constexpr (std::is_same_v<P, litv::String> || std::is_same_v<P, litv::DynStr>) {
          return x.text == y.text;
        } else if constexpr (std::is_same_v<P, litv::Binary>) {
          return x.bytes == y.bytes;
        } else if constexpr (std::is_same_v<P, litv::Range>) {
          return x.low == y.low && x.high == y.high && x.dtype == y.dtype;
        } else if constexpr (std::is_same_v<P, litv::Datetime>) {
          // The unit and zone take part as well, so the same count in another unit is a different
          // literal, with no conversion tried.
          return x.value == y.value && x.unit == y.unit && x.zone == y.zone;
        } else if constexpr (std::is_same_v<P, litv::Duration>) {
          return x.value == y.value && x.unit == y.unit;
        } else if constexpr (std::is_same_v<P, litv::Date>) {
          return x.days == y.days;
        } else if constexpr (std::is_same_v<P, litv::Time>) {
          return x.ns == y.ns;
        } else if constexpr (std::is_same_v<P, litv::Series>) {
          if (x.series == y.series) return true;
          if (!x.series || !y.series) return false;
          return x.name == y.name && series_impl_equals_missing(*x.series, *y.series);
        } else if constexpr (std::is_same_v<P, litv::Scalar>) {
          // Type and tag must agree before the values are compared, so two scalars with different
          // tags are unequal whatever the value comparison would say.
          return x.dtype == y.dtype && x.value.tag() == y.value.tag() &&
                 any_value_eq_missing(x.value, y.value);
        } else {
          return x.v == y.v;  // numbers: IEEE comparison for floats
        }
      },
      a.v);
}

// Mixes the fields of a literal into a hash that starts from its kind. A field that operator==
// compares may be left out here at the cost of collisions, but a field hashed here must be one
// that operator== also requires to match, or equal literals could land in different buckets.
size_t lit_hash(const LitValue& value) {
  // Starting from the variant index separates kinds holding the same value, such as Int32 1 and
  // Int64 1. Reordering the alternatives therefore changes the hashes.
  size_t h = value.v.index();
  std::visit(
      [&]<class P>(const P& x) {
        if constexpr (std::is_same_v<P, litv::String> || std::is_same_v<P, litv::DynStr>) {
          h = folded_multiply(h ^ std::hash<std::string_view>()(x.text.view()), kFoldMultiplier);
        } else if constexpr (std::is_same_v<P, litv::Binary>) {
          const std::string_view bytes(reinterpret_cast<const char*>(x.bytes.data()),
                                       x.bytes.size());
          h = folded_multiply(h ^ std::hash<std::string_view>()(bytes), kFoldMultiplier);
        } else if constexpr (std::is_same_v<P, litv::Range>) {
          // The two ends are mixed one after the other. The range's type is left out, so ranges
          // differing only in type collide and are told apart by operator==.
          h = folded_multiply(h ^ std::hash<int64_t>()(x.low), kFoldMultiplier);
          h = folded_multiply(h ^ std::hash<int64_t>()(x.high), kFoldMultiplier);
        } else if constexpr (std::is_same_v<P, litv::Datetime> || std::is_same_v<P, litv::Duration>) {
          // Unit and zone are not hashed, so equal counts in different units share a hash and are
          // separated by operator==.
          h = folded_multiply(h ^ std::hash<int64_t>()(x.value), kFoldMultiplier);
        } else if constexpr (std::is_same_v<P, litv::Date>) {
          h = folded_multiply(h ^ std::hash<int32_t>()(x.days), kFoldMultiplier);
        } else if constexpr (std::is_same_v<P, litv::Time>) {
          h = folded_multiply(h ^ std::hash<int64_t>()(x.ns), kFoldMultiplier);
        } else if constexpr (std::is_same_v<P, litv::Series>) {
          h = folded_multiply(h ^ std::hash<std::string_view>()(x.name.view()),
                              kFoldMultiplier);
        } else if constexpr (std::is_same_v<P, litv::Null> || std::is_same_v<P, litv::Scalar>) {
          // Scalars hash by kind only: equal scalars then always share a bucket.
        } else if constexpr (std::is_same_v<P, litv::Float32> || std::is_same_v<P, litv::Float64> ||
                             std::is_same_v<P, litv::DynFloat>) {
          // Widening a float to double is exact, so equal floats stay equal and one helper serves
          // the three floating kinds. It also brings both zeros to one hash, as their equality
          // requires.
          h = folded_multiply(h ^ hash_double(static_cast<double>(x.v)), kFoldMultiplier);
        } else if constexpr (std::is_same_v<P, litv::DynInt>) {
          // The cast to unsigned makes the shift below plain bit movement for negative values.
          // Both halves are mixed in, so 1 and 2^64 + 1, which share their low 64 bits, still feed
          // different input.
          auto u = static_cast<unsigned __int128>(x.v);
          h = folded_multiply(h ^ static_cast<uint64_t>(u), kFoldMultiplier);
          h = folded_multiply(h ^ static_cast<uint64_t>(u >> 64), kFoldMultiplier);
        } else {
          h = folded_multiply(h ^ std::hash<decltype(x.v)>()(x.v), kFoldMultiplier);
        }
      },
      value.v);
  return h;
}

// For a Series literal the result refers to the name inside `value`, so it must not be kept longer
// than the literal. Every other kind shares the static "literal" name.
const NameStr& lit_output_name(const LitValue& value) {
  if (const auto* s = value.get_if<litv::Series>()) return s->name;
  // Leaked on purpose: no static destructor runs when the library is unloaded.
  static const NameStr& literal = *new NameStr("literal");
  return literal;
}

// Fixed kinds map straight to their type, while ranges and scalars report the type they carry. The
// three dynamic kinds give an unknown type, and for integers that type also receives the value. A
// Series literal must hold a series here, because its type is read from it.
DataType lit_dtype(const LitValue& value) {
  return std::visit(
      []<class P>(const P& x) -> DataType {
        if constexpr (std::is_same_v<P, litv::Null>) return DataType::null();
        else if constexpr (std::is_same_v<P, litv::Boolean>) return DataType::boolean();
        else if constexpr (std::is_same_v<P, litv::String>) return DataType::string();
        else if constexpr (std::is_same_v<P, litv::Binary>) return DataType::binary();
        else if constexpr (std::is_same_v<P, litv::UInt32>) return DataType::uint32();
        else if constexpr (std::is_same_v<P, litv::UInt64>) return DataType::uint64();
        else if constexpr (std::is_same_v<P, litv::Int8>) return DataType::int8();
        else if constexpr (std::is_same_v<P, litv::Int16>) return DataType::int16();
        else if constexpr (std::is_same_v<P, litv::Int32>) return DataType::int32();
        else if constexpr (std::is_same_v<P, litv::Int64>) return DataType::int64();
        else if constexpr (std::is_same_v<P, litv::Float32>) return DataType::float32();
        else if constexpr (std::is_same_v<P, litv::Float64>) return DataType::float64();
        else if constexpr (std::is_same_v<P, litv::Range>) return x.dtype;
        else if constexpr (std::is_same_v<P, litv::Date>) return DataType::date();
        else if constexpr (std::is_same_v<P, litv::Datetime>) return DataType::datetime(x.unit, x.zone);
        else if constexpr (std::is_same_v<P, litv::Duration>) return DataType::duration(x.unit);
        else if constexpr (std::is_same_v<P, litv::Time>) return DataType::time();
        else if constexpr (std::is_same_v<P, litv::Series>) return series_impl_dtype(*x.series);
        else if constexpr (std::is_same_v<P, litv::Scalar>) return x.dtype;
        else if constexpr (std::is_same_v<P, litv::DynFloat>) return DataType::unknown(UnknownKind::float_());
        else if constexpr (std::is_same_v<P, litv::DynInt>) return DataType::unknown(UnknownKind::integer(x.v));
        else return DataType::unknown(UnknownKind::str());
      },
      value.v);
}

// An empty optional means that the literal has no value form, which differs from a Null value, the
// result for a null literal. A dynamic integer that fits none of the candidate types also comes
// back as Null, not as an empty optional.
std::optional<AnyValue> lit_to_any_value(const LitValue& value) {
  return std::visit(
      []<class P>(const P& x) -> std::optional<AnyValue> {
        if constexpr (std::is_same_v<P, litv::Null>) return AnyValue::null();
        else if constexpr (std::is_same_v<P, litv::String> || std::is_same_v<P, litv::DynStr>)
          return AnyValue::string(x.text.view());
        else if constexpr (std::is_same_v<P, litv::Binary>) return AnyValue(av::Binary{x.bytes});
        else if constexpr (std::is_same_v<P, litv::Date>) return AnyValue(av::Date{x.days});
        else if constexpr (std::is_same_v<P, litv::Datetime>) {
          // An absent zone stays absent, so a datetime without a zone does not turn into one with
          // an empty zone name. A present zone is passed as a view of the literal's own name.
          std::optional<std::string_view> zone;
          if (x.zone) zone = x.zone->view();
          return AnyValue(av::Datetime{x.value, x.unit, zone});
        } else if constexpr (std::is_same_v<P, litv::Duration>) return AnyValue(av::Duration{x.value, x.unit});
        else if constexpr (std::is_same_v<P, litv::Time>) return AnyValue(av::Time{x.ns});
        else if constexpr (std::is_same_v<P, litv::Scalar>) return x.value;
        else if constexpr (std::is_same_v<P, litv::DynFloat>) return AnyValue(x.v);
        else if constexpr (std::is_same_v<P, litv::DynInt>) return dyn_int_value(x.v);
        // A range becomes a list value once the series layer can build it; until then it has no
        // value form, which callers already handle (a Series literal has none either).
        else if constexpr (std::is_same_v<P, litv::Range> || std::is_same_v<P, litv::Series>)
          return std::nullopt;
        else return AnyValue(x.v);
      },
      value.v);
}

// Turns the dynamic kinds into concrete ones and returns every other kind as it came. Floats
// become Float64 and texts become String.
LitValue lit_materialize(LitValue value) {
  switch (value.kind()) {
    case LitKind::DynFloat: return {litv::Float64{std::get<litv::DynFloat>(value.v).v}};
    // Goes through the value form so that the choice of width stays in one place: 5 becomes an
    // Int32 literal, 3000000000 an Int64 literal, and an integer too large for UInt64 a null
    // literal.
    case LitKind::DynInt: return lit_from_any_value(dyn_int_value(std::get<litv::DynInt>(value.v).v));
    // The parameter is this function's own copy, so its text can be moved out.
    case LitKind::DynStr: return {litv::String{std::move(std::get<litv::DynStr>(value.v).text)}};
    default: return value;
  }
}

// Each tag with a literal kind of its own maps to that kind, and the remaining tags become a
// Scalar. The result is always a concrete kind, so a dynamic literal sent through lit_to_any_value
// and back does not return as dynamic.
LitValue lit_from_any_value(AnyValue value) {
  // Refers into `value`. Once `scalar` has moved the value away, `s` must not be read again.
  auto& s = value.storage();
  auto scalar = [&] {
    // The type is read before the value is moved from on the next line; the other way round it
    // would be taken from a moved-from value.
    DataType dtype = dtype_of_value(value);
    return LitValue{litv::Scalar{std::move(dtype), value_into_owned(std::move(value))}};
  };
  switch (value.tag()) {
    case AvTag::Null: return LitValue::null();
    case AvTag::Boolean: return {litv::Boolean{std::get<bool>(s)}};
    case AvTag::String: return LitValue::string(std::get<av::String>(s).text);
    case AvTag::StringOwned: return {litv::String{std::move(std::get<av::StringOwned>(s).text)}};
    case AvTag::Categorical:
    case AvTag::Enum: {
      // The text comes from the category array when there is one and from the category map
      // otherwise, so a value without the array must carry a map.
      auto text_of = [](const auto& c) {
        return c.categories != nullptr ? category_array_get(*c.categories, c.code)
                                       : category_map_get(*c.map, c.code);
      };
      std::string_view text = value.is(AvTag::Categorical) ? text_of(std::get<av::Categorical>(s))
                                                            : text_of(std::get<av::Enum>(s));
      // The literal keeps the text and not the code, so it does not depend on the category
      // mapping, but its type is now String.
      return LitValue::string(text);
    }
    case AvTag::Binary: {
      auto b = std::get<av::Binary>(s).bytes;
      // Copies the bytes into a vector owned by the literal.
      return {litv::Binary{std::vector<uint8_t>(b.begin(), b.end())}};
    }
    case AvTag::UInt32: return {litv::UInt32{std::get<uint32_t>(s)}};
    case AvTag::UInt64: return {litv::UInt64{std::get<uint64_t>(s)}};
    case AvTag::Int8: return {litv::Int8{std::get<int8_t>(s)}};
    case AvTag::Int16: return {litv::Int16{std::get<int16_t>(s)}};
    case AvTag::Int32: return {litv::Int32{std::get<int32_t>(s)}};
    case AvTag::Int64: return {litv::Int64{std::get<int64_t>(s)}};
    case AvTag::Float32: return {litv::Float32{std::get<float>(s)}};
    case AvTag::Float64: return {litv::Float64{std::get<double>(s)}};
    case AvTag::Date: return {litv::Date{std::get<av::Date>(s).days}};
    case AvTag::Datetime: {
      const auto& d = std::get<av::Datetime>(s);
      std::optional<NameStr> zone;
      // Builds a name for the literal to own from the zone held in the value; a missing zone stays
      // missing.
      if (d.zone) zone = NameStr(*d.zone);
      return {litv::Datetime{d.value, d.unit, std::move(zone)}};
    }
    case AvTag::Duration: {
      const auto& d = std::get<av::Duration>(s);
      return {litv::Duration{d.value, d.unit}};
    }
    case AvTag::Time: return {litv::Time{std::get<av::Time>(s).ns}};
    case AvTag::List: {
      // Moves the series out of the value, which is this function's own parameter.
      auto series = std::move(std::get<av::List>(s).series);
      // The series layer names list values; an unnamed list element series has the empty name.
      return {litv::Series{std::move(series), NameStr()}};
    }
    // Keeps the type next to the value, so tags without a literal kind of their own do not lose
    // it.
    default: return scalar();
  }
}

// Builds the text in a local string and hands it to the sink in one write, whose result is
// returned. Kinds without a case of their own are shown through their value form.
bool format_literal(const LitValue& value, TextSink& sink) {
  std::string out;
  switch (value.kind()) {
    // The content is not shown, so binary literals of any size give the same short text.
    case LitKind::Binary: return sink.write("[binary value]");
    case LitKind::Range: {
      const auto& r = std::get<litv::Range>(value.v);
      // Shows the two ends but not the type, so ranges of different integer types can read alike.
      out = fmt::format("range({}, {})", r.low, r.high);
      break;
    }
    case LitKind::Series: {
      const auto& s = std::get<litv::Series>(value.v);
      // An empty name is dropped together with its brackets, giving "Series" instead of
      // "Series[]".
      out = s.name.empty() ? std::string("Series") : fmt::format("Series[{}]", s.name.view());
      break;
    }
    case LitKind::DynFloat:
      // The prefix sets a still untyped number apart from a Float64 literal, which prints its
      // digits alone.
      out = "dyn float: ";
      write_f64_text(out, std::get<litv::DynFloat>(value.v).v);
      break;
    case LitKind::DynInt:
      out = "dyn int: ";
      // Written from the full 128-bit value and not through dyn_int_value, so an integer that fits
      // no 64-bit type still shows its digits where its value form would be null.
      write_i128_text(out, std::get<litv::DynInt>(value.v).v);
      break;
    default: {
      // Texts appear in quotes here, and a DynStr reads the same as a String because both share
      // one value form.
      std::optional<AnyValue> av = lit_to_any_value(value);
      append_value_text(out, av ? *av : AnyValue::null());
    }
  }
  return sink.write(out);
}

}  // namespace vexil::plan
