/// The engine's Parquet schema types: physical types, logical and converted annotations,
/// repetition, and the schema tree of primitive and group nodes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "vexil-parquet/parquet/error.h"
#include "vexil-utils/vx_str/name_str.h"

namespace vexil::parquet {

/// Repetition of a schema node (thrift values 0, 1, 2).
enum class NodeRepetition : uint8_t { Required, Optional, Repeated };

/// Physical type of a leaf; `length` is the byte width of FixedLenByteArray (0 otherwise).
struct ParquetPhysicalType {
  enum class Kind : uint8_t { Boolean, Int32, Int64, Int96, Float, Double, ByteArray, FixedLenByteArray };
  Kind kind = Kind::Boolean;
  uint64_t length = 0;

  static ParquetPhysicalType fixed_len_byte_array(uint64_t n) { return {Kind::FixedLenByteArray, n}; }
  bool operator==(const ParquetPhysicalType&) const = default;
  /// Returns "Int32", "FixedLenByteArray(4)", ...
  std::string debug() const;
};

/// Width and sign of an integer annotation.
enum class ParquetIntegerType : uint8_t { Int8, Int16, Int32, Int64, UInt8, UInt16, UInt32, UInt64 };
enum class ParquetTimeUnit : uint8_t { Milliseconds, Microseconds, Nanoseconds };

std::string_view integer_type_name(ParquetIntegerType t);
std::string_view time_unit_name(ParquetTimeUnit u);

/// Logical annotation of a leaf.
struct LeafLogicalType {
  enum class Kind : uint8_t {
    String, Enum, Decimal, Date, Time, Timestamp, Integer, Unknown, Json, Bson, Uuid, Float16,
  };
  Kind kind = Kind::String;
  // Decimal
  uint64_t precision = 0;
  uint64_t scale = 0;
  // Time, Timestamp
  ParquetTimeUnit unit = ParquetTimeUnit::Milliseconds;
  bool is_adjusted_to_utc = false;
  // Integer
  ParquetIntegerType integer = ParquetIntegerType::Int32;

  static LeafLogicalType of(Kind k) { return LeafLogicalType{k}; }
  static LeafLogicalType decimal(uint64_t precision, uint64_t scale) {
    LeafLogicalType t{Kind::Decimal};
    t.precision = precision;
    t.scale = scale;
    return t;
  }
  static LeafLogicalType time(ParquetTimeUnit unit, bool adjusted) {
    LeafLogicalType t{Kind::Time};
    t.unit = unit;
    t.is_adjusted_to_utc = adjusted;
    return t;
  }
  static LeafLogicalType timestamp(ParquetTimeUnit unit, bool adjusted) {
    LeafLogicalType t = time(unit, adjusted);
    t.kind = Kind::Timestamp;
    return t;
  }
  static LeafLogicalType integer_of(ParquetIntegerType i) {
    LeafLogicalType t{Kind::Integer};
    t.integer = i;
    return t;
  }
  bool operator==(const LeafLogicalType& o) const;
  /// Returns "String", "Decimal(10, 2)", "Time { unit: Milliseconds, is_adjusted_to_utc: true }",
  /// "Integer(UInt64)", ...
  std::string debug() const;
};

/// Logical annotation of a group.
enum class NestLogicalType : uint8_t { Map, List };

/// Converted (older) annotation of a leaf (thrift values in the comments).
struct LeafConvertedType {
  enum class Kind : uint8_t {
    Utf8,             // 0
    Enum,             // 4
    Decimal,          // 5
    Date,             // 6
    TimeMillis,       // 7
    TimeMicros,       // 8
    TimestampMillis,  // 9
    TimestampMicros,  // 10
    Uint8,            // 11
    Uint16,           // 12
    Uint32,           // 13
    Uint64,           // 14
    Int8,             // 15
    Int16,            // 16
    Int32,            // 17
    Int64,            // 18
    Json,             // 19
    Bson,             // 20
    Interval,         // 21
  };
  Kind kind = Kind::Utf8;
  uint64_t precision = 0;  // Decimal only
  uint64_t scale = 0;

  static LeafConvertedType of(Kind k) { return LeafConvertedType{k}; }
  static LeafConvertedType decimal(uint64_t precision, uint64_t scale) { return {Kind::Decimal, precision, scale}; }
  bool operator==(const LeafConvertedType&) const = default;
  /// Returns the variant name ("Utf8", "Decimal(10, 2)").
  std::string debug() const;
};

/// Converted annotation of a group (thrift values 1, 2, 3).
enum class NestConvertedType : uint8_t { Map, MapKeyValue, List };

struct FieldInfo {
  NameStr name;
  NodeRepetition repetition = NodeRepetition::Required;
  std::optional<int32_t> id;
  bool operator==(const FieldInfo&) const = default;
};

/// A leaf of the schema tree; built only through `try_new`, which checks the annotations.
struct PrimitiveType {
  FieldInfo field_info;
  std::optional<LeafLogicalType> logical_type;
  std::optional<LeafConvertedType> converted_type;
  ParquetPhysicalType physical_type;

  /// Checks the logical annotation against the physical type when present, else the converted
  /// one; returns the leaf or the check's OutOfSpec error.
  static ParquetResult<PrimitiveType> try_new(NameStr name, NodeRepetition repetition,
                                              std::optional<LeafConvertedType> converted_type,
                                              std::optional<LeafLogicalType> logical_type,
                                              ParquetPhysicalType physical_type, std::optional<int32_t> id);
  bool operator==(const PrimitiveType&) const = default;
};

struct SchemaNode;

struct GroupType {
  FieldInfo field_info;
  std::optional<NestLogicalType> logical_type;
  std::optional<NestConvertedType> converted_type;
  std::vector<SchemaNode> fields;
  bool operator==(const GroupType&) const;
};

/// A node of the schema tree: a leaf or a group with its children.
struct SchemaNode {
  std::variant<PrimitiveType, GroupType> node;

  const FieldInfo& field_info() const;
  std::string_view name() const { return field_info().name.view(); }
  bool is_primitive() const { return std::holds_alternative<PrimitiveType>(node); }
  const PrimitiveType& primitive() const { return std::get<PrimitiveType>(node); }
  const GroupType& group() const { return std::get<GroupType>(node); }
  bool operator==(const SchemaNode&) const = default;
};

/// Deepest group nesting a file's schema may have; deeper schemas are refused so that every
/// recursion over types stays bounded.
inline constexpr size_t kMaxSchemaDepth = 128;

/// Checks a logical annotation against a physical type.
ParquetResult<void> validate_logical_annotation(const ParquetPhysicalType& physical, const LeafLogicalType& logical);
/// Checks a converted annotation against a physical type; absent passes.
ParquetResult<void> validate_converted_annotation(const ParquetPhysicalType& physical,
                                                  const std::optional<LeafConvertedType>& converted);
/// Checks a decimal annotation's precision and scale against a physical type.
ParquetResult<void> validate_decimal_annotation(const ParquetPhysicalType& physical, uint64_t precision,
                                                uint64_t scale);

}  // namespace vexil::parquet
