/*
 * Checks the conversion between thrift statistics, whose bounds are raw little-endian bytes, and
 * typed statistics, in both directions. The leaf type passed in is an INT32 one throughout, while
 * the template argument decides how wide a bound must be and how it is read. Encoded bounds are
 * compared byte by byte and then decoded again.
 */
#include <gtest/gtest.h>

#include <vector>

#include "vexil-parquet/parquet/types/native.h"
#include "vexil-testing/testing.h"

namespace vexil::parquet {
namespace {

using Bytes = std::vector<uint8_t>;

PrimitiveType int32_type() {
  return PrimitiveType::try_new("x", NodeRepetition::Optional, std::nullopt, std::nullopt,
                                ParquetPhysicalType{ParquetPhysicalType::Kind::Int32, 0},
                                std::nullopt)
      .value();
}

TEST(NativeTypesTest, StatisticsFromThrift) {
  format::Statistics s;
  s.min_value = Bytes{1, 2, 3};
  auto r = primitive_statistics_from_thrift<int32_t>(s, int32_type());
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().display(),
            "File out of specification: The min_value of statistics MUST be plain encoded");
  // The three-byte minimum is still set, so an error naming the maximum shows that the maximum is
  // checked first.
  s.max_value = Bytes{1, 2, 3, 4, 5};
  r = primitive_statistics_from_thrift<int32_t>(s, int32_type());
  EXPECT_EQ(r.error().display(),
            "File out of specification: The max_value of statistics MUST be plain encoded");

  format::Statistics counts;
  // Counts are carried over without a range check, so even a negative one survives.
  counts.null_count = -4;
  counts.distinct_count = 9;
  auto c = primitive_statistics_from_thrift<int64_t>(counts, int32_type()).value();
  EXPECT_EQ(c.null_count, -4);
  EXPECT_EQ(c.distinct_count, 9);
  EXPECT_FALSE(c.min_value || c.max_value);

  format::Statistics v;
  // Read as little-endian this is 0x80000001, one above the smallest int32. The four bytes further
  // down are 0x3F800000, which is 1.0 as a float.
  v.max_value = Bytes{0x01, 0x00, 0x00, 0x80};
  EXPECT_EQ(primitive_statistics_from_thrift<int32_t>(v, int32_type()).value().max_value,
            -2147483647);
  v.max_value = Bytes{0x00, 0x00, 0x80, 0x3F};
  EXPECT_EQ(primitive_statistics_from_thrift<float>(v, int32_type()).value().max_value, 1.0f);
  v.max_value = Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  EXPECT_EQ(primitive_statistics_from_thrift<Int96>(v, int32_type()).value().max_value,
            (Int96{0x04030201, 0x08070605, 0x0C0B0A09}));
  // Called directly, the decoder panics on short input, whereas the statistics conversion above
  // reports a wrong length as an error.
  EXPECT_PANIC("assertion failed: chunk.len() >= size_of::<<T as NativeType>::Bytes>()",
               (void)decode_native<int64_t>(Bytes{1, 2, 3}));
}

TEST(NativeTypesTest, StatisticsToThriftAndBack) {
  PrimitiveStatistics<int32_t> s{int32_type(), 3, std::nullopt, -2, 7};
  format::Statistics t = primitive_statistics_to_thrift(s);
  // -2 is 0xFFFFFFFE in two's complement, stored lowest byte first.
  EXPECT_EQ(t.min_value, (Bytes{0xFE, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(t.max_value, (Bytes{0x07, 0x00, 0x00, 0x00}));
  // Only the min_value and max_value pair is filled; the older min and max fields and the
  // exactness flags stay unset.
  EXPECT_FALSE(t.min || t.max || t.is_max_value_exact || t.is_min_value_exact);
  auto back = primitive_statistics_from_thrift<int32_t>(t, int32_type()).value();
  EXPECT_EQ(back.null_count, 3);
  EXPECT_EQ(back.min_value, -2);
  EXPECT_EQ(back.max_value, 7);
  // The bound takes eight bytes although the leaf is INT32, because the template argument sets the
  // width.
  PrimitiveStatistics<int64_t> one{int32_type(), std::nullopt, std::nullopt, std::nullopt, 1};
  EXPECT_EQ(primitive_statistics_to_thrift(one).max_value, (Bytes{1, 0, 0, 0, 0, 0, 0, 0}));
  PrimitiveStatistics<double> d{int32_type(), 0, 1, -0.5, 2.5};
  auto dback =
      primitive_statistics_from_thrift<double>(primitive_statistics_to_thrift(d), int32_type())
          .value();
  EXPECT_EQ(dback.min_value, -0.5);
  EXPECT_EQ(dback.max_value, 2.5);
}

}  // namespace
}  // namespace vexil::parquet
