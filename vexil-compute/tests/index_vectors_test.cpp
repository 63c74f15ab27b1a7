/*
 * Checks helpers that turn bitmaps, offsets and View arrays into row positions or row bytes, along
 * with a gather that applies one index array to several chunks. Expected results are mostly small
 * tables written out by hand. The forward-fill functions keep their state in variables owned by
 * the caller, so the tests cover both a fresh state and one carried from chunk to chunk.
 */
#include "vexil-compute/gather/index_vectors.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vexil-arrow/array/binview/mutable.h"
#include "vexil-arrow/bitmap/from_iter.h"

namespace vexil::compute {
namespace {

using Bits = std::vector<bool>;

// Copies into a standard vector so that results can be compared with literal lists.
std::vector<uint32_t> to_vector(const arrow::Vec<uint32_t>& v) { return {v.begin(), v.end()}; }

std::string text(RowBytes b) { return {reinterpret_cast<const char*>(b.data()), b.size()}; }

TEST(IndexVectorsTest, ForwardFillPositions) {
  struct Case {
    Bits validity;
    // An empty limit selects the unlimited function, which is not the same as 0, where every null
    // keeps its own position.
    std::optional<uint32_t> limit;
    std::vector<uint32_t> want;
  };
  // A valid row gives its own position and a null the last valid one. With limit 1, {0, 1, 0, 0,
  // 1, 0} fills row 2 from row 1, but row 3 is the second null of its run and stays 3.
  const std::vector<Case> cases = {
      {{0, 1, 0, 0, 1, 0}, std::nullopt, {0, 1, 1, 1, 4, 4}},
      {{0, 1, 0, 0, 1, 0}, 1, {0, 1, 1, 3, 4, 4}},
      {{0, 1, 0, 0, 1, 0}, 0, {0, 1, 2, 3, 4, 5}},
      // The third null of the run keeps its own position.
      {{1, 0, 0, 0}, 2, {0, 0, 0, 3}},
      {{1, 1, 1}, std::nullopt, {0, 1, 2}},
      {{1, 1, 1}, 5, {0, 1, 2}},
      {{}, std::nullopt, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("limit " + (c.limit ? std::to_string(*c.limit) : std::string("none")) + ", rows " +
                 std::to_string(c.validity.size()));
    const arrow::Bitmap validity = arrow::bitmap_from_bools(c.validity);
    // Starts at 0, so a leading null with nothing before it gives position 0.
    uint32_t last_valid = 0;
    uint32_t filled = 0;
    const arrow::Vec<uint32_t> got = c.limit ? fill_forward_indices_limited(validity, last_valid, filled, *c.limit)
                                             : fill_forward_indices(validity, last_valid);
    EXPECT_EQ(to_vector(got), c.want);
  }
}

TEST(IndexVectorsTest, ForwardFillStateCarriesAcrossChunksAndSlices) {
  // Two chunks of one column: the second chunk's leading nulls take the first chunk's last valid row, and the
  // count of filled nulls runs on across the cut.
  const arrow::Bitmap first = arrow::bitmap_from_bools(Bits{1, 0, 1, 0});
  const arrow::Bitmap second = arrow::bitmap_from_bools(Bits{0, 0, 1});
  uint32_t last = 0;
  EXPECT_EQ(to_vector(fill_forward_indices(first, last)), (std::vector<uint32_t>{0, 0, 2, 2}));
  // The same number has two meanings here: the first two are row 2 of the first chunk, carried in
  // last, and the third is the second chunk's own row 2.
  EXPECT_EQ(to_vector(fill_forward_indices(second, last)), (std::vector<uint32_t>{2, 2, 2}));
  uint32_t last_l = 0;
  uint32_t filled = 0;
  EXPECT_EQ(to_vector(fill_forward_indices_limited(first, last_l, filled, 2)), (std::vector<uint32_t>{0, 0, 2, 2}));
  EXPECT_EQ(filled, 1u);
  // One null was already filled before the cut. The first null here is the second of the run and
  // still takes 2, the next exceeds the limit and keeps its position 1.
  EXPECT_EQ(to_vector(fill_forward_indices_limited(second, last_l, filled, 2)), (std::vector<uint32_t>{2, 1, 2}));
  // A validity read at a bit offset.
  const arrow::Bitmap sliced = arrow::bitmap_from_bools(Bits{1, 1, 1, 0, 1, 0, 0, 0, 0, 1, 0}).sliced(3, 8);
  uint32_t from_zero = 0;
  // Positions count from the start of the slice, whose bits are 0, 1, 0, 0, 0, 0, 1, 0.
  EXPECT_EQ(to_vector(fill_forward_indices(sliced, from_zero)), (std::vector<uint32_t>{0, 1, 1, 1, 1, 1, 6, 6}));
}

TEST(IndexVectorsTest, RowPairsOfEncodedRowsAndOffsetRuns) {
  const std::string bytes = "abcde";
  const std::span<const uint8_t> values(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  // Row i spans offsets i to i + 1: bytes 0 to 2, an empty row at 2, and bytes 2 to 5.
  const std::vector<uint64_t> offsets = {0, 2, 2, 5};
  const auto pairs = encoded_row_pairs(values, offsets, 0, 3, 0);
  ASSERT_EQ(pairs.size(), 3u);
  EXPECT_EQ(text(pairs[0].first), "ab");
  EXPECT_EQ(text(pairs[1].first), "");
  EXPECT_EQ(text(pairs[2].first), "cde");
  EXPECT_EQ(pairs[2].second, 2u);
  const auto tail = encoded_row_pairs(values, offsets, 1, 3, 10);
  ASSERT_EQ(tail.size(), 2u);
  // The number is the base plus the row's index in the offsets, not its place in the requested
  // range: 10 + 1 for the first pair.
  EXPECT_EQ(tail[0].second, 11u);
  EXPECT_EQ(text(tail[1].first), "cde");

  // The run 2, 2, 5 after the offset 0: three rows numbered from the base.
  const std::vector<int64_t> run = {2, 2, 5};
  const auto rows = indexed_rows_from_offsets<int64_t>(run, 0, values, 7);
  ASSERT_EQ(rows.size(), 3u);
  // Here the number comes first and the bytes second, the reverse of the pairs above.
  EXPECT_EQ(rows[0].first, 7u);
  EXPECT_EQ(text(rows[0].second), "ab");
  EXPECT_EQ(text(rows[1].second), "");
  EXPECT_EQ(rows[2].first, 9u);
  EXPECT_EQ(text(rows[2].second), "cde");
  const std::vector<int32_t> later = {4, 5};
  // The list holds only row ends; the first start is passed separately. Start 2 with ends 4 and 5
  // gives bytes 2 to 4 and 4 to 5.
  const auto from_mid = indexed_rows_from_offsets<int32_t>(later, 2, values, 0);
  EXPECT_EQ(text(from_mid[0].second), "cd");
  EXPECT_EQ(text(from_mid[1].second), "e");
}

TEST(IndexVectorsTest, ViewSlicesReadInlineAndBufferedValues) {
  const std::vector<std::optional<std::string>> rows = {"twelve bytes", "thirteen byte", std::nullopt, "", "x"};
  arrow::ViewArrayBuilder<arrow::BytesKind> b;
  for (const auto& r : rows) b.push_optional(r ? std::optional<std::string_view>(*r) : std::nullopt);
  const arrow::BinaryViewArray views = std::move(b).finish();
  // Makes sure the two texts, 12 and 13 bytes long, really land on either side of the inline
  // limit; otherwise one way of reading would go untested.
  ASSERT_TRUE(views.views()[0].is_inline());
  ASSERT_FALSE(views.views()[1].is_inline());
  const auto all = view_value_slices(views, 0, views.len());
  ASSERT_EQ(all.size(), rows.size());
  EXPECT_EQ(text(all[0]), "twelve bytes");
  EXPECT_EQ(text(all[1]), "thirteen byte");
  // A null row gives what its View describes: nothing here.
  EXPECT_EQ(all[2].size(), 0u);
  EXPECT_EQ(text(all[4]), "x");
  // The end is exclusive, so 1 to 2 is one row and equal bounds give none.
  const auto part = view_value_slices(views, 1, 2);
  ASSERT_EQ(part.size(), 1u);
  EXPECT_EQ(text(part[0]), "thirteen byte");
  EXPECT_TRUE(view_value_slices(views, 3, 3).empty());
}

TEST(IndexVectorsTest, EveryChunkGatheredByTheSameIndices) {
  std::vector<arrow::ArrayRef> chunks;
  chunks.push_back(std::make_unique<arrow::PrimitiveArray<int32_t>>(
      arrow::PrimitiveArray<int32_t>::from_slice(std::vector<int32_t>{10, 11, 12})));
  chunks.push_back(std::make_unique<arrow::PrimitiveArray<int32_t>>(
      arrow::PrimitiveArray<int32_t>::from_slice(std::vector<int32_t>{20, 21, 22})));
  // The same positions are applied within each chunk from its own row 0, and the null index gives
  // a null row: 12, null, 10 and then 22, null, 20.
  const std::vector<std::optional<uint32_t>> idx = {2, std::nullopt, 0};
  const auto indices = arrow::PrimitiveArray<uint32_t>::from_options(std::span<const std::optional<uint32_t>>(idx));
  const auto out = gather_each_chunk(chunks, indices);
  ASSERT_EQ(out.size(), 2u);
  for (size_t c = 0; c < 2; ++c) {
    const auto& got = static_cast<const arrow::PrimitiveArray<int32_t>&>(*out[c]);
    ASSERT_EQ(got.len(), 3u);
    EXPECT_EQ(got.get(0), std::optional<int32_t>(static_cast<int32_t>(10 * (c + 1) + 2)));
    EXPECT_EQ(got.get(1), std::nullopt);
    EXPECT_EQ(got.get(2), std::optional<int32_t>(static_cast<int32_t>(10 * (c + 1))));
  }
  EXPECT_TRUE(gather_each_chunk({}, indices).empty());
}

TEST(IndexVectorsTest, BitPairSumsStopAtTheShorterRun) {
  const arrow::Bitmap a = arrow::bitmap_from_bools(Bits{1, 0, 1});
  const arrow::Bitmap b = arrow::bitmap_from_bools(Bits{1, 1, 0, 1});
  // Adds the two bits of each row: 1+1, 0+1, 1+0. The fourth bit of b has no partner and is left
  // out, whichever argument is the longer.
  EXPECT_EQ(to_vector(bit_pair_sums(a, b)), (std::vector<uint32_t>{2, 1, 1}));
  EXPECT_EQ(to_vector(bit_pair_sums(b, a)), (std::vector<uint32_t>{2, 1, 1}));
  // Runs over a word boundary and at bit offsets.
  Bits x(150), y(150);
  // The patterns repeat every 3 and 5 rows, so within 15 rows each pairing of bits occurs and the
  // sums 0, 1 and 2 all appear.
  for (size_t i = 0; i < 150; ++i) {
    x[i] = i % 3 == 0;
    y[i] = i % 5 < 2;
  }
  const arrow::Bitmap xs = arrow::bitmap_from_bools(x).sliced(5, 140);
  // The offsets 5 and 1 differ, so the two runs line up with storage words differently, and 130
  // rows end 2 bits past the second word.
  const arrow::Bitmap ys = arrow::bitmap_from_bools(y).sliced(1, 130);
  const std::vector<uint32_t> got = to_vector(bit_pair_sums(xs, ys));
  ASSERT_EQ(got.size(), 130u);
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i], static_cast<uint32_t>(x[i + 5]) + static_cast<uint32_t>(y[i + 1])) << "row " << i;
  }
  EXPECT_EQ(bit_pair_sums(a, arrow::bitmap_from_bools(Bits{})).size(), 0u);
}

}  // namespace
}  // namespace vexil::compute
