/// Schema records of the Parquet footer: SchemaElement, the LogicalType and TimeUnit unions and
/// the physical, converted and repetition enumerations, with their readers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "vexil-parquet-format/thrift/protocol/compact.h"

namespace vexil::parquet::format {

// The enumerations hold any 32-bit value as read; the constants are the format's.

/// Physical type of a leaf column.
enum class Type : int32_t {
  BOOLEAN = 0,
  INT32 = 1,
  INT64 = 2,
  INT96 = 3,
  FLOAT = 4,
  DOUBLE = 5,
  BYTE_ARRAY = 6,
  FIXED_LEN_BYTE_ARRAY = 7,
};

/// The older annotation of a field.
enum class ConvertedType : int32_t {
  UTF8 = 0,
  MAP = 1,
  MAP_KEY_VALUE = 2,
  LIST = 3,
  ENUM = 4,
  DECIMAL = 5,
  DATE = 6,
  TIME_MILLIS = 7,
  TIME_MICROS = 8,
  TIMESTAMP_MILLIS = 9,
  TIMESTAMP_MICROS = 10,
  UINT_8 = 11,
  UINT_16 = 12,
  UINT_32 = 13,
  UINT_64 = 14,
  INT_8 = 15,
  INT_16 = 16,
  INT_32 = 17,
  INT_64 = 18,
  JSON = 19,
  BSON = 20,
  INTERVAL = 21,
};

/// Repetition of a field.
enum class FieldRepetitionType : int32_t { REQUIRED = 0, OPTIONAL = 1, REPEATED = 2 };

// Members of TimeUnit and of LogicalType without fields.
struct MilliSeconds {};
struct MicroSeconds {};
struct NanoSeconds {};
struct StringType {};
struct MapType {};
struct ListType {};
struct EnumType {};
struct DateType {};
struct NullType {};
struct JsonType {};
struct BsonType {};
struct UUIDType {};
struct Float16Type {};

/// Union of the time units (ids 1 MILLIS, 2 MICROS, 3 NANOS), in declared order.
using TimeUnit = std::variant<MilliSeconds, MicroSeconds, NanoSeconds>;

struct DecimalType {
  int32_t scale = 0;
  int32_t precision = 0;
};
struct TimeType {
  bool is_adjusted_to_u_t_c = false;
  TimeUnit unit;
};
struct TimestampType {
  bool is_adjusted_to_u_t_c = false;
  TimeUnit unit;
};
struct IntType {
  int8_t bit_width = 0;
  bool is_signed = false;
};

/// Union of the logical annotations, in declared order (ids 1-8 and 10-15; 9 is no member).
using LogicalType = std::variant<StringType, MapType, ListType, EnumType, DecimalType, DateType, TimeType,
                                 TimestampType, IntType, NullType, JsonType, BsonType, UUIDType, Float16Type>;

/// One element of the footer's flattened schema (root first, depth first).
struct SchemaElement {
  std::optional<Type> type;
  std::optional<int32_t> type_length;
  std::optional<FieldRepetitionType> repetition_type;
  std::string name;
  std::optional<int32_t> num_children;
  std::optional<ConvertedType> converted_type;
  std::optional<int32_t> scale;
  std::optional<int32_t> precision;
  std::optional<int32_t> field_id;
  std::optional<LogicalType> logical_type;
  /// The member id of a logical type this reader does not know (logical_type is then empty); the
  /// schema conversion refuses it by the column's name.
  std::optional<int16_t> unknown_logical_type;
};

/// Readers: the decoder stands at the record's struct; after a success, behind its stop byte.
ThriftResult<TimeUnit> read_time_unit(CompactDecoder& dec);
ThriftResult<LogicalType> read_logical_type(CompactDecoder& dec);
/// Reads a LogicalType union, giving the id of a member this reader does not know instead of
/// failing; the member's value is skipped.
ThriftResult<std::variant<LogicalType, UnknownUnionMember>> read_logical_type_or_unknown(
    CompactDecoder& dec);
ThriftResult<SchemaElement> read_schema_element(CompactDecoder& dec);

/// Reads a struct that knows no field (an empty union member): every field is skipped.
ThriftResult<void> read_empty_struct(CompactDecoder& dec);

}  // namespace vexil::parquet::format
