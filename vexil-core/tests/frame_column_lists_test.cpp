/// Tests of the one-pass routines over a frame's column list.
#include "vexil-core/frame/column_lists.h"

#include <gtest/gtest.h>

#include <vector>

#include "vexil-core/frame/column/column_ops.h"
#include "vexil-core/tests/frame_test_util.h"
#include "vexil-testing/testing.h"

namespace vexil {
namespace {

using test::chunk_lengths;
using test::int_series;
using test::int_values;
using test::ints;

using Opt = std::optional<int64_t>;

// Runs the helpers that walk a frame's columns once and collect something from each: the columns
// kept, names, validity masks, per-chunk frames, a name index, or empty columns made from Arrow
// fields. Each test builds a small input with one unusual member, such as a Null-typed column, an
// empty chunk or a repeated name, and checks how the result treats it.
TEST(FrameColumnListsTest, NonNullColumnsAndOwnedNames) {
  // Column "b" holds nothing but nulls yet is typed Int64, so it is kept; only the Null-typed "n"
  // is dropped. The type decides, not the values.
  const std::vector<Column> cols = {Column(ints("a", {1})), Column(series_new_null(NameStr("n"), 1)),
                                    column_full_null(NameStr("b"), 1, DataType::int64())};
  const auto kept = non_null_columns(cols);
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].name(), "a");
  EXPECT_EQ(kept[1].name(), "b");
  const std::vector<Column> only_null = {Column(series_new_null(NameStr("n"), 2))};
  EXPECT_TRUE(non_null_columns(only_null).empty());
  const auto names = column_names_owned(cols);
  ASSERT_EQ(names.size(), 3u);
  EXPECT_EQ(names[1].view(), "n");
}

// The single null of "a" sits in a chunk of its own. After rechunking, its mask covers all 3 rows
// with 1 unset bit, while "b", having no nulls, yields no mask.
TEST(FrameColumnListsTest, ChunkValiditiesAreTakenAfterRechunking) {
  const std::vector<Column> cols = {Column(int_series("a", {{1}, {std::nullopt}, {3}})),
                                    Column(int_series("b", {{1}, {2}, {3}}))};
  const auto v = column_chunk_validities(cols);
  ASSERT_EQ(v.size(), 2u);
  ASSERT_TRUE(v[0].has_value());
  EXPECT_EQ(v[0]->len(), 3u);
  EXPECT_EQ(v[0]->unset_bits(), 1u);
  EXPECT_FALSE(v[1].has_value());
}

// Chunk lengths 3, 0 and 2 give two frames, of 3 and 2 rows. The sorted flag of "a" carries over
// to its piece, and "b" gains none.
TEST(FrameColumnListsTest, FramesFromChunkBatchesSkipEmptyPositionsAndKeepFlags) {
  Series a = int_series("a", {{1, 2, 3}, {}, {4, 5}});
  series_set_sortedness(a, Sortedness::Ascending);
  const DataFrame f = test::frame_of({Column(a), Column(int_series("b", {{7, 8, 9}, {}, {10, 11}}))});
  const auto parts = frames_from_chunk_batches(f);
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[0].height(), 3u);
  EXPECT_EQ(parts[1].height(), 2u);
  EXPECT_EQ(int_values(parts[1].columns()[1].materialized_series()), (std::vector<Opt>{10, 11}));
  EXPECT_EQ(column_is_sorted_flag(parts[0].columns()[0]), Sortedness::Ascending);
  EXPECT_EQ(column_is_sorted_flag(parts[0].columns()[1]), Sortedness::Not);
  EXPECT_TRUE(frames_from_chunk_batches(DataFrame()).empty());
}

TEST(FrameColumnListsTest, NameIndexLetsTheLastColumnOfANameWin) {
  // The unchecked constructor is used because the name "a" occurs twice. Three columns then give
  // two entries, with "a" pointing at position 2.
  const DataFrame f = frame_new_unchecked(1, {Column(ints("a", {1})), Column(ints("b", {2})), Column(ints("a", {3}))});
  const FrameNameIndex index = frame_name_index(f);
  EXPECT_EQ(index.size(), 2u);
  EXPECT_EQ(index.at("a"), 2u);
  EXPECT_EQ(index.at("b"), 1u);
  EXPECT_TRUE(frame_name_index(DataFrame()).empty());
}

TEST(FrameColumnListsTest, EmptyColumnsFromArrowFields) {
  const std::vector<arrow::Field> fields = {field_to_arrow_field(DataType::int64(), NameStr("x")),
                                            field_to_arrow_field(DataType::string(), NameStr("y"))};
  ASSERT_OK_AND_ASSIGN(auto cols, empty_columns_from_arrow_schema(fields));
  ASSERT_EQ(cols.size(), 2u);
  EXPECT_EQ(cols[1].name(), "y");
  EXPECT_TRUE(cols[1].dtype().is(DTag::String));
  EXPECT_EQ(cols[0].len(), 0u);
  // The empty columns are held as Series, not in the scalar form.
  EXPECT_TRUE(cols[0].is_series());
}

}  // namespace
}  // namespace vexil
