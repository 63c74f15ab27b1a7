/// Names of the type sub-enumerations and physical kinds.
#include "vexil-arrow/datatypes/physical_type.h"

#include <array>

namespace vexil::arrow {

// Turns the type enumerations into text by using an enumerator's number as the index into a table
// of string literals. The returned views therefore stay valid for the whole run, and a table must
// keep the numbering of its enumeration. Callers must pass declared enumerators, since the index
// is used unchecked. The debug text of a physical kind is built on top of these lookups.
std::string_view time_unit_name(TimeUnit u) {
  static constexpr std::array<std::string_view, 4> kNames{"Second", "Millisecond", "Microsecond", "Nanosecond"};
  return kNames[static_cast<size_t>(u)];
}

std::string_view interval_unit_name(IntervalUnit u) {
  static constexpr std::array<std::string_view, 3> kNames{"YearMonth", "DayTime", "MonthDayNano"};
  return kNames[static_cast<size_t>(u)];
}

std::string_view union_mode_name(UnionMode m) { return m == UnionMode::Dense ? "Dense" : "Sparse"; }

std::string_view integer_type_name(IntegerType k) {
  static constexpr std::array<std::string_view, 9> kNames{"Int8",  "Int16",  "Int32",  "Int64", "Int128",
                                                          "UInt8", "UInt16", "UInt32", "UInt64"};
  return kNames[static_cast<size_t>(k)];
}

// Int256 sits at 5 here, so numbers from there on differ from IntegerType: UInt8 is 6 in this
// table but 5 in that one.
std::string_view primitive_type_name(PrimitiveType p) {
  static constexpr std::array<std::string_view, 16> kNames{
      "Int8",   "Int16",   "Int32",   "Int64",   "Int128",  "Int256",  "UInt8",  "UInt16",
      "UInt32", "UInt64",  "UInt128", "Float16", "Float32", "Float64", "DaysMs", "MonthDayNano"};
  return kNames[static_cast<size_t>(p)];
}

std::string_view physical_type_name(PhysicalType p) {
  static constexpr std::array<std::string_view, 17> kNames{
      "Null",  "Boolean",       "Primitive", "Binary", "FixedSizeBinary", "LargeBinary", "Utf8",       "LargeUtf8",
      "List",  "FixedSizeList", "LargeList", "Struct", "Union",           "Map",         "Dictionary", "BinaryView",
      "Utf8View"};
  return kNames[static_cast<size_t>(p)];
}

// The type must be tested before the payload is read, because the same number means different
// things: payload 6 prints as "Primitive(UInt8)" but as "Dictionary(UInt16)".
std::string physical_kind_debug(PhysicalKind k) {
  std::string out(physical_type_name(k.type));
  if (k.type == PhysicalType::Primitive) {
    out += "(" + std::string(primitive_type_name(k.primitive_type())) + ")";
  } else if (k.type == PhysicalType::Dictionary) {
    out += "(" + std::string(integer_type_name(k.key_type())) + ")";
  }
  return out;
}

}  // namespace vexil::arrow
