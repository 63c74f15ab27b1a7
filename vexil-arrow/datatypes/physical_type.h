/// Sub-enumerations of Arrow types and the physical kinds (memory layouts) that array code dispatches on.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vexil::arrow {

/// Units of timestamps, times and durations. Numbering fixed.
enum class TimeUnit : uint8_t { Second = 0, Millisecond = 1, Microsecond = 2, Nanosecond = 3 };
/// Units of intervals. Numbering fixed.
enum class IntervalUnit : uint8_t { YearMonth = 0, DayTime = 1, MonthDayNano = 2 };
/// Layout of union arrays. Numbering fixed.
enum class UnionMode : uint8_t { Dense = 0, Sparse = 1 };
/// Dictionary key types; kind k corresponds to the ArrowDataType of tag k + 2. Numbering fixed.
enum class IntegerType : uint8_t {
  Int8 = 0, Int16, Int32, Int64, Int128, UInt8, UInt16, UInt32, UInt64
};
/// Native element kinds of primitive arrays. Numbering fixed.
enum class PrimitiveType : uint8_t {
  Int8 = 0, Int16, Int32, Int64, Int128, Int256, UInt8, UInt16, UInt32, UInt64, UInt128,
  Float16, Float32, Float64, DaysMs, MonthDayNano
};
/// The memory layout kinds. Numbering fixed.
enum class PhysicalType : uint8_t {
  Null = 0, Boolean, Primitive, Binary, FixedSizeBinary, LargeBinary, Utf8, LargeUtf8, List, FixedSizeList,
  LargeList, Struct, Union, Map, Dictionary, BinaryView, Utf8View
};

/// A physical kind with its payload: the PrimitiveType of Primitive, the IntegerType of Dictionary.
struct PhysicalKind {
  PhysicalType type = PhysicalType::Null;
  /// PrimitiveType (for Primitive) or IntegerType (for Dictionary) as its number; 0 otherwise.
  uint8_t payload = 0;

  static constexpr PhysicalKind primitive(PrimitiveType p) { return {PhysicalType::Primitive, uint8_t(p)}; }
  static constexpr PhysicalKind dictionary(IntegerType k) { return {PhysicalType::Dictionary, uint8_t(k)}; }
  constexpr PrimitiveType primitive_type() const { return PrimitiveType(payload); }
  constexpr IntegerType key_type() const { return IntegerType(payload); }
  constexpr bool is_primitive() const { return type == PhysicalType::Primitive; }
  /// Returns true exactly when this is Primitive carrying `p`.
  constexpr bool eq_primitive(PrimitiveType p) const { return type == PhysicalType::Primitive && payload == uint8_t(p); }
  friend constexpr bool operator==(PhysicalKind, PhysicalKind) = default;
};

/// Returns true exactly when `kind` is Primitive carrying `p`.
constexpr bool eq_primitive(PhysicalKind kind, PrimitiveType p) { return kind.eq_primitive(p); }

/// Names (also the debug texts) of the enumerations.
std::string_view time_unit_name(TimeUnit u);
std::string_view interval_unit_name(IntervalUnit u);
std::string_view union_mode_name(UnionMode m);
std::string_view integer_type_name(IntegerType k);
std::string_view primitive_type_name(PrimitiveType p);
std::string_view physical_type_name(PhysicalType p);
/// Returns "Primitive(Int32)", "Dictionary(UInt16)", "Utf8", ...
std::string physical_kind_debug(PhysicalKind k);

/// Returns the byte width of a primitive element kind.
constexpr uint32_t primitive_type_width(PrimitiveType p) {
  switch (p) {
    case PrimitiveType::Int8: case PrimitiveType::UInt8: return 1;
    case PrimitiveType::Int16: case PrimitiveType::UInt16: case PrimitiveType::Float16: return 2;
    case PrimitiveType::Int32: case PrimitiveType::UInt32: case PrimitiveType::Float32: return 4;
    case PrimitiveType::Int64: case PrimitiveType::UInt64: case PrimitiveType::Float64:
    case PrimitiveType::DaysMs: return 8;
    case PrimitiveType::Int128: case PrimitiveType::UInt128: case PrimitiveType::MonthDayNano: return 16;
    case PrimitiveType::Int256: return 32;
  }
  return 0;
}

/// Returns the primitive kind of a dictionary key type.
constexpr PrimitiveType integer_type_to_primitive(IntegerType k) {
  switch (k) {
    case IntegerType::Int8: return PrimitiveType::Int8;
    case IntegerType::Int16: return PrimitiveType::Int16;
    case IntegerType::Int32: return PrimitiveType::Int32;
    case IntegerType::Int64: return PrimitiveType::Int64;
    case IntegerType::Int128: return PrimitiveType::Int128;
    case IntegerType::UInt8: return PrimitiveType::UInt8;
    case IntegerType::UInt16: return PrimitiveType::UInt16;
    case IntegerType::UInt32: return PrimitiveType::UInt32;
    case IntegerType::UInt64: return PrimitiveType::UInt64;
  }
  return PrimitiveType::Int8;
}

}  // namespace vexil::arrow
