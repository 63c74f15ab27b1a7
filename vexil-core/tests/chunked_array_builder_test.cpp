/// Tests of the typed column builders and of UnitVec.
#include "vexil-core/chunked_array/builder/column_builder.h"

#include <gtest/gtest.h>

#include <string>

#include "vexil-core/utils/unit_vec.h"
#include "vexil-testing/testing.h"

namespace vexil {
namespace {

TEST(ColumnBuilderTest, PrimitiveValidityStartsAtTheFirstNull) {
  PrimitiveColumnBuilder<Int64Type> empty("e", 0);
  // `finish` consumes the builder, hence the move. Even without rows it yields one chunk of length
  // 0, not a column without chunks.
  Int64Column e = std::move(empty).finish();
  EXPECT_EQ(e.len(), 0u);
  EXPECT_EQ(e.n_chunks(), 1u);

  PrimitiveColumnBuilder<Int64Type> b("x", 4);
  b.append_value(1);
  b.append_value(2);
  b.append_value(3);
  // No validity exists while every row has a value. The first null creates it, and it must then
  // mark the three earlier rows as valid.
  EXPECT_FALSE(b.array_builder().validity().has_value());
  b.append_null();
  b.append_option(5);
  Int64Column c = std::move(b).finish();
  EXPECT_EQ(c.name(), "x");
  EXPECT_EQ(c.dtype(), DataType::int64());
  EXPECT_EQ(c.flags(), 0u);
  EXPECT_EQ(c.null_count(), 1u);
  // The null's slot still takes up a place and holds 0; without it, the 5 would not sit at index
  // 4.
  EXPECT_EQ(c.raw_value(3), 0);
  EXPECT_EQ(c.get(3), std::nullopt);
  EXPECT_EQ(c.get(4), 5);

  PrimitiveColumnBuilder<Float32Type> f("f", 0);
  f.append_values(std::vector<float>{1.0f, 2.0f});
  Float32Column fc = std::move(f).finish();
  EXPECT_EQ(fc.chunk(0).validity(), nullptr);
}

TEST(ColumnBuilderTest, BooleanAndViewBuilders) {
  BooleanColumnBuilder b("b", 0);
  b.append_value(true);
  b.append_null();
  b.append_value(false);
  BooleanColumn bc = std::move(b).finish();
  EXPECT_EQ(bc.null_count(), 1u);
  EXPECT_EQ(bc.get(0), true);
  EXPECT_EQ(bc.get(2), false);

  // A view holds up to 12 bytes inline, so 12 and 13 are the two sides of the border.
  const std::string twelve(12, 'a');
  const std::string thirteen(13, 'b');
  StringColumnBuilder s("s", 3);
  s.append_value(twelve);
  s.append_null();
  s.append_value(thirteen);
  StringColumn sc = std::move(s).finish();
  EXPECT_EQ(sc.dtype(), DataType::string());
  EXPECT_EQ(sc.get(0), std::optional<std::string_view>(twelve));
  EXPECT_EQ(sc.get(1), std::nullopt);
  EXPECT_EQ(sc.get(2), std::optional<std::string_view>(thirteen));
  // Only the long value needs a data buffer.
  EXPECT_EQ(sc.chunk(0).total_buffer_bytes(), 13u);

  BinaryColumnBuilder bin("bin", 1);
  bin.append_option(std::nullopt);
  BinaryColumn binc = std::move(bin).finish();
  EXPECT_EQ(binc.dtype(), DataType::binary());
  EXPECT_EQ(binc.null_count(), 1u);
}

TEST(UnitVecTest, InlineThenHeapGrowth) {
  IdxUnitVec v;
  EXPECT_EQ(v.len(), 0u);
  EXPECT_EQ(v.capacity(), 1u);
  std::vector<size_t> caps;
  for (uint32_t i = 0; i < 9; ++i) {
    v.push(i);
    caps.push_back(v.capacity());
  }
  // The first element fits inline with capacity 1, the second push moves to the heap with capacity
  // 8 and the ninth doubles it to 16.
  EXPECT_EQ(caps, (std::vector<size_t>{1, 8, 8, 8, 8, 8, 8, 8, 16}));
  EXPECT_EQ(v[8], 8u);

  IdxUnitVec one = IdxUnitVec::from_one(7);
  EXPECT_TRUE(one.is_inline());
  one.reserve(100);
  // `reserve` counts additional elements: 1 present + 100 = 101.
  EXPECT_EQ(one.capacity(), 101u);
  EXPECT_EQ(one[0], 7u);
  IdxUnitVec copy = one;
  // A copy is sized by length, not by capacity, so a single element goes back inline.
  EXPECT_TRUE(copy.is_inline());
  EXPECT_EQ(copy[0], 7u);

  IdxUnitVec three = IdxUnitVec::from_vec({3, 7, 9});
  EXPECT_EQ(three.debug(), "UnitVec: [3, 7, 9]");
  IdxUnitVec c3 = three;
  EXPECT_EQ(c3.capacity(), 3u);
  EXPECT_EQ(c3, three);
  IdxUnitVec moved = std::move(c3);
  EXPECT_EQ(moved.len(), 3u);
  // The moved-from vector must read as empty, since its elements now belong to `moved`.
  EXPECT_EQ(c3.len(), 0u);

  // 2^40 does not fit in 32 bits, so this checks that elements keep their full width.
  UnitVec<uint64_t> wide = UnitVec<uint64_t>::from_one(uint64_t{1} << 40);
  EXPECT_EQ(wide.front(), uint64_t{1} << 40);
  // A request for 2^33 further elements must panic instead of wrapping to a smaller capacity.
  EXPECT_PANIC("capacity overflow", wide.reserve(uint64_t{1} << 33));
}

}  // namespace
}  // namespace vexil
