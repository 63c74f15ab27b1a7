/// Explode of List Series and frames, reshape, list equality, Arrow list conversions and group row lists.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "vexil-arrow/array/list/list.h"
#include "vexil-arrow/array/new.h"
#include "vexil-arrow/array/null/null.h"
#include "vexil-arrow/array/primitive/primitive.h"
#include "vexil-core/chunked_array/list/list.h"
#include "vexil-core/chunked_array/ops/explode.h"
#include "vexil-core/frame/explode.h"
#include "vexil-core/frame/group_by/group_rows.h"
#include "vexil-core/frame/record_batch.h"
#include "vexil-core/series/comparison.h"
#include "vexil-core/series/from_arrow_chunks.h"
#include "vexil-core/series/ops/cast.h"
#include "vexil-core/series/ops/reshape.h"
#include "vexil-core/tests/series_test_util.h"
#include "vexil-testing/testing.h"

namespace vexil {
namespace {

using test::make_series;
using Opt = std::optional<int64_t>;
using Row = std::optional<std::vector<Opt>>;

Series i64(std::vector<Opt> v, std::string_view name = "") { return make_series<Int64Type>(name, std::move(v)); }
// Wraps the values in an engaged optional, so r({}) is an empty list while std::nullopt stands for
// a null row. The expectations below depend on keeping the two apart.
Row r(std::vector<Opt> v) { return Row(std::move(v)); }

// A List column over raw parts, so offsets, validity and slices are exactly as written.
ListColumn raw_list(std::vector<int64_t> offsets, arrow::ArrayRef values, std::vector<bool> valid = {},
                    DataType inner = DataType::int64()) {
  // Without flags the array gets no bitmap at all, instead of one with every bit set. When flags
  // are given there must be one for each list, that is one fewer than the offsets.
  std::optional<arrow::Bitmap> validity;
  if (!valid.empty()) {
    auto b = arrow::BitmapBuilder::with_capacity(valid.size());
    for (bool v : valid) b.push(v);
    validity = std::move(b).freeze();
  }
  // The child type is copied out before the call because that call also moves `values`, and C++
  // does not fix the order in which arguments are evaluated.
  arrow::ArrowDataType child = values->dtype();
  ChunkVec chunks;
  chunks.push_back(std::make_unique<arrow::LargeListArray>(arrow::LargeListArray::new_checked(
      arrow::large_list_dtype_of(std::move(child)),
      arrow::OffsetsBuffer<int64_t>::new_unchecked(arrow::Buffer<int64_t>(arrow::Vec<int64_t>::from_span(offsets))),
      std::move(values), std::move(validity))));
  // The logical inner type is passed in separately from the array's own type, so a caller with
  // text values has to name DataType::string() itself; the default fits only int64 values.
  return ListColumn::from_name_chunks_dtype("l", std::move(chunks), list_of(inner));
}

arrow::ArrayRef i64s(std::vector<Opt> v) {
  return std::make_unique<arrow::PrimitiveArray<int64_t>>(arrow::PrimitiveArray<int64_t>::from_options(v));
}
// Borrows the chunk of a String Series, so the values have the physical layout the engine itself
// uses for strings.
arrow::ArrayRef texts(std::vector<std::optional<std::string_view>> v) {
  return make_series<StringType>("", std::move(v)).chunks()[0]->boxed_clone();
}

std::vector<int64_t> offsets_of(const arrow::OffsetsBuffer<int64_t>& o) { return {o.span().begin(), o.span().end()}; }

// Reads a List column back as plain optionals. The inner type must be Int64, and a null row
// becomes std::nullopt while an empty list becomes an engaged, empty vector.
std::vector<Row> rows_of(const Series& s) {
  std::vector<Row> out;
  const ListColumn& c = downcast_series<ListType>(s);
  for (size_t i = 0; i < c.len(); ++i) {
    std::optional<Series> row = list_row_series(c, i);
    if (!row) {
      out.emplace_back(std::nullopt);
    } else {
      out.emplace_back(test::values_of<Int64Type>(*row));
    }
  }
  return out;
}

TEST(ListExplodeOffsetsTest, NullEmptyFastAndSlicedLists) {
  using Texts = std::vector<std::optional<std::string_view>>;
  // [a, b], null, [], [c] without the fast flag.
  ListColumn strings = raw_list({0, 2, 2, 2, 3}, texts({"a", "b", "c"}), {true, false, true, true}, DataType::string());
  // The null and the empty list each give one null row, yet the returned offsets count real
  // elements only. Here there are five output rows while the last offset is 3, so the offsets
  // can't be used directly as positions in the exploded values.
  auto [values, offsets] = explode_and_offsets(strings);
  EXPECT_EQ(test::values_of<StringType>(values), (Texts{"a", "b", std::nullopt, std::nullopt, "c"}));
  EXPECT_EQ(offsets_of(offsets), (std::vector<int64_t>{0, 2, 2, 2, 3}));
  EXPECT_EQ(values.name(), "l");

  // The fast flag takes the values as they are, with the list's own offsets, also for a slice.
  ListColumn fast = raw_list({0, 2, 3}, texts({"a", "b", "c"}), {}, DataType::string());
  // The flag is set by hand and promises that no list is null or empty. With widths 2 and 1 that
  // holds, so the values can be returned without looking for rows to insert.
  fast.set_fast_explode();
  auto [fv, fo] = explode_and_offsets(fast);
  EXPECT_EQ(test::values_of<StringType>(fv), (Texts{"a", "b", "c"}));
  EXPECT_EQ(offsets_of(fo), (std::vector<int64_t>{0, 2, 3}));
  // The slice drops the first list of five values and leaves offsets 5, 7, 8. The exploded values
  // then start at 5, but the offsets are not rebased to zero, so only their differences, 2 and 1,
  // give the widths.
  ListColumn sliced = raw_list({0, 5, 7, 8}, i64s({0, 1, 2, 3, 4, 5, 6, 7})).slice(1, 2);
  sliced.set_fast_explode();
  auto [sv, so] = explode_and_offsets(sliced);
  EXPECT_EQ(test::values_of<Int64Type>(sv), (std::vector<Opt>{5, 6, 7}));
  EXPECT_EQ(offsets_of(so), (std::vector<int64_t>{5, 7, 8}));

  // A null list whose offsets span values gives one null row and adds nothing to the offsets.
  ListColumn spanning = raw_list({0, 2, 4, 5}, i64s({1, 2, 3, 4, 5}), {true, false, true});
  // The middle list is null but its offsets 2 to 4 still cover the values 3 and 4. These must not
  // leak into the output: the row gives a single null, its width becomes 0, and the last list
  // moves down from 4..5 to 2..3.
  auto [nv, no] = explode_and_offsets(spanning);
  EXPECT_EQ(test::values_of<Int64Type>(nv), (std::vector<Opt>{1, 2, std::nullopt, 5}));
  EXPECT_EQ(offsets_of(no), (std::vector<int64_t>{0, 2, 2, 3}));

  // Logical inner types come back as such.
  ASSERT_OK_AND_ASSIGN(Series days, series_cast(wrap_column_as_series(raw_list({0, 1, 1}, i64s({19000}))),
                                                list_of(DataType::date()), CastMode::Strict));
  // One list holds a single date and the other is empty, so the flat Series has two rows: the date
  // and a null.
  ASSERT_OK_AND_ASSIGN(Series flat, series_explode(days));
  EXPECT_EQ(flat.dtype(), DataType::date());
  EXPECT_EQ(flat.len(), 2u);
  EXPECT_EQ(explode_list_column(spanning).len(), 4u);

  // Lists of Null values: one row per element, one for an empty list.
  ListColumn nulls = raw_list({0, 0, 3, 4}, arrow::null_array_boxed(4), {}, DataType::null());
  // The widths are 0, 3 and 1. The empty list still takes one row, which gives 1 + 3 + 1 = 5.
  ASSERT_OK_AND_ASSIGN(Series none, series_explode(wrap_column_as_series(nulls)));
  EXPECT_EQ(none.dtype(), DataType::null());
  EXPECT_EQ(none.len(), 5u);
}

TEST(ListExplodeOffsetsTest, GatherPlan) {
  // `positions` are the expected indices into the list values, with std::nullopt where an empty
  // list needs a null row, and `rebased` are the expected offsets starting at zero. For offsets 2,
  // 4, 4, 5 the widths are 2, 0, 1, so the positions are 2, 3, null, 4: they stay absolute while
  // the offsets drop by 2.
  struct Case {
    std::vector<int64_t> offsets;
    std::vector<std::optional<uint32_t>> positions;
    std::vector<int64_t> rebased;
  };
  const std::vector<Case> cases = {
      {{2, 4, 4, 5}, {2, 3, std::nullopt, 4}, {0, 2, 2, 3}},
      {{0, 1, 3}, {0, 1, 2}, {0, 1, 3}},
  };
  for (const Case& c : cases) {
    ExplodeGatherPlan plan(c.offsets.front(), c.offsets.size() - 1, 0);
    // The first offset was already handed to the constructor, so only the end offset of each list
    // is passed here.
    explode_gather_plan(std::span<const int64_t>(c.offsets).subspan(1), plan);
    // Tells the two cases apart by size: the one with four positions has an empty list and needs a
    // validity bitmap, while the one with three has none and must not create it.
    EXPECT_EQ(plan.validity.has_value(), c.positions.size() != 3);
    std::vector<std::optional<uint32_t>> got;
    std::optional<arrow::Bitmap> bits;
    if (plan.validity) bits = std::move(*plan.validity).freeze();
    for (size_t i = 0; i < plan.positions.size(); ++i) {
      // The position stored under a cleared bit carries no meaning, so it is replaced by
      // std::nullopt before comparing.
      if (bits && !bits->get_bit_unchecked(i)) {
        got.emplace_back(std::nullopt);
      } else {
        got.emplace_back(plan.positions[i]);
      }
    }
    EXPECT_EQ(got, c.positions);
    EXPECT_EQ(std::vector<int64_t>(plan.offsets.begin(), plan.offsets.end()), c.rebased);
  }
}

// Builds a List(Int64) Series through AnyValue, unlike raw_list, so the offsets are chosen by the
// engine. A std::nullopt row becomes a null value and an empty row a Series of length zero.
Series list_series(std::vector<Row> rows, std::string_view name) {
  std::vector<AnyValue> values;
  // Holds the row Series until the function returns, so they outlive the values that are built
  // from their shared_impl().
  std::vector<Series> keep;
  for (auto& r : rows) {
    if (!r) {
      values.push_back(AnyValue::null());
      continue;
    }
    keep.push_back(i64(*r));
    values.push_back(AnyValue(av::List{keep.back().shared_impl()}));
  }
  auto s = series_from_any_values_and_dtype(NameStr(name), values, list_of(DataType::int64()), true);
  EXPECT_TRUE(s.has_value());
  return std::move(*s);
}

std::vector<Opt> ints_of(const Column& c) { return test::values_of<Int64Type>(c.materialized_series()); }

TEST(FrameExplodeTest, ExplodedRowsAndColumnOrder) {
  const Column x(i64({10, 20, 30}, "x"));
  const Column l(list_series({r({1, 2}), r({}), r({3})}, "l"));
  ASSERT_OK_AND_ASSIGN(DataFrame frame, frame_new({x, l}));
  const std::vector<NameStr> by_l = {"l"};
  // The widths 2, 0, 1 give 2 + 1 + 1 = 4 rows, as the empty list still takes one. Each x value is
  // repeated to match: 10 twice, then 20 beside the null, then 30.
  ASSERT_OK_AND_ASSIGN(DataFrame out, frame_explode(frame, by_l));
  EXPECT_EQ(out.height(), 4u);
  EXPECT_EQ(frame_column_names(out), (std::vector<std::string_view>{"x", "l"}));
  EXPECT_EQ(ints_of(out.columns()[0]), (std::vector<Opt>{10, 10, 20, 30}));
  EXPECT_EQ(ints_of(out.columns()[1]), (std::vector<Opt>{1, 2, std::nullopt, 3}));

  // Two list columns named against the frame's order; equal widths with sliced offsets pass.
  const Column m(list_series({r({0}), r({7, 8}), r({9}), r({4, 5}), r({}), r({6})}, "m"));
  // The slice keeps [4, 5], [] and [6], whose widths 2, 0, 1 equal those of `l`. Four values come
  // before the slice, so its offsets may start elsewhere than those of `l`, and the match has to
  // be made on widths.
  ASSERT_OK_AND_ASSIGN(DataFrame three, frame_new({l, x, Column(m.materialized_series().slice(3, 3))}));
  const std::vector<NameStr> both = {"m", "l"};
  ASSERT_OK_AND_ASSIGN(DataFrame two, frame_explode(three, both));
  // The result follows the column order of the frame, not the order m, l in which the names were
  // given.
  EXPECT_EQ(frame_column_names(two), (std::vector<std::string_view>{"l", "x", "m"}));
  EXPECT_EQ(ints_of(two.columns()[2]), (std::vector<Opt>{4, 5, std::nullopt, 6}));
  EXPECT_EQ(ints_of(two.columns()[1]), (std::vector<Opt>{10, 10, 20, 30}));

  // Every column named: only exploded columns remain.
  ASSERT_OK_AND_ASSIGN(DataFrame only, frame_new({l}));
  // There is no other column left to repeat, so the height has to come from the exploded column.
  ASSERT_OK_AND_ASSIGN(DataFrame alone, frame_explode(only, by_l));
  EXPECT_EQ(alone.height(), 4u);

  // One exploded row comes back as a Scalar column.
  ASSERT_OK_AND_ASSIGN(DataFrame single, frame_new({Column(list_series({r({5})}, "l"))}));
  ASSERT_OK_AND_ASSIGN(DataFrame one, frame_explode(single, by_l));
  EXPECT_TRUE(one.columns()[0].is_scalar());
}

TEST(FrameExplodeTest, Refusals) {
  const Column x(i64({10, 20}, "x"));
  // The widths here are 2, 1 and those of `b` are 1, 2. Both would explode to three rows, so
  // comparing total lengths would miss the mismatch; it shows only row by row.
  const Column a(list_series({r({1, 2}), r({3})}, "a"));
  const Column b(list_series({r({4}), r({5, 6})}, "b"));
  const Column s(make_series<StringType>("s", {"p", "q"}));
  ASSERT_OK_AND_ASSIGN(DataFrame frame, frame_new({x, a, b, s}));
  struct Case {
    std::vector<NameStr> names;
    ErrorKind kind;
    std::string text;
  };
  // A column named twice is reported as not found on this frame with rows, even though it exists.
  // `text` needs to be only a part of the displayed message.
  const std::vector<Case> cases = {
      {{}, ErrorKind::InvalidOperation, "no columns provided in explode"},
      {{"a", "b"}, ErrorKind::ShapeMismatch, "exploded columns must have matching element counts"},
      {{"s"}, ErrorKind::InvalidOperation, "`explode` operation not supported for dtype `str`"},
      {{"a", "a"}, ErrorKind::ColumnNotFound, "\"a\" not found"},
      {{"zz"}, ErrorKind::ColumnNotFound, "not found"},
  };
  for (const Case& c : cases) {
    Result<DataFrame> r = frame_explode(frame, c.names);
    ASSERT_FALSE(r.has_value()) << c.text;
    EXPECT_EQ(r.error().kind(), c.kind) << r.error().display();
    EXPECT_NE(r.error().display().find(c.text), std::string::npos) << r.error().display();
  }
  // Without rows every named column is exploded in place, a non-list one unchanged.
  ASSERT_OK_AND_ASSIGN(DataFrame empty, frame_new({Column(a.materialized_series().slice(0, 0)), Column(s.materialized_series().slice(0, 0))}));
  // Both the repeated "a" and the string column are refused above when the frame has rows, but
  // pass here. Column `a` still changes its type from a list to its inner int64.
  const std::vector<NameStr> names = {"a", "s", "a"};
  ASSERT_OK_AND_ASSIGN(DataFrame out, frame_explode(empty, names));
  EXPECT_EQ(out.columns()[0].dtype(), DataType::int64());
  EXPECT_EQ(out.columns()[1].dtype(), DataType::string());
  // The order is the position in the frame: `b` comes after `a`, so it is not less. Both names
  // must be present in the frame, since an unknown one such as "zz" panics instead of returning an
  // error.
  EXPECT_FALSE(explode_column_order_less(frame, Column(b), Column(a)));
  EXPECT_PANIC("checked above", (void)explode_column_order_less(frame, Column(i64({}, "zz")), Column(a)));
}

TEST(ReshapeTest, ShapesAndTexts) {
  using D = ReshapeDimension;
  const Series six = i64({1, 2, 3, 4, 5, 6}, "v");
  struct Bad {
    Series s;
    std::vector<D> dims;
    std::string text;
  };
  // A reshape is refused when the values don't fill the shape exactly: 10 values at width 4 would
  // leave 2 over. Zero dimensions can't hold six values, and an empty Series doesn't fit a fixed 2
  // by 3 shape.
  const std::vector<Bad> bad = {
      {six.slice(0, 5), {D::specified(6)}, "cannot reshape len 5 into shape [Specified(6)]"},
      {i64({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}), {D::infer(), D::specified(4)}, "cannot reshape len 10 into shape [Infer, Specified(4)]"},
      {six, {D::specified(0), D::infer()}, "reshape of non-zero list into zero list"},
      {six, {D::specified(2), D::specified(0)}, "cannot reshape len 6 into shape [Specified(2), Specified(0)]"},
      {six.slice(0, 0), {D::specified(2), D::specified(3)}, "cannot reshape len 0 into shape (2, 3)"},
      {six, {D::infer(), D::infer(), D::infer()}, "more than two dimensions not supported in reshaping to List.\n\nConsider reshaping to Array type."},
      {six, {}, "at least one dimension must be specified"},
  };
  for (const Bad& b : bad) EXPECT_ENGINE_ERROR(InvalidOperation, b.text, series_reshape_list(b.s, b.dims));

  const D same[] = {D::specified(6)};
  ASSERT_OK_AND_ASSIGN(Series s1, series_reshape_list(six, same));
  // One dimension equal to the length changes nothing, so the very same Series object comes back
  // instead of a copy.
  EXPECT_TRUE(s1.same_object(six));
  const D three_by_two[] = {D::specified(3), D::specified(2)};
  ASSERT_OK_AND_ASSIGN(Series grid, series_reshape_list(six, three_by_two));
  EXPECT_EQ(rows_of(grid), (std::vector<Row>{r({1, 2}), r({3, 4}), r({5, 6})}));
  EXPECT_EQ(grid.name(), "v");
  // The width is inferred as 6 / 6 = 1. No list is then null or empty, which is what allows the
  // fast explode flag checked below.
  const D rows_only[] = {D::specified(6), D::infer()};
  ASSERT_OK_AND_ASSIGN(Series ones, series_reshape_list(six, rows_only));
  EXPECT_EQ(rows_of(ones).size(), 6u);
  EXPECT_TRUE(downcast_series<ListType>(ones).can_fast_explode());
  // A single inferred dimension on a List Series flattens it, so the three lists of two return to
  // the original six values.
  const D flat[] = {D::infer()};
  ASSERT_OK_AND_ASSIGN(Series back, series_reshape_list(grid, flat));
  EXPECT_EQ(test::values_of<Int64Type>(back), test::values_of<Int64Type>(six));
  // With no values the inferred row count is 0. The result still has to be a List, so the type
  // does not depend on there being rows.
  const D empty_ok[] = {D::infer(), D::specified(1)};
  ASSERT_OK_AND_ASSIGN(Series none, series_reshape_list(six.slice(0, 0), empty_ok));
  EXPECT_EQ(none.len(), 0u);
  EXPECT_TRUE(none.dtype().is(DTag::List));
}

TEST(ListEqualityTest, SeriesEntriesAgainstOneListAndNulls) {
  // Covers a plain list, a null, an empty list and a repeat of the first, so each operator meets
  // both a null row and an empty one.
  const Series left = list_series({r({1, 2}), std::nullopt, r({}), r({1, 2})}, "left");
  struct Case {
    CompareOp op;
    Series right;
    std::vector<std::optional<bool>> want;
  };
  // A right side of length one is compared with every row on the left. The plain operators give
  // null where either side is null, while the null-aware ones always answer true or false and
  // treat two nulls as equal.
  const Series one = list_series({r({1, 2})}, "r");
  const Series null_one = list_series({std::nullopt}, "r");
  // Same length as `left`, so the rows pair up. The third pair sets an empty list against a list
  // holding one null, and these count as different; the last sets a value against a null row.
  const Series rows = list_series({r({1, 2}), std::nullopt, r({std::nullopt}), std::nullopt}, "r");
  const std::vector<Case> cases = {
      {CompareOp::Equal, one, {true, std::nullopt, false, true}},
      {CompareOp::NullAwareEqual, one, {true, false, false, true}},
      {CompareOp::NullAwareNotEqual, one, {false, true, true, false}},
      {CompareOp::Equal, null_one, {std::nullopt, std::nullopt, std::nullopt, std::nullopt}},
      {CompareOp::NullAwareEqual, null_one, {false, true, false, false}},
      {CompareOp::NullAwareNotEqual, null_one, {true, false, true, true}},
      {CompareOp::NotEqual, rows, {false, std::nullopt, true, std::nullopt}},
      {CompareOp::NullAwareEqual, rows, {true, true, false, false}},
  };
  for (const Case& c : cases) {
    ASSERT_OK_AND_ASSIGN(BooleanColumn out, series_compare(left, c.right, c.op));
    EXPECT_EQ(out.to_options(), c.want) << int(c.op);
    // The result takes its name from the left side, whatever the right one is called.
    EXPECT_EQ(out.name(), "left");
  }
  // Inner types are brought to one before comparing.
  ASSERT_OK_AND_ASSIGN(Series floats, series_cast(one, list_of(DataType::float64()), CastMode::Strict));
  ASSERT_OK_AND_ASSIGN(BooleanColumn mixed, series_compare(left, floats, CompareOp::NullAwareEqual));
  EXPECT_EQ(mixed.to_options(), (std::vector<std::optional<bool>>{true, false, false, true}));
  EXPECT_ENGINE_ERROR(InvalidOperation, "cannot perform '<' comparison", series_compare(left, one, CompareOp::Less));
}

TEST(ListArrowTest, ListsInAndOut) {
  // 32-bit offsets widen; null and empty lists stay.
  auto b = arrow::BitmapBuilder::with_capacity(3);
  b.push(true), b.push(false), b.push(true);
  arrow::ArrayRef child = i64s({1, 2, 3});
  arrow::ArrowDataType child_dtype = child->dtype();
  ChunkVec narrow;
  narrow.push_back(std::make_unique<arrow::ListArray<int32_t>>(arrow::ListArray<int32_t>::new_checked(
      arrow::list_default_dtype<int32_t>(std::move(child_dtype)),
      arrow::OffsetsBuffer<int32_t>::new_unchecked(arrow::Buffer<int32_t>(arrow::Vec<int32_t>::from_span(std::vector<int32_t>{0, 2, 2, 2}))),
      std::move(child), std::move(b).freeze())));
  // The offsets 0, 2, 2, 2 leave the third child value outside every list, so 3 must not appear in
  // the rows. The second and third lists have the same zero width and differ only in their
  // validity bit.
  ASSERT_OK_AND_ASSIGN(Series s, series_try_from_arrow_chunks("n", std::move(narrow)));
  EXPECT_EQ(s.dtype(), list_of(DataType::int64()));
  EXPECT_EQ(rows_of(s), (std::vector<Row>{r({1, 2}), std::nullopt, r({})}));

  // Values without a Series form are refused naming the list type; maps hold structs.
  ChunkVec bytes;
  // The array has no rows, so the refusal must come from the inner type alone.
  bytes.push_back(arrow::new_empty_array(arrow::ArrowDataType::large_list(arrow::Field("item", arrow::ArrowDataType::uint8(), true))));
  EXPECT_ENGINE_ERROR(ComputeError, "cannot create series from LargeList", series_try_from_arrow_chunks("b", std::move(bytes)));

  // Logical inner values leave in their Arrow form; a List(Null) keeps its child.
  ASSERT_OK_AND_ASSIGN(Series days, series_cast(s, list_of(DataType::date()), CastMode::Strict));
  arrow::ArrayRef out = series_chunk_to_arrow(days, 0, kNewestCompatLevel);
  EXPECT_EQ(static_cast<const arrow::LargeListArray&>(*out).values().dtype(), arrow::ArrowDataType::date32());
  // The null row must survive both the cast to dates and the export.
  EXPECT_EQ(out->null_count(), 1u);
  Series nulls = series_full_null("z", 2, list_of(DataType::null()));
  arrow::ArrayRef kept = series_chunk_to_arrow(nulls, 0, 0);
  EXPECT_EQ(static_cast<const arrow::LargeListArray&>(*kept).values().dtype(), arrow::ArrowDataType::null());
}

TEST(GroupRowsTest, MasksAndRowLists) {
  // Rows [a, b, a, c] group as {0, 2}, {1}, {3}.
  GroupRowLists g;
  // Each entry repeats the first row of the list at the same index in `row_lists`, so the two
  // vectors must keep the same length and order.
  g.first_rows = {0, 1, 3};
  g.row_lists = {UnitVec<uint32_t>::from_vec({0, 2}), UnitVec<uint32_t>::from_one(1), UnitVec<uint32_t>::from_one(3)};
  const GroupIndex index{g};
  // With these flags the mask marks rows that are alone in their group. Rows 0 and 2 share one and
  // get false, while rows 1 and 3 get true; the 4 is the row count and sets the length of the
  // mask.
  EXPECT_EQ(unique_row_mask(index, 4, true, false).to_options(),
            (std::vector<std::optional<bool>>{false, true, false, true}));
  EXPECT_EQ(unique_row_mask(GroupIndex{GroupSlices{{}, false}}, 0, true, false).len(), 0u);

  GroupRowsSeries it(g);
  const Series first_rows = *it.next();
  ASSERT_OK_AND_ASSIGN(auto first, series_as_uint32(first_rows));
  EXPECT_EQ(first->to_options(), (std::vector<std::optional<uint32_t>>{0, 2}));
  // Steps over the second group. The next call must still give the third, and the one after that
  // ends the iteration with an empty optional.
  it.next();
  ASSERT_TRUE(it.next().has_value());
  EXPECT_FALSE(it.next().has_value());

  // The second slice has length 0, so its list is empty. It still counts as a row, and it keeps
  // the fast explode flag from being set.
  ListColumn rows = group_index_as_list(GroupIndex{GroupSlices{{{4, 3}, {9, 0}}, false}});
  EXPECT_EQ(rows.dtype(), list_of(DataType::uint32()));
  EXPECT_EQ(rows.len(), 2u);
  EXPECT_FALSE(rows.can_fast_explode());
}

}  // namespace
}  // namespace vexil
