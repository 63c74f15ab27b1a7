/// Tests of the shared byte views and their reader.
#include <gtest/gtest.h>

#include <vector>

#include "vexil-testing/testing.h"
#include "vexil-utils/mmap.h"

namespace vexil {
namespace {

// A reader over seven bytes is drained step by step, so each call depends on the position the one
// before it left.
TEST(SharedBytesTest, ReaderReads) {
  SharedBytes bytes = SharedBytes::from_vector({1, 2, 3, 4, 5, 6, 7});
  SharedBytesReader reader(bytes);
  uint8_t two[2];
  EXPECT_EQ(reader.read(two), 2u);
  EXPECT_EQ(two[1], 2);
  // read_exact of 4 with 5 left succeeds; then 4 with 1 left copies it and fails.
  uint8_t four[4] = {};
  ASSERT_OK(reader.read_exact(four));
  EXPECT_EQ(four[3], 6);
  auto r = reader.read_exact(four);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().display(), "failed to fill whole buffer");
  EXPECT_EQ(four[0], 7);
  EXPECT_EQ(reader.remaining(), 0u);
  // At the end, read reports 0 bytes and is no error, unlike read_exact.
  uint8_t none[1];
  EXPECT_EQ(reader.read(none), 0u);
  // An empty target is already full, so this succeeds even with nothing remaining.
  ASSERT_OK(reader.read_exact(std::span<uint8_t>()));
}

TEST(SharedBytesTest, SlicesOutliveTheirSource) {
  SharedBytes cut;
  {
    // The reader and its temporary source die with this block, so the checks on `cut` below hold
    // only if a slice keeps its bytes alive.
    SharedBytesReader reader(SharedBytes::from_vector({10, 11, 12, 13}));
    reader.advance(1);
    cut = reader.read_slice(2);
    EXPECT_EQ(reader.position(), 3u);
    SharedBytes rest = reader.read_slice(10);  // shorter than asked: the one byte left
    EXPECT_EQ(rest.size(), 1u);
    EXPECT_EQ(reader.read_slice(1).size(), 0u);
    std::vector<uint8_t> out;
    EXPECT_EQ(reader.read_to_end(out, 5), 0u);
  }
  ASSERT_EQ(cut.size(), 2u);
  EXPECT_EQ(cut.bytes()[0], 11);
  // The arguments are begin and end: (1, 2) is the single byte 12, while (1, 3) ends past the size
  // of 2.
  EXPECT_EQ(cut.subslice(1, 2).bytes()[0], 12);
  EXPECT_PANIC("assertion failed", (void)cut.subslice(1, 3));

  SharedBytesReader reader(SharedBytes::from_vector({1, 2, 3}));
  std::vector<uint8_t> out = {9};
  // A limit of 0 takes nothing although three bytes remain; the next call appends after the 9
  // already there.
  EXPECT_EQ(reader.read_to_end(out, 0), 0u);
  EXPECT_EQ(reader.read_to_end(out, 100), 3u);
  EXPECT_EQ(out, (std::vector<uint8_t>{9, 1, 2, 3}));
}

}  // namespace
}  // namespace vexil
