/// Tests of record batches and the record-batch walk of frames, the single-chunk layout and the
/// sequential filter.
#include "vexil-core/frame/record_batch.h"

#include <gtest/gtest.h>

#include "vexil-core/frame/layout.h"
#include "vexil-core/frame/rows.h"
#include "vexil-core/tests/frame_test_util.h"
#include "vexil-testing/testing.h"

namespace vexil {
namespace {

// Checks record batches in both directions: arrays gathered into a batch and turned into a frame,
// and a frame walked back out one chunk position at a time. RecordBatch::try_new is the checked
// way in and refuses a wrong array count or uneven lengths, while the pairing test builds the
// struct directly and so gets past those checks. The walk hands out batches through next() until
// it returns an empty optional. The last test merges the chunks in place before it filters, and
// also filters frames that have a height but no columns.
TEST(RecordBatchTest, CountChecks) {
  auto schema = std::make_shared<ArrowSchema>();
  // Zero fields match zero arrays, and with no array to contradict it the height of 5 is accepted.
  ASSERT_OK(RecordBatch::try_new(5, schema, {}));
  auto two = std::make_shared<ArrowSchema>();
  two->insert(NameStr("a"), arrow::Field(NameStr("a"), arrow::ArrowDataType::int64(), true));
  two->insert(NameStr("b"), arrow::Field(NameStr("b"), arrow::ArrowDataType::int64(), true));
  const Series s = test::ints("a", {1, 2, 3});
  std::vector<arrow::ArrayRef> one;
  // The clone gives the batch an array of its own, so the chunk of s can be used again for the
  // uneven case.
  one.push_back(s.chunks()[0]->boxed_clone());
  EXPECT_ENGINE_ERROR(ComputeError, "RecordBatch requires an equal number of fields and arrays",
                      RecordBatch::try_new(3, two, std::move(one)));
  std::vector<arrow::ArrayRef> uneven;
  // Two arrays for two fields pass the count check, so the lengths of 3 and 4 are what fails.
  uneven.push_back(s.chunks()[0]->boxed_clone());
  uneven.push_back(test::ints("b", {1, 2, 3, 4}).chunks()[0]->boxed_clone());
  EXPECT_ENGINE_ERROR(ComputeError, "RecordBatch requires all its arrays to have an equal number of rows",
                      RecordBatch::try_new(3, two, std::move(uneven)));
}

TEST(RecordBatchTest, FramesFromBatchesPairArraysWithFields) {
  auto three = std::make_shared<ArrowSchema>();
  for (const char* n : {"a", "b", "c"}) three->insert(NameStr(n), arrow::Field(NameStr(n), arrow::ArrowDataType::int64(), true));
  std::vector<arrow::ArrayRef> two;
  two.push_back(test::ints("x", {1, 2, 3}).chunks()[0]->boxed_clone());
  two.push_back(test::ints("y", {4, 5, 6}).chunks()[0]->boxed_clone());
  // More fields than arrays: the arrays pair with the first fields.
  ASSERT_OK_AND_ASSIGN(DataFrame f, frame_from_record_batch(RecordBatch{3, three, std::move(two)}));
  // The width follows the two arrays, so field c gets no column, and the names come from the
  // schema rather than from x and y.
  ASSERT_EQ(f.width(), 2u);
  EXPECT_EQ(f.columns()[0].name(), "a");
  EXPECT_EQ(f.columns()[1].name(), "b");
  EXPECT_EQ(f.height(), 3u);
  std::vector<arrow::ArrayRef> one_row;
  one_row.push_back(test::ints("x", {7}).chunks()[0]->boxed_clone());
  ASSERT_OK_AND_ASSIGN(DataFrame g, frame_from_record_batch(RecordBatch{1, three, std::move(one_row)}));
  // A one-row array comes back as a scalar column, not as a materialized series.
  EXPECT_TRUE(g.columns()[0].is_scalar());
}

TEST(FrameRecordBatchesTest, OneBatchPerChunkPosition) {
  // Both columns are cut after row 3, so the chunks line up and the walk yields heights 3 and 2.
  DataFrame frame = test::frame_of({Column(test::int_series("a", {{1, 2, 3}, {4, 5}})),
                                    Column(test::int_series("b", {{6, 7, 8}, {9, std::nullopt}}))});
  for (bool parallel : {false, true}) {
    FrameRecordBatches walk = frame_record_batches(frame, kNewestCompatLevel, parallel);
    EXPECT_FALSE(walk.parallel());  // only level 0 with a String or Binary column converts in parallel
    auto first = walk.next();
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->height, 3u);
    EXPECT_EQ(first->arrays.size(), 2u);
    auto second = walk.next();
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->height, 2u);
    EXPECT_EQ(second->arrays[1]->null_count(), 1u);
    EXPECT_EQ(second->schema, first->schema);
    EXPECT_FALSE(walk.next().has_value());
  }
  EXPECT_EQ(frame_record_batches(DataFrame(), kNewestCompatLevel, false).chunk_count(), 0u);
}

TEST(FrameRecordBatchesTest, SingleChunkAndSequentialFilter) {
  DataFrame frame = test::frame_of({Column(test::int_series("a", {{1, 2}, {3}, {4}}))});
  frame_as_single_chunk(frame);
  EXPECT_EQ(frame.columns()[0].materialized_series().n_chunks(), 1u);
  // A null in the mask drops its row just as false does: of 1, 2, 3, 4 the first and last stay.
  ASSERT_OK_AND_ASSIGN(DataFrame kept, frame_filter_sequential(frame, test::mask({true, false, std::nullopt, true})));
  EXPECT_EQ(test::int_values(kept.columns()[0].materialized_series()),
            (std::vector<std::optional<int64_t>>{1, 4}));
  // Without columns the mask alone decides the height, and a mask of one value stands for each of
  // the 4 rows.
  ASSERT_OK_AND_ASSIGN(DataFrame all, frame_filter_sequential(DataFrame(4, {}), test::mask({true})));
  EXPECT_EQ(all.height(), 4u);
  ASSERT_OK_AND_ASSIGN(DataFrame none, frame_filter_sequential(DataFrame(4, {}), test::mask({false})));
  EXPECT_EQ(none.height(), 0u);
}

}  // namespace
}  // namespace vexil
