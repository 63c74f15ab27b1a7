/*
 * Checks SetBitIndexIter against a plain scan of a bool vector. Each range is drained twice, once
 * from raw storage bytes with an explicit bit offset and once from a sliced Bitmap, and both must
 * yield indices counted from the range's start.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "vexil-arrow/bitmap/builder.h"
#include "vexil-arrow/bitmap/iterator.h"

namespace vexil::arrow {
namespace {

// remaining() must be exact before the first next() and zero once the iterator is drained.
std::vector<size_t> drain(SetBitIndexIter it) {
  std::vector<size_t> out;
  const size_t announced = it.remaining();
  while (auto i = it.next()) out.push_back(*i);
  EXPECT_EQ(out.size(), announced);
  EXPECT_EQ(it.remaining(), 0u);
  return out;
}

TEST(SetBitIndexIterTest, MatchesTheSetBitsOfARange) {
  std::mt19937 rng(3);
  std::vector<bool> bits(300);
  // Long runs crossing 32-bit windows, long gaps and isolated bits.
  for (size_t i = 0; i < bits.size(); ++i) bits[i] = (i >= 20 && i < 90) || (i > 200 && rng() % 3 == 0);
  BitmapBuilder b;
  for (bool x : bits) b.push(x);
  Bitmap full = std::move(b).freeze();
  struct Range {
    uint64_t offset, length;
  };
  for (Range r : {Range{0, 300}, Range{3, 290}, Range{13, 5}, Range{95, 100}, Range{0, 0}}) {
    SCOPED_TRACE(r.offset);
    std::vector<size_t> want;
    for (uint64_t i = 0; i < r.length; ++i)
      if (bits[r.offset + i]) want.push_back(i);
    EXPECT_EQ(drain(SetBitIndexIter(full.storage_bytes(), full.offset() + r.offset, r.length)), want);
    Bitmap sliced = full.sliced(r.offset, r.length);
    EXPECT_EQ(drain(SetBitIndexIter(r.length, &sliced)), want);
  }
  // Without a validity every index is yielded.
  EXPECT_EQ(drain(SetBitIndexIter(3, nullptr)), (std::vector<size_t>{0, 1, 2}));
  // Bits 100 to 194 lie in the gap between the run ending at 89 and the random bits from 201, so
  // nothing is yielded.
  EXPECT_EQ(drain(SetBitIndexIter(full.storage_bytes(), 100, 95)), std::vector<size_t>{});
}

}  // namespace
}  // namespace vexil::arrow
