/// Null-aware equality of two AnyValues.
#include <cmath>

#include "vexil-core/datatypes/any_value.h"
#include "vexil-error/panic.h"

namespace vexil {

namespace {

// A borrowed view of an operand: owned forms are presented as their borrowed twins without copying.
struct View {
  // Holds the borrowed variant's tag even for an owned operand, so the comparison never sees an
  // owned text, bytes, datetime or categorical tag.
  AvTag tag;
  // Points at the operand itself, which must outlive the view. The fields below are set only for
  // the variants that use them.
  const AnyValue* value;
  std::string_view text;
  std::span<const uint8_t> bytes;
  int64_t count = 0;
  TimeUnit unit = TimeUnit::Nanoseconds;
  std::optional<std::string_view> zone;
  uint32_t code = 0;
  const CategoryMap* map = nullptr;
  const CategoryArray* categories = nullptr;
};

View view_of(const AnyValue& v) {
  View out{};
  out.tag = v.tag();
  out.value = &v;
  std::visit(
      [&]<class P>(const P& p) {
        if constexpr (std::is_same_v<P, av::String>) {
          out.text = p.text;
        } else if constexpr (std::is_same_v<P, av::StringOwned>) {
          // Rewriting the tag lets String and StringOwned meet in the same-tag branch of
          // any_value_eq_missing; the other owned forms do the same.
          out.tag = AvTag::String;
          out.text = p.text.view();
        } else if constexpr (std::is_same_v<P, av::Binary>) {
          out.bytes = p.bytes;
        } else if constexpr (std::is_same_v<P, av::BinaryOwned>) {
          out.tag = AvTag::Binary;
          out.bytes = std::span<const uint8_t>(p.bytes);
        } else if constexpr (std::is_same_v<P, av::Datetime>) {
          out.count = p.value;
          out.unit = p.unit;
          out.zone = p.zone;
        } else if constexpr (std::is_same_v<P, av::DatetimeOwned>) {
          out.tag = AvTag::Datetime;
          out.count = p.value;
          out.unit = p.unit;
          // A null zone pointer stays absent and so equals a borrowed Datetime without a zone.
          if (p.zone) out.zone = p.zone->view();
        } else if constexpr (std::is_same_v<P, av::Categorical> || std::is_same_v<P, av::Enum>) {
          out.code = p.code;
          out.map = p.map;
          out.categories = p.categories;
        } else if constexpr (std::is_same_v<P, av::CategoricalOwned> || std::is_same_v<P, av::EnumOwned>) {
          out.tag = std::is_same_v<P, av::CategoricalOwned> ? AvTag::Categorical : AvTag::Enum;
          out.code = p.code;
          // Takes a plain pointer without sharing ownership; the operand keeps the map alive.
          out.map = p.map.get();
          out.categories = p.categories;
        }
      },
      v.storage());
  return out;
}

bool float_eq(double a, double b) {
  // Two NaNs count as equal, unlike with the built-in operator, while 0.0 and -0.0 remain equal.
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  return a == b;
}

std::optional<double> as_float(const AnyValue& v) {
  // Widening a float is exact, so Float32 0.1 does not equal Float64 0.1: the float's rounding
  // error survives.
  if (auto* f = v.get_if<float>()) return *f;
  if (auto* d = v.get_if<double>()) return *d;
  return std::nullopt;
}

// Debug text of the borrowed twin, which is what the comparison has seen.
std::string twin_debug(const View& v) {
  switch (v.tag) {
    case AvTag::String: return any_value_debug(AnyValue::string(v.text));
    case AvTag::Binary: return any_value_debug(av::Binary{v.bytes});
    case AvTag::Datetime: return any_value_debug(av::Datetime{v.count, v.unit, v.zone});
    case AvTag::Categorical: return any_value_debug(av::Categorical{v.code, v.map, v.categories});
    case AvTag::Enum: return any_value_debug(av::Enum{v.code, v.map, v.categories});
    default: return any_value_debug(*v.value);
  }
}

bool same_category_map(const View& a, const View& b) {
  // Once either side has a categories array, only the identity of the arrays decides; an array on
  // one side alone means different.
  if (a.categories || b.categories) return a.categories == b.categories;
  // Two missing maps do not count as the same, since nothing then shows that their codes agree.
  if (a.map == b.map) return a.map != nullptr;
  if (!a.map || !b.map) return false;
  // Distinct map objects can still match if they come from the same source.
  return category_map_same_source(*a.map, *b.map);
}

}  // namespace

bool any_value_eq_missing(const AnyValue& left, const AnyValue& right) {
  const View l = view_of(left);
  const View r = view_of(right);
  // Settles nulls first, so a null against any other variant gives false and never reaches the
  // panic below.
  if (l.tag == AvTag::Null || r.tag == AvTag::Null) return l.tag == r.tag;
  if (l.tag == r.tag) {
    switch (l.tag) {
      case AvTag::String: return l.text == r.text;
      case AvTag::Binary:
        // The size test must come first because std::equal reads as many right-hand bytes as the
        // left side has.
        return l.bytes.size() == r.bytes.size() && std::equal(l.bytes.begin(), l.bytes.end(), r.bytes.begin());
      case AvTag::Float32:
      case AvTag::Float64: return float_eq(*as_float(left), *as_float(right));
      // Units are not converted: 1000 milliseconds and 1 second's worth of microseconds differ.
      // Zones compare by text, and an absent zone differs from a present one.
      case AvTag::Datetime: return l.count == r.count && l.unit == r.unit && l.zone == r.zone;
      case AvTag::Duration: {
        const auto& a = *left.get_if<av::Duration>();
        const auto& b = *right.get_if<av::Duration>();
        return a.value == b.value && a.unit == b.unit;
      }
      case AvTag::Date: return left.get_if<av::Date>()->days == right.get_if<av::Date>()->days;
      case AvTag::Time: return left.get_if<av::Time>()->ns == right.get_if<av::Time>()->ns;
      case AvTag::Boolean: return *left.get_if<bool>() == *right.get_if<bool>();
      case AvTag::Categorical:
        // Codes have meaning only within one map, so differing maps panic even when the codes
        // match.
        if (!same_category_map(l, r)) {
          panic("not implemented: comparing categoricals with different revmaps is not supported");
        }
        return l.code == r.code;
      case AvTag::Enum:
        if (!same_category_map(l, r)) {
          panic("not implemented: comparing enums with different revmaps is not supported");
        }
        return l.code == r.code;
      case AvTag::List:
        // Both Series pointers are dereferenced unchecked, so a list value must hold a Series.
        return series_impl_equals_missing(*left.get_if<av::List>()->series, *right.get_if<av::List>()->series);
      default:
        // Integers of one variant.
        return *value_as_i128(left) == *value_as_i128(right);
    }
  }
  // With different tags, integers of any width compare by value: Int8 5 equals UInt64 5, and Int8
  // -1 differs from every unsigned value because both sides widen to 128 bits.
  auto li = value_as_i128(left);
  auto ri = value_as_i128(right);
  if (li && ri) return *li == *ri;
  auto lf = as_float(left);
  auto rf = as_float(right);
  if (lf && rf) return float_eq(*lf, *rf);
  // Reached by mixes such as an integer with a float or a Boolean with an integer; they panic
  // instead of comparing as unequal.
  panic("not implemented: scalar eq_missing for mixed dtypes " + twin_debug(l) + " and " + twin_debug(r) +
        " is not supported");
}

}  // namespace vexil
