/// Tests of the annotation checks, the leaf constructor and the statistics sort order.
#include "vexil-parquet/parquet/schema/types.h"

#include <gtest/gtest.h>

#include "vexil-parquet/parquet/metadata/sort.h"
#include "vexil-testing/testing.h"

namespace vexil::parquet {
namespace {

using PK = ParquetPhysicalType::Kind;
using LK = LeafLogicalType::Kind;
using CK = LeafConvertedType::Kind;
using I = ParquetIntegerType;
using U = ParquetTimeUnit;

// The 0 fills the length member, which matters for FIXED_LEN_BYTE_ARRAY; use flba for that type.
ParquetPhysicalType phys(PK k) { return {k, 0}; }
ParquetPhysicalType flba(uint64_t n) { return ParquetPhysicalType::fixed_len_byte_array(n); }

// Checks return no value, so success is shown as "<ok>" and accepted and rejected rows can share
// one table.
std::string text_of(const ParquetResult<void>& r) { return r.has_value() ? std::string("<ok>") : r.error().text(); }

TEST(TypeChecksTest, Decimal) {
  // Precision comes before scale here, as in the arguments of validate_decimal_annotation.
  struct Case {
    ParquetPhysicalType physical;
    uint64_t precision, scale;
    const char* message;
  };
  // The order of the checks shows in the rows. BOOLEAN with precision 0 and scale 5 reports the
  // precision, so that check runs before those on scale and physical type. The limits are the
  // digit counts that always fit: 9 for INT32, 18 for INT64, and for 16 bytes 38, since 2^127 - 1
  // has 39 digits but not every 39-digit number fits. A length of 2^28 is refused even with
  // precision 1, so the length is checked on its own.
  const Case cases[] = {
      {phys(PK::Boolean), 0, 5, "DECIMAL precision must be larger than 0; It is 0"},
      {phys(PK::Int32), 5, 6, "Invalid DECIMAL: scale (6) cannot be greater than precision (5)"},
      {phys(PK::Int32), 9, 9, "<ok>"},
      {phys(PK::Int32), 10, 2, "Cannot represent INT32 as DECIMAL with precision 10"},
      {phys(PK::Int64), 18, 0, "<ok>"},
      {phys(PK::Int64), 19, 0, "Cannot represent INT64 as DECIMAL with precision 19"},
      {phys(PK::ByteArray), 1000, 3, "<ok>"},
      {flba(16), 38, 10, "<ok>"},
      {flba(16), 39, 10,
       "Cannot represent FIXED_LEN_BYTE_ARRAY as DECIMAL with length 16 and precision 39. The max precision can only be 38"},
      {flba(0), 1, 0,
       "Cannot represent FIXED_LEN_BYTE_ARRAY as DECIMAL with length 0 and precision 1. The max precision can only be 0"},
      {flba(4), 10, 0,
       "Cannot represent FIXED_LEN_BYTE_ARRAY as DECIMAL with length 4 and precision 10. The max precision can only be 9"},
      {flba(129), 100000, 0, "<ok>"},
      {flba(1u << 28), 1, 0, "Byte Array length 268435456 out of spec"},
      {flba((1u << 31) - 1), 1, 0, "Byte Array length 2147483647 out of spec"},
      {phys(PK::Double), 5, 1, "DECIMAL can only annotate INT32, INT64, BYTE_ARRAY and FIXED_LEN_BYTE_ARRAY"},
  };
  for (const Case& c : cases) {
    // The rows have no names, so the expected message identifies the failing one.
    SCOPED_TRACE(c.message);
    EXPECT_EQ(text_of(validate_decimal_annotation(c.physical, c.precision, c.scale)), c.message);
  }
  // The table of maximum precisions by byte length.
  const std::pair<uint64_t, uint64_t> maxima[] = {{1, 2}, {2, 4}, {3, 6}, {8, 18}, {9, 21}, {12, 28}, {32, 76}};
  // Tests both sides of each limit. One signed byte reaches 127, so two digits always fit and
  // three do not; nine bytes reach about 2.36 * 10^21, which gives 21 digits.
  for (auto [n, max] : maxima) {
    EXPECT_EQ(text_of(validate_decimal_annotation(flba(n), max, 0)), "<ok>") << n;
    EXPECT_NE(text_of(validate_decimal_annotation(flba(n), max + 1, 0)), "<ok>") << n;
  }
}

TEST(TypeChecksTest, LogicalAndConverted) {
  struct Case {
    LeafLogicalType logical;
    ParquetPhysicalType physical;
    const char* message;
  };
  // Some types depend on the unit or width as well as the kind. TIME in milliseconds needs INT32
  // and in nanoseconds INT64, with a separate message for milliseconds on INT64, while TIMESTAMP
  // in milliseconds goes on INT64. Integers up to 32 bits need INT32 and 64-bit ones INT64. The
  // decimal row expects the same text as the decimal check above.
  const Case logical[] = {
      {LeafLogicalType::of(LK::String), phys(PK::ByteArray), "<ok>"},
      {LeafLogicalType::of(LK::Uuid), phys(PK::ByteArray), "Cannot annotate Uuid from ByteArray fields"},
      {LeafLogicalType::of(LK::Uuid), flba(16), "<ok>"},
      {LeafLogicalType::of(LK::Float16), flba(4), "Cannot annotate Float16 from FixedLenByteArray(4) fields"},
      {LeafLogicalType::integer_of(I::UInt32), phys(PK::Int32), "<ok>"},
      {LeafLogicalType::integer_of(I::UInt64), phys(PK::Int32), "Cannot annotate Integer(UInt64) from Int32 fields"},
      {LeafLogicalType::integer_of(I::Int32), phys(PK::Int64), "Cannot annotate Integer(Int32) from Int64 fields"},
      {LeafLogicalType::time(U::Milliseconds, false), phys(PK::Int32), "<ok>"},
      {LeafLogicalType::time(U::Milliseconds, true), phys(PK::Int64), "Cannot use millisecond unit on INT64 type"},
      {LeafLogicalType::time(U::Nanoseconds, true), phys(PK::Int64), "<ok>"},
      {LeafLogicalType::time(U::Nanoseconds, true), phys(PK::Int32),
       "Cannot annotate Time { unit: Nanoseconds, is_adjusted_to_utc: true } from Int32 fields"},
      {LeafLogicalType::timestamp(U::Milliseconds, false), phys(PK::Int64), "<ok>"},
      {LeafLogicalType::of(LK::Unknown), phys(PK::Int64), "Cannot annotate Unknown from Int64 fields"},
      {LeafLogicalType::decimal(10, 2), phys(PK::Int32), "Cannot represent INT32 as DECIMAL with precision 10"},
      {LeafLogicalType::of(LK::Date), phys(PK::Int96), "Cannot annotate Date from Int96 fields"},
  };
  for (const Case& c : logical) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(text_of(validate_logical_annotation(c.physical, c.logical)), c.message);
  }
  struct CCase {
    LeafConvertedType converted;
    ParquetPhysicalType physical;
    const char* message;
  };
  // INTERVAL depends on the exact length: 12 bytes pass and 16 do not, although both are
  // fixed-length arrays.
  const CCase converted[] = {
      {LeafConvertedType::of(CK::Json), phys(PK::Int32), "Json can only annotate BYTE_ARRAY fields"},
      {LeafConvertedType::of(CK::Enum), phys(PK::Int32), "ENUM can only annotate BYTE_ARRAY fields"},
      {LeafConvertedType::of(CK::Date), phys(PK::Int64), "Date can only annotate INT32"},
      {LeafConvertedType::of(CK::Uint64), phys(PK::Int32), "Uint64 can only annotate INT64"},
      {LeafConvertedType::of(CK::Interval), flba(16), "INTERVAL can only annotate FIXED_LEN_BYTE_ARRAY(12)"},
      {LeafConvertedType::of(CK::Interval), flba(12), "<ok>"},
      {LeafConvertedType::decimal(9, 2), phys(PK::Int32), "<ok>"},
  };
  for (const CCase& c : converted) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(text_of(validate_converted_annotation(c.physical, c.converted)), c.message);
  }
  // A leaf without a converted type has nothing to check, so absence counts as success.
  EXPECT_EQ(text_of(validate_converted_annotation(phys(PK::Int32), std::nullopt)), "<ok>");

  // With a logical annotation the converted one is not looked at.
  EXPECT_OK(PrimitiveType::try_new("x", NodeRepetition::Optional, LeafConvertedType::of(CK::Int32),
                                   LeafLogicalType::of(LK::String), phys(PK::ByteArray), std::nullopt));
  // With no logical annotation present, the converted one is checked, and the constructor fails
  // instead of returning a leaf.
  auto bad = PrimitiveType::try_new("x", NodeRepetition::Optional, LeafConvertedType::of(CK::Utf8), std::nullopt,
                                    phys(PK::Int64), std::nullopt);
  // Stops the test here if a leaf was built, because the next line reads the error.
  ASSERT_FALSE(bad.has_value());
  // display() puts the kind of error in front of the message, whereas text(), used by the helpers,
  // gives the message alone.
  EXPECT_EQ(bad.error().display(), "File out of specification: Utf8 can only annotate BYTE_ARRAY fields");
}

TEST(SortOrderTest, ByAnnotationThenPhysicalType) {
  using S = StatsSortOrder;
  // Fills the struct directly instead of calling try_new, so no annotation check runs and the sort
  // order is tested by itself.
  auto leaf = [](std::optional<LeafLogicalType> l, std::optional<LeafConvertedType> c, ParquetPhysicalType p) {
    return PrimitiveType{FieldInfo{"x", NodeRepetition::Optional, std::nullopt}, l, c, p};
  };
  struct Case {
    PrimitiveType leaf;
    S order;
  };
  // The rows go from logical annotations to converted ones to bare physical types. An annotation
  // can change the order of the same storage: the INT32 bits of 4294967295 read as -1 when signed,
  // so UInt32 must compare as unsigned. UNKNOWN makes the order undefined even on INT32, and INT96
  // and INTERVAL have none either. Byte arrays compare as unsigned bytes.
  const Case cases[] = {
      {leaf(LeafLogicalType::of(LK::String), LeafConvertedType::of(CK::Utf8), phys(PK::ByteArray)), S::Unsigned},
      {leaf(LeafLogicalType::integer_of(I::UInt32), std::nullopt, phys(PK::Int32)), S::Unsigned},
      {leaf(LeafLogicalType::integer_of(I::Int32), std::nullopt, phys(PK::Int32)), S::Signed},
      {leaf(LeafLogicalType::of(LK::Float16), std::nullopt, flba(2)), S::Unsigned},
      {leaf(LeafLogicalType::of(LK::Unknown), std::nullopt, phys(PK::Int32)), S::Undefined},
      {leaf(LeafLogicalType::decimal(5, 1), std::nullopt, phys(PK::Int32)), S::Signed},
      {leaf(std::nullopt, LeafConvertedType::of(CK::Uint8), phys(PK::Int32)), S::Unsigned},
      {leaf(std::nullopt, LeafConvertedType::of(CK::Interval), flba(12)), S::Undefined},
      {leaf(std::nullopt, LeafConvertedType::of(CK::TimestampMicros), phys(PK::Int64)), S::Signed},
      {leaf(std::nullopt, std::nullopt, phys(PK::Int96)), S::Undefined},
      {leaf(std::nullopt, std::nullopt, phys(PK::Boolean)), S::Unsigned},
      {leaf(std::nullopt, std::nullopt, phys(PK::Double)), S::Signed},
      {leaf(std::nullopt, std::nullopt, phys(PK::ByteArray)), S::Unsigned},
  };
  // The index is printed on a mismatch because the rows carry no name.
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(sort_order(cases[i].leaf), cases[i].order) << i;
}

}  // namespace
}  // namespace vexil::parquet
