/// Debug texts of the schema types, the leaf constructor and the annotation checks.
#include "vexil-parquet/parquet/schema/types.h"

#include <fmt/format.h>

#include <cmath>
#include <limits>

namespace vexil::parquet {

namespace {

using PK = ParquetPhysicalType::Kind;
using LK = LeafLogicalType::Kind;
using CK = LeafConvertedType::Kind;

// The three name tables are indexed by the numeric value of the enumerator. A new or moved
// enumerator needs the same change here, or the debug and error texts will name the wrong type.
constexpr std::string_view kPhysicalNames[] = {"Boolean", "Int32",     "Int64",     "Int96",
                                               "Float",   "Double",    "ByteArray", "FixedLenByteArray"};
constexpr std::string_view kLogicalNames[] = {"String",  "Enum",    "Decimal", "Date", "Time", "Timestamp",
                                              "Integer", "Unknown", "Json",    "Bson", "Uuid", "Float16"};
constexpr std::string_view kConvertedNames[] = {
    "Utf8",  "Enum",   "Decimal", "Date",  "TimeMillis", "TimeMicros", "TimestampMillis",
    "TimestampMicros", "Uint8", "Uint16", "Uint32", "Uint64", "Int8", "Int16",
    "Int32", "Int64",  "Json",    "Bson",  "Interval"};

ParquetFormatError oos(std::string text) { return ParquetFormatError::out_of_spec(std::move(text)); }

}  // namespace

std::string_view integer_type_name(ParquetIntegerType t) {
  constexpr std::string_view names[] = {"Int8", "Int16", "Int32", "Int64", "UInt8", "UInt16", "UInt32", "UInt64"};
  // There is no bounds check, so the argument must be one of the declared enumerators.
  return names[size_t(t)];
}

std::string_view time_unit_name(ParquetTimeUnit u) {
  constexpr std::string_view names[] = {"Milliseconds", "Microseconds", "Nanoseconds"};
  return names[size_t(u)];
}

std::string ParquetPhysicalType::debug() const {
  if (kind == PK::FixedLenByteArray) return fmt::format("FixedLenByteArray({})", length);
  return std::string(kPhysicalNames[size_t(kind)]);
}

// Compares only the fields that the kind uses. Two String annotations are equal even if their
// precision differs, which a defaulted comparison would not give.
bool LeafLogicalType::operator==(const LeafLogicalType& o) const {
  if (kind != o.kind) return false;
  switch (kind) {
    case LK::Decimal: return precision == o.precision && scale == o.scale;
    case LK::Time:
    case LK::Timestamp: return unit == o.unit && is_adjusted_to_utc == o.is_adjusted_to_utc;
    case LK::Integer: return integer == o.integer;
    default: return true;
  }
}

std::string LeafLogicalType::debug() const {
  switch (kind) {
    case LK::Decimal: return fmt::format("Decimal({}, {})", precision, scale);
    case LK::Time:
    case LK::Timestamp:
      // Doubled braces are fmt's escape for literal ones.
      return fmt::format("{} {{ unit: {}, is_adjusted_to_utc: {} }}", kLogicalNames[size_t(kind)],
                         time_unit_name(unit), is_adjusted_to_utc);
    case LK::Integer: return fmt::format("Integer({})", integer_type_name(integer));
    default: return std::string(kLogicalNames[size_t(kind)]);
  }
}

std::string LeafConvertedType::debug() const {
  if (kind == CK::Decimal) return fmt::format("Decimal({}, {})", precision, scale);
  return std::string(kConvertedNames[size_t(kind)]);
}

// Defined here because SchemaNode is still incomplete where the header declares GroupType.
// Comparing fields recurses through the whole subtree.
bool GroupType::operator==(const GroupType& o) const {
  return field_info == o.field_info && logical_type == o.logical_type && converted_type == o.converted_type &&
         fields == o.fields;
}

const FieldInfo& SchemaNode::field_info() const {
  // The explicit return type keeps the lambda from returning a copy, which would leave the caller
  // with a dangling reference. The result lives as long as the node.
  return std::visit([](const auto& n) -> const FieldInfo& { return n.field_info; }, node);
}

ParquetResult<void> validate_decimal_annotation(const ParquetPhysicalType& physical, uint64_t precision,
                                                uint64_t scale) {
  if (precision < 1) return oos(fmt::format("DECIMAL precision must be larger than 0; It is {}", precision));
  // Scale may equal precision: (5, 5) passes and (5, 6) fails.
  if (precision < scale) {
    return oos(fmt::format("Invalid DECIMAL: scale ({}) cannot be greater than precision ({})", scale, precision));
  }
  switch (physical.kind) {
    case PK::Int32:
      // Nine digits always fit, since 999,999,999 is below 2^31 - 1 = 2,147,483,647; ten digits
      // may not.
      if (precision > 9) return oos(fmt::format("Cannot represent INT32 as DECIMAL with precision {}", precision));
      return {};
    case PK::Int64:
      // The same reasoning for 64 bits: 2^63 - 1 is about 9.22 * 10^18, so 18 digits always fit
      // and 19 may not.
      if (precision > 18) return oos(fmt::format("Cannot represent INT64 as DECIMAL with precision {}", precision));
      return {};
    // The values have variable length, so the type sets no upper bound on precision.
    case PK::ByteArray: return {};
    case PK::FixedLenByteArray: {
      // The bound is computed from the low 32 bits of the length, as a signed value.
      const int64_t m = int32_t(uint32_t(physical.length));
      // Keeps 8 * m - 1 within the signed 32-bit range. The largest accepted m, 2^28 - 1, gives
      // 2,147,483,639. The value -2^28 passes the first comparison but would give -2,147,483,649,
      // hence the separate test for it.
      if (m < -(int64_t(1) << 28) || m > (int64_t(1) << 28) - 1 || m == -(int64_t(1) << 28)) {
        return oos(fmt::format("Byte Array length {} out of spec", physical.length));
      }
      // The number of decimal digits that always fit in m bytes of two's complement. For m = 4,
      // log10(2^31 - 1) is about 9.33, so 9 digits; for m = 16 the result is 38.
      const double v = std::floor(std::log10(std::pow(2.0, double(8 * m - 1)) - 1.0));
      uint64_t max;
      // With m = 0 the argument of the logarithm is 0.5 - 1 = -0.5, which gives NaN. The maximum
      // is then 0, and since precision is at least 1 here, every decimal is refused.
      if (std::isnan(v) || v < 0) {
        max = 0;
      } else if (v >= 18446744073709551615.0) {
        max = std::numeric_limits<uint64_t>::max();
      } else {
        max = uint64_t(v);
      }
      if (precision > max) {
        return oos(fmt::format(
            "Cannot represent FIXED_LEN_BYTE_ARRAY as DECIMAL with length {} and precision {}. The max precision "
            "can only be {}",
            physical.length, precision, max));
      }
      return {};
    }
    default: return oos("DECIMAL can only annotate INT32, INT64, BYTE_ARRAY and FIXED_LEN_BYTE_ARRAY");
  }
}

ParquetResult<void> validate_logical_annotation(const ParquetPhysicalType& physical, const LeafLogicalType& logical) {
  const PK p = physical.kind;
  // Stays false unless a case proves the pairing, and then leads to the shared error at the end.
  // Decimal returns directly because its check has its own messages.
  bool ok = false;
  switch (logical.kind) {
    case LK::String:
    case LK::Json:
    case LK::Bson:
    case LK::Enum: ok = p == PK::ByteArray; break;
    case LK::Decimal: return validate_decimal_annotation(physical, logical.precision, logical.scale);
    case LK::Date:
    case LK::Unknown: ok = p == PK::Int32; break;
    case LK::Time:
      // Milliseconds go with INT32 and the finer units with INT64. Milliseconds on INT64 get a
      // message of their own instead of the general one.
      if (logical.unit == ParquetTimeUnit::Milliseconds) {
        if (p == PK::Int64) return oos("Cannot use millisecond unit on INT64 type");
        ok = p == PK::Int32;
      } else {
        ok = p == PK::Int64;
      }
      break;
    case LK::Timestamp: ok = p == PK::Int64; break;
    case LK::Integer:
      // The 8, 16 and 32 bit integers are all stored as INT32; only the 64 bit ones need INT64.
      ok = (logical.integer == ParquetIntegerType::Int64 || logical.integer == ParquetIntegerType::UInt64)
               ? p == PK::Int64
               : p == PK::Int32;
      break;
    // The comparison covers kind and length, so a FixedLenByteArray(15) is refused for Uuid.
    case LK::Uuid: ok = physical == ParquetPhysicalType::fixed_len_byte_array(16); break;
    case LK::Float16: ok = physical == ParquetPhysicalType::fixed_len_byte_array(2); break;
  }
  if (ok) return {};
  return oos(fmt::format("Cannot annotate {} from {} fields", logical.debug(), physical.debug()));
}

ParquetResult<void> validate_converted_annotation(const ParquetPhysicalType& physical,
                                                  const std::optional<LeafConvertedType>& converted) {
  if (!converted) return {};
  const PK p = physical.kind;
  const std::string name = converted->debug();
  // Every listed kind returns from inside the switch, so the return after it is reached only by a
  // value outside the enumerators.
  switch (converted->kind) {
    case CK::Utf8:
    case CK::Json:
    case CK::Bson:
      if (p != PK::ByteArray) return oos(fmt::format("{} can only annotate BYTE_ARRAY fields", name));
      return {};
    case CK::Enum:
      if (p != PK::ByteArray) return oos("ENUM can only annotate BYTE_ARRAY fields");
      return {};
    case CK::Decimal: return validate_decimal_annotation(physical, converted->precision, converted->scale);
    case CK::Date:
    case CK::TimeMillis:
    case CK::Uint8:
    case CK::Uint16:
    case CK::Uint32:
    case CK::Int8:
    case CK::Int16:
    case CK::Int32:
      if (p != PK::Int32) return oos(fmt::format("{} can only annotate INT32", name));
      return {};
    case CK::TimeMicros:
    case CK::TimestampMillis:
    case CK::TimestampMicros:
    case CK::Uint64:
    case CK::Int64:
      if (p != PK::Int64) return oos(fmt::format("{} can only annotate INT64", name));
      return {};
    case CK::Interval:
      // The width is part of the comparison: a fixed array of any length other than 12 fails.
      if (physical != ParquetPhysicalType::fixed_len_byte_array(12)) {
        return oos("INTERVAL can only annotate FIXED_LEN_BYTE_ARRAY(12)");
      }
      return {};
  }
  return {};
}

ParquetResult<PrimitiveType> PrimitiveType::try_new(NameStr name, NodeRepetition repetition,
                                                    std::optional<LeafConvertedType> converted_type,
                                                    std::optional<LeafLogicalType> logical_type,
                                                    ParquetPhysicalType physical_type, std::optional<int32_t> id) {
  // The logical type takes precedence. A converted type that accompanies it is stored without
  // being checked: String with a converted Date on a ByteArray passes. Code that reads
  // converted_type should therefore look at logical_type first.
  if (logical_type) {
    VEXIL_PARQUET_TRY(validate_logical_annotation(physical_type, *logical_type));
  } else {
    VEXIL_PARQUET_TRY(validate_converted_annotation(physical_type, converted_type));
  }
  return PrimitiveType{FieldInfo{std::move(name), repetition, id}, logical_type, converted_type, physical_type};
}

}  // namespace vexil::parquet
