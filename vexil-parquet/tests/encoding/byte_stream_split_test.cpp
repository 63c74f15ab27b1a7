/*
 * Checks the byte stream split decoder, which rebuilds a value by taking one byte from each of
 * several equal-length streams laid end to end. The first test reads values one at a time through
 * advance and current_value, and in bulk through gather, and requires both to give the same bytes.
 * The second test covers the sizes that creation refuses.
 */
#include "vexil-parquet/parquet/encoding/byte_stream_split.h"

#include <gtest/gtest.h>

#include <vector>

#include "vexil-testing/testing.h"

namespace vexil::parquet {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(ByteStreamSplitTest, GathersValues) {
  // With element size 4 the streams are {1, 2}, {3, 4}, {5, 6} and {7, 8}; value 0 takes the first
  // byte of each.
  const Bytes eight = {1, 2, 3, 4, 5, 6, 7, 8};
  auto dec = ByteStreamSplitDecoder::try_new(eight, 4).value();
  EXPECT_EQ(dec.len(), 2u);
  // Before the first advance the current value reads as zeros.
  EXPECT_EQ(Bytes(dec.current_value().begin(), dec.current_value().end()), (Bytes{0, 0, 0, 0}));
  ASSERT_TRUE(dec.advance());
  EXPECT_EQ(Bytes(dec.current_value().begin(), dec.current_value().end()), (Bytes{1, 3, 5, 7}));
  ASSERT_TRUE(dec.advance());
  EXPECT_EQ(Bytes(dec.current_value().begin(), dec.current_value().end()), (Bytes{2, 4, 6, 8}));
  EXPECT_FALSE(dec.advance());
  EXPECT_EQ(dec.position(), 2u);

  const Bytes four = {0x0A, 0x0B, 0x0C, 0x0D};
  auto d1 = ByteStreamSplitDecoder::try_new(four, 1).value();
  Bytes out(4);
  // Asking for 10 values when 4 remain yields 4, so the count returned has to be used.
  EXPECT_EQ(d1.gather(out.data(), 10), 4u);
  EXPECT_EQ(out, four);
  auto empty = ByteStreamSplitDecoder::try_new({}, 4).value();
  EXPECT_FALSE(empty.advance());

  // Bulk gathering equals value-by-value gathering.
  Bytes doubles(8 * 5);
  for (size_t i = 0; i < doubles.size(); ++i) doubles[i] = uint8_t(i * 7);
  auto a = ByteStreamSplitDecoder::try_new(doubles, 8).value();
  // Copied before the bulk read, so that b still starts at the first value.
  auto b = a;
  Bytes bulk(40);
  EXPECT_EQ(a.gather(bulk.data(), 5), 5u);
  for (size_t i = 0; i < 5; ++i) {
    ASSERT_TRUE(b.advance());
    EXPECT_TRUE(
        std::equal(b.current_value().begin(), b.current_value().end(), bulk.begin() + 8 * i));
  }
}

TEST(ByteStreamSplitTest, RefusesBadSizes) {
  Bytes twelve(12), ten(10);
  auto r = ByteStreamSplitDecoder::try_new(twelve, 8);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().display(),
            "File out of specification: Values array length (12) is not a multiple of the element "
            "size (8)");
  // Ten is not a multiple of 9 either, but the error must be the one about the element size limit.
  r = ByteStreamSplitDecoder::try_new(ten, 9);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().display(),
            "File out of specification: Byte stream split decoding only supports up to 8 byte "
            "element sizes");
}

}  // namespace
}  // namespace vexil::parquet
