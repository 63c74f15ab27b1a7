// Column edits of a frame: length rules of additions, replacement by name and position, renames,
// drops, the row-index column, the in-place sort and the clearing of one-row key Series.
#include <gtest/gtest.h>

#include "vexil-core/datatypes/any_value.h"
#include "vexil-core/frame/edit.h"
#include "vexil-core/frame/sort.h"
#include "vexil-core/tests/frame_test_util.h"
#include "vexil-testing/testing.h"

namespace vexil {
namespace {

using test::frame_of;
using test::int_values;
using test::ints;
using Ints = std::vector<std::optional<int64_t>>;

// Applies column edits to small Int64 frames and reads the result back by name. The editing calls
// change the frame they are given, so later checks in a test depend on the edits before them; the
// drops and frame_with_row_index return a new frame and leave their input usable. Error cases
// check the kind and message, and several also check that the failed call left the frame
// unchanged. The helper below dereferences the lookup directly, so the name passed must exist.
Ints values(const DataFrame& df, std::string_view name) {
  return int_values((*frame_column(df, name))->materialized_series());
}

TEST(FrameEditTest, WithColumnLengthRules) {
  DataFrame five = frame_of({ints("a", {1, 2, 3, 4, 5})});
  // A column of one row is repeated to the frame's height, here five times.
  ASSERT_OK(frame_with_column(five, ints("b", {7})));
  EXPECT_EQ(values(five, "b"), (Ints{7, 7, 7, 7, 7}));
  // Same name: replaced in place.
  ASSERT_OK(frame_with_column(five, ints("a", {0, 0, 0, 0, 0})));
  EXPECT_EQ(frame_column_names(five), (std::vector<std::string_view>{"a", "b"}));
  EXPECT_EQ(values(five, "a"), (Ints{0, 0, 0, 0, 0}));

  // With a height of 0 the same rule shrinks the one-row column to no rows, so the frame stays
  // empty.
  DataFrame empty_rows = frame_of({ints("a", {})});
  ASSERT_OK(frame_with_column(empty_rows, ints("b", {7})));
  EXPECT_EQ(empty_rows.height(), 0u);
  EXPECT_EQ(values(empty_rows, "b"), Ints{});

  // A frame without columns has no height to match and takes that of its first column.
  DataFrame none;
  ASSERT_OK(frame_with_column(none, ints("b", {7})));
  EXPECT_EQ(none.height(), 1u);

  DataFrame two = frame_of({ints("a", {1, 2})});
  EXPECT_ENGINE_ERROR(ShapeMismatch,
                      "unable to add a column of length 3 to a DataFrame of height 2",
                      frame_with_column(two, ints("b", {1, 2, 3})));
  EXPECT_EQ(two.width(), 1u);
}

TEST(FrameEditTest, ReplaceAndEnsureAbsent) {
  // Valid positions are 0 and 1, so 2 is refused: replacing never appends. A one-row column is
  // refused too, as this call does not repeat it the way frame_with_column does.
  DataFrame df = frame_of({ints("a", {1, 2}), ints("b", {3, 4})});
  EXPECT_ENGINE_ERROR(ShapeMismatch,
                      "unable to replace at index 2, the DataFrame has only 2 columns",
                      frame_replace_at(df, 2, ints("c", {1, 2})));
  EXPECT_ENGINE_ERROR(
      ShapeMismatch,
      "unable to replace a column, series length 1 doesn't match the DataFrame height 2",
      frame_replace_at(df, 0, ints("c", {1})));
  ASSERT_OK(frame_replace_at(df, 0, ints("c", {8, 9})));
  EXPECT_EQ(frame_column_names(df), (std::vector<std::string_view>{"c", "b"}));
  EXPECT_ENGINE_ERROR(Duplicate, "column with name \"b\" is already present in the DataFrame",
                      frame_ensure_name_absent(df, "b"));
  // The name "a" is free because the replacement at position 0 brought in its own name, "c".
  EXPECT_OK(frame_ensure_name_absent(df, "a"));
}

TEST(FrameEditTest, AddColumnsWithSchemaPlacesByTheOutputSchema) {
  // Each new column meets a different case: "b" replaces the column already there, "c" is in the
  // schema but not yet in the frame, and "z" is in neither and goes to the end. One-row columns
  // are repeated to the height of 2.
  DataFrame df = frame_of({ints("a", {1, 2}), ints("b", {3, 4})});
  Schema out;
  out.insert(NameStr("a"), DataType::int64());
  out.insert(NameStr("b"), DataType::int64());
  out.insert(NameStr("c"), DataType::int64());
  std::vector<Column> cols;
  cols.emplace_back(ints("c", {5}));
  cols.emplace_back(ints("b", {6, 7}));
  cols.emplace_back(ints("z", {1}));
  ASSERT_OK(frame_add_columns_with_schema(df, std::move(cols), out));
  EXPECT_EQ(frame_column_names(df), (std::vector<std::string_view>{"a", "b", "c", "z"}));
  EXPECT_EQ(values(df, "b"), (Ints{6, 7}));
  EXPECT_EQ(values(df, "c"), (Ints{5, 5}));
  EXPECT_EQ(values(df, "z"), (Ints{1, 1}));
}

TEST(FrameEditTest, RenameRules) {
  DataFrame df = frame_of({ints("a", {1}), ints("b", {2})});
  // Renaming a column to its own name succeeds, although that name is already present.
  EXPECT_OK(frame_rename_column(df, "a", "a"));
  ASSERT_OK(frame_rename_column(df, "a", "c"));
  EXPECT_ENGINE_ERROR(Duplicate, "column rename attempted with already existing name \"c\"",
                      frame_rename_column(df, "b", "c"));
  // The name "a" can be taken again here because the earlier rename to "c" released it. The order
  // of these calls matters.
  ASSERT_OK(frame_rename_column(df, "b", "a"));
  EXPECT_EQ(frame_column_names(df), (std::vector<std::string_view>{"c", "a"}));
  EXPECT_EQ(frame_column_index(df, "b"), std::nullopt);
  EXPECT_ENGINE_ERROR(ColumnNotFound, "\"zz\" not found", frame_rename_column(df, "zz", "y"));
}

TEST(FrameEditTest, DropsAndRowIndex) {
  DataFrame df = frame_of({ints("a", {1, 2, 3}), ints("b", {4, 5, 6})});
  EXPECT_ENGINE_ERROR(ColumnNotFound, "\"x\" not found", frame_drop_column(df, "x"));
  ASSERT_OK_AND_ASSIGN(DataFrame one, frame_drop_column(df, "a"));
  EXPECT_EQ(frame_column_names(one), (std::vector<std::string_view>{"b"}));
  // Dropping several names ignores the unknown "x", whereas dropping a single unknown name is an
  // error. Column "a" is still in `df`, since the drop before this returned a new frame.
  DataFrame kept = frame_drop_columns(df, {"x", "b"});
  EXPECT_EQ(frame_column_names(kept), (std::vector<std::string_view>{"a"}));
  EXPECT_EQ(kept.height(), 3u);

  // Counting starts at the offset 10, so row 2 holds 12. The index is 32-bit and flagged as
  // ascending.
  ASSERT_OK_AND_ASSIGN(DataFrame indexed, frame_with_row_index(df, NameStr("i"), 10));
  const Series& idx = indexed.columns()[0].materialized_series();
  EXPECT_EQ(idx.dtype(), DataType::uint32());
  EXPECT_EQ(series_sortedness(idx), Sortedness::Ascending);
  EXPECT_EQ(any_value_extract<uint64_t>(idx.get_value_unchecked(2)), 12u);
  // A frame without columns keeps its height through the index.
  ASSERT_OK_AND_ASSIGN(DataFrame bare,
                       frame_with_row_index(DataFrame(4, {}), NameStr("i"), std::nullopt));
  EXPECT_EQ(bare.height(), 4u);
  EXPECT_ENGINE_ERROR(Duplicate, "column with name 'a' has more than one occurrence",
                      frame_with_row_index(df, NameStr("a"), std::nullopt));
  // In place too, an index past 2^32 is an error and the frame is left as it was.
  EXPECT_ENGINE_ERROR(ComputeError, "does not fit the 32-bit row index",
                      frame_with_row_index_in_place(df, NameStr("i"), UINT32_MAX - 1));
  EXPECT_EQ(df.width(), 2u);
  // With three rows, a start of UINT32_MAX - 2 makes the last index exactly UINT32_MAX, the
  // largest that fits. A start one higher, as tried above, would need 2^32 for the last row.
  ASSERT_OK(frame_with_row_index_in_place(df, NameStr("i"), UINT32_MAX - 2));
  EXPECT_EQ(frame_column_names(df).front(), "i");
}

TEST(FrameEditTest, SortInPlaceKeepsFrameOnFailure) {
  DataFrame df = frame_of({ints("a", {3, 1, 2}), ints("b", {30, 10, 20})});
  // Kept to compare by content after the sort, which must reorder rows without changing names or
  // types.
  const SchemaRef before = df.schema();
  std::vector<std::string_view> missing{"zz"};
  EXPECT_ENGINE_ERROR(ColumnNotFound, "\"zz\" not found",
                      frame_sort_in_place(df, missing, SortMultipleOptions{}));
  EXPECT_EQ(values(df, "a"), (Ints{3, 1, 2}));
  // An empty key list succeeds and leaves the row order as it is.
  EXPECT_OK(frame_sort_in_place(df, {}, SortMultipleOptions{}));
  EXPECT_EQ(values(df, "a"), (Ints{3, 1, 2}));
  std::vector<std::string_view> by{"a"};
  ASSERT_OK(frame_sort_in_place(df, by, SortMultipleOptions{}));
  // Checked on "b" rather than the key, which shows that the other columns move along with it.
  EXPECT_EQ(values(df, "b"), (Ints{10, 20, 30}));
  EXPECT_EQ(df.height(), 3u);
  EXPECT_EQ(*df.schema(), *before);
}

TEST(FrameEditTest, ClearUnitLengthSeries) {
  // Only the Series of length 1 is emptied, keeping its name and type; the ones of length 3 and 0
  // stay as they are.
  std::vector<Series> keys{ints("a", {1}), ints("b", {1, 2, 3}), ints("c", {})};
  clear_unit_length_series(keys);
  EXPECT_EQ(keys[0].len(), 0u);
  EXPECT_EQ(keys[0].name(), "a");
  EXPECT_EQ(keys[0].dtype(), DataType::int64());
  EXPECT_EQ(keys[1].len(), 3u);
  EXPECT_EQ(keys[2].len(), 0u);
}

}  // namespace
}  // namespace vexil
