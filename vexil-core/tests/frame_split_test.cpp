/// Tests of splitting frames into parts and of even row ranges.
#include "vexil-core/frame/split.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <vector>

#include "vexil-core/tests/frame_test_util.h"
#include "vexil-testing/testing.h"

namespace vexil {
namespace {

using test::int_series;

// Compares the heights of the parts that a frame is cut into with lists worked out by hand.
// Splitting into parts may follow the chunks of the frame, while even splitting goes by row
// offsets alone and gives the remainder to the last part. The frames hold the numbers 0, 1, 2 and
// so on across their chunks, so the first value of a part is also its offset and shows that no row
// was lost or moved.
std::vector<size_t> heights(const std::vector<DataFrame>& parts) {
  std::vector<size_t> out;
  for (const DataFrame& p : parts) out.push_back(p.height());
  return out;
}

DataFrame chunked_frame(const std::vector<size_t>& chunk_lengths) {
  std::vector<std::vector<std::optional<int64_t>>> chunks;
  // The counter runs on across the chunks, so each value equals its row number.
  int64_t v = 0;
  for (size_t len : chunk_lengths) {
    chunks.emplace_back();
    for (size_t i = 0; i < len; ++i) chunks.back().push_back(v++);
  }
  return frame_new_height_from_first({Column(int_series("a", chunks))});
}

TEST(FrameSplitTest, PartsByRowsAndByChunks) {
  // Strict gives exactly n parts, cutting across chunks and adding empty parts when rows run out.
  // Otherwise chunk ends are cuts too and the count may differ: 600+400 into 4 aims at 250 rows
  // and gives 250, 250, 100 and then 250, 150. A chunk slightly over the aim can stay whole, as
  // 320 does, while 350 becomes 250 and 100.
  struct Case {
    std::vector<size_t> chunks;
    size_t n;
    bool strict;
    std::vector<size_t> want;
  } cases[] = {
      {{10}, 3, true, {3, 3, 4}},
      {{2}, 4, true, {1, 1, 0, 0}},
      {{250, 250, 250, 250}, 4, true, {250, 250, 250, 250}},
      {{250, 250, 150, 350}, 4, true, {250, 250, 250, 250}},
      {{250, 250, 150, 350}, 4, false, {250, 250, 150, 250, 100}},
      {{600, 400}, 4, false, {250, 250, 100, 250, 150}},
      {{320, 680}, 4, false, {320, 250, 250, 180}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} into {} strict {}", fmt::join(c.chunks, "+"), c.n, c.strict));
    DataFrame f = chunked_frame(c.chunks);
    EXPECT_EQ(heights(frame_split_into_parts(f, c.n, c.strict)), c.want);
  }
  DataFrame f = chunked_frame({5});
  // Asking for zero parts gives the whole frame as one part.
  EXPECT_EQ(heights(frame_split_into_parts(f, 0, true)), (std::vector<size_t>{5}));
}

TEST(FrameSplitTest, EvenOffsets) {
  using R = std::vector<std::pair<size_t, size_t>>;
  // Each pair is an offset and a length: 10 / 3 = 3 rows each, and the last takes the 4 that
  // remain.
  EXPECT_EQ(even_split_offsets(10, 3), (R{{0, 3}, {3, 3}, {6, 4}}));
  EXPECT_EQ(even_split_offsets(7, 1), (R{{0, 7}}));
  // 2 / 4 rounds down to 0, so the last range gets both rows.
  EXPECT_EQ(even_split_offsets(2, 4), (R{{0, 0}, {0, 0}, {0, 0}, {0, 2}}));
  EXPECT_PANIC("attempt to divide by zero", (void)even_split_offsets(2, 0));
}

TEST(FrameSplitTest, EvenSlicesInOffsetOrder) {
  struct Case {
    std::vector<size_t> chunks;
    size_t n;
    std::vector<size_t> want;
  };
  // For 4+3+5 into 5 the step is 12 / 5 = 2, so four parts have 2 rows and the last has 12 - 8 =
  // 4, regardless of where chunks end.
  const Case cases[] = {{{10}, 3, {3, 3, 4}}, {{2}, 4, {0, 0, 0, 2}}, {{4, 3, 5}, 1, {12}}, {{4, 3, 5}, 5, {2, 2, 2, 2, 4}}};
  for (const Case& c : cases) {
    for (const bool parallel : {false, true}) {
      const std::vector<DataFrame> parts = frame_split_even(chunked_frame(c.chunks), c.n, parallel);
      EXPECT_EQ(heights(parts), c.want);
      // The rows are numbered from 0, so each non-empty part starts at its offset.
      size_t offset = 0;
      for (const DataFrame& p : parts) {
        // The unchecked read needs at least one row, and some parts are empty.
        if (p.height() > 0) {
          const AnyValue first = p.columns()[0].materialized_series().get_value_unchecked(0);
          EXPECT_TRUE(any_value_eq_missing(first, AnyValue(int64_t(offset))));
        }
        offset += p.height();
      }
    }
  }
}

}  // namespace
}  // namespace vexil
