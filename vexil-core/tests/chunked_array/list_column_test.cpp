/// List columns: the typed column over LargeList chunks and the anonymous list builder.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "vexil-arrow/array/null/null.h"
#include "vexil-core/chunked_array/builder/list/anonymous.h"
#include "vexil-core/chunked_array/chunked_array.h"
#include "vexil-core/chunked_array/comparison/list.h"
#include "vexil-core/chunked_array/list/list.h"
#include "vexil-core/chunked_array/ops/explode.h"
#include "vexil-core/tests/series_test_util.h"
#include "vexil-testing/testing.h"

namespace vexil {
namespace {

using Row = std::optional<std::vector<std::optional<int64_t>>>;
using ListColumn = ChunkedColumn<ListType>;

// Wrapping the vector explicitly makes row({}) a present, empty list. A null row is written as
// std::nullopt.
Row row(std::vector<std::optional<int64_t>> v) { return Row(std::move(v)); }

// Reads every row of a List(Int64) column as plain vectors.
std::vector<Row> rows_of(const ListColumn& c) {
  std::vector<Row> out;
  for (auto& row : c.to_options()) {
    if (!row) {
      out.emplace_back(std::nullopt);
      continue;
    }
    // The cast is unchecked, so this helper may be used only on columns whose child array stores
    // int64_t values.
    const auto& child = static_cast<const arrow::PrimitiveArray<int64_t>&>(**row);
    std::vector<std::optional<int64_t>> values;
    for (size_t i = 0; i < child.len(); ++i) values.push_back(child.get(i));
    out.emplace_back(std::move(values));
  }
  return out;
}

// Builds a bare Arrow array for one row or for a child array. The Series counterpart, which the
// builder tests push, is i64_series.
arrow::ArrayRef i64s(std::vector<std::optional<int64_t>> v) {
  return std::make_unique<arrow::PrimitiveArray<int64_t>>(arrow::PrimitiveArray<int64_t>::from_options(v));
}

Series i64_series(std::vector<std::optional<int64_t>> v) { return test::make_series<Int64Type>("x", std::move(v)); }

// The four rows cover a plain list, a null list, an empty list and a list with a null inside. Null
// and empty rows take no child values, so the offsets are 0, 2, 2, 2, 5 over the children 1, 2,
// null, 4, 5.
ListColumn fixture() {
  std::vector<std::optional<arrow::ArrayRef>> rows;
  rows.emplace_back(i64s({1, 2}));
  rows.emplace_back(std::nullopt);
  rows.emplace_back(i64s({}));
  rows.emplace_back(i64s({std::nullopt, 4, 5}));
  return ListColumn::from_options("a", rows);
}

TEST(ListColumnTest, RowsSurviveSliceAppendAndRechunk) {
  ListColumn c = fixture();
  EXPECT_EQ(c.dtype(), list_of(DataType::int64()));
  EXPECT_EQ(c.len(), 4u);
  EXPECT_EQ(c.null_count(), 1u);
  const std::vector<Row> want = {row({1, 2}), std::nullopt, row({}),
                                 row({std::nullopt, 4, 5})};
  EXPECT_EQ(rows_of(c), want);
  EXPECT_EQ(rows_of(c.slice(1, 3)), std::vector<Row>(want.begin() + 1, want.end()));

  // The halves are joined in swapped order, so both chunks are slices of longer data and the first
  // one begins in the middle of the fixture. Rechunk has to merge just the rows each slice covers,
  // in the order 2, 3, 0, 1.
  ListColumn joined = c.slice(2, 2);
  ASSERT_OK(joined.append(c.slice(0, 2)));
  EXPECT_EQ(joined.n_chunks(), 2u);
  std::vector<Row> joined_want = {want[2], want[3], want[0], want[1]};
  EXPECT_EQ(rows_of(joined), joined_want);
  ListColumn merged = joined.rechunk();
  EXPECT_EQ(merged.n_chunks(), 1u);
  EXPECT_EQ(rows_of(merged), joined_want);
  EXPECT_EQ(merged.dtype(), c.dtype());
}

TEST(ListColumnTest, FullAndFullNullKeepTheInnerType) {
  ListColumn c = fixture();
  // The source column supplies the type but none of its rows: all three results are null and still
  // List(Int64).
  ListColumn nulls = ListColumn::full_null_like(c, 3);
  EXPECT_EQ(nulls.dtype(), c.dtype());
  EXPECT_EQ(rows_of(nulls), std::vector<Row>(3, std::nullopt));

  ListColumn repeated = ListColumn::full("r", i64s({7, std::nullopt}), 3);
  EXPECT_EQ(repeated.dtype(), list_of(DataType::int64()));
  EXPECT_EQ(rows_of(repeated), std::vector<Row>(3, row({7, std::nullopt})));
  // A null inside the repeated list does not prevent fast explode, since the list still has
  // values. Repeating an empty list does prevent it.
  EXPECT_TRUE(repeated.can_fast_explode());
  EXPECT_FALSE(ListColumn::full("e", i64s({}), 2).can_fast_explode());
}

// Each list moves the offset on by its length, so 3, 0 and 2 values give 0, 3, 3, 5. A repeated
// offset, from an empty or a null list, rules out fast explode. In the third case the last list
// holds only a null value, yet it is the null list before it that clears the flag.
TEST(AnonymousListBuilderTest, OffsetsValidityAndFastExplode) {
  struct Case {
    const char* name;
    std::vector<std::optional<std::vector<std::optional<int64_t>>>> lists;
    bool fast_explode;
  };
  const std::vector<Case> cases = {
      {"3 and 2 values", {row({1, 2, 3}), row({4, 5})}, true},
      {"3, 0 and 2 values", {row({1, 2, 3}), row({}), row({4, 5})}, false},
      {"a null list after values", {row({1}), std::nullopt, row({std::nullopt})}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AnonymousListBuilder b("l", c.lists.size(), DataType::int64());
    for (const auto& l : c.lists) {
      if (l) {
        ASSERT_OK(b.push_series(i64_series(*l)));
      } else {
        b.push_null_list();
      }
    }
    ListColumn out = b.finish();
    EXPECT_EQ(out.name(), "l");
    EXPECT_EQ(out.dtype(), list_of(DataType::int64()));
    EXPECT_EQ(rows_of(out), c.lists);
    EXPECT_EQ(out.can_fast_explode(), c.fast_explode);
    // The validity exists only once a list is null.
    EXPECT_EQ(out.chunk(0).validity() != nullptr, out.null_count() != 0);
  }
}

// A refused push leaves no trace: after the Int64 Series is turned away, the finished column has
// just the two lists that were accepted, [1, 2] and [].
TEST(AnonymousListBuilderTest, RefusesAnotherTypeAndKeepsEarlierLists) {
  AnonymousListBuilder b("l", 2, DataType::int32());
  ASSERT_OK(b.push_series(test::make_series<Int32Type>("x", {1, 2})));
  EXPECT_ENGINE_ERROR(ComputeError, "dtypes don't match, got i64, expected: i32", b.push_series(i64_series({3})));
  // An empty Series is an empty list whatever its type.
  ASSERT_OK(b.push_series(i64_series({})));
  ListColumn out = b.finish();
  EXPECT_EQ(out.len(), 2u);
  EXPECT_EQ(out.dtype(), list_of(DataType::int32()));
  EXPECT_FALSE(out.can_fast_explode());

  // Finishing again gives an empty List(Null) column named "".
  ListColumn again = b.finish();
  EXPECT_EQ(again.name(), "");
  EXPECT_EQ(again.len(), 0u);
  EXPECT_EQ(again.dtype(), list_of(DataType()));
}

// An empty Series does not settle the type, although it carries Int64 itself. With only that and a
// null list pushed, the builder ends as List(Null) with two rows, one of them null.
TEST(AnonymousListBuilderTest, WithoutInnerTypeOnlyNullsAndEmptiesGiveListOfNull) {
  AnonymousListBuilder b("l", 2, std::nullopt);
  ASSERT_OK(b.push_series(i64_series({})));
  b.push_null_list();
  ListColumn out = b.finish();
  EXPECT_EQ(out.dtype(), list_of(DataType()));
  EXPECT_EQ(out.len(), 2u);
  EXPECT_EQ(out.null_count(), 1u);
  EXPECT_FALSE(out.can_fast_explode());

  // Undeclared, the first non-empty Series sets the type the later ones must have.
  AnonymousListBuilder open("l", 2, std::nullopt);
  ASSERT_OK(open.push_series(i64_series({1})));
  EXPECT_ENGINE_ERROR(ComputeError, "dtypes don't match, got i32, expected: i64",
                      open.push_series(test::make_series<Int32Type>("x", {2})));
  EXPECT_EQ(open.finish().dtype(), list_of(DataType::int64()));

  // A declared type survives when no value arrives: the child array has length 0 and the column is
  // still List(Int64).
  AnonymousListBuilder typed("l", 1, DataType::int64());
  ASSERT_OK(typed.push_series(i64_series({})));
  ListColumn empty_values = typed.finish();
  EXPECT_EQ(empty_values.dtype(), list_of(DataType::int64()));
  EXPECT_EQ(empty_values.chunk(0).values().len(), 0u);
}

// A one-chunk List column over `values` with the given offsets (no null list).
ListColumn over_offsets(arrow::ArrayRef values, std::vector<int64_t> offsets, DataType inner) {
  // The offsets must not decrease and must stay within the values, because the checked
  // constructors below are unwrapped with value(). They need not start at 0 or cover every value,
  // and the explode cases make use of that.
  arrow::Vec<int64_t> v;
  for (int64_t o : offsets) v.push_back(o);
  auto buf = arrow::OffsetsBuffer<int64_t>::try_from_buffer(arrow::Buffer<int64_t>::from_vec(std::move(v))).value();
  // Read before the values are moved into the array, since the pointer is empty afterwards.
  arrow::ArrowDataType child = values->dtype();
  auto array = arrow::LargeListArray::try_new(arrow::large_list_dtype_of(child), std::move(buf), std::move(values),
                                              std::nullopt)
                   .value();
  ChunkVec chunks;
  chunks.push_back(std::make_unique<arrow::LargeListArray>(std::move(array)));
  // The logical inner type is given separately from the child array's own type, so Int32 children
  // can be labelled as dates.
  return ListColumn::from_name_chunks_dtype("l", std::move(chunks), list_of(std::move(inner)));
}

// Offsets 0, 2, 2, 2, 5 over 1, 2, 3, null, 5 give 1, 2, then one null for each of the two empty
// lists, then 3, null, 5: seven rows from five values. Values outside the offsets are left out, so
// 1, 1, 3 gives null, 2, 3 without the leading 1.
TEST(ListExplodeTest, EmptyListsGiveOneNullRow) {
  struct Case {
    const char* name;
    std::vector<int64_t> offsets;
    std::vector<std::optional<int64_t>> want;
  };
  const std::vector<Case> cases = {
      {"empties inside", {0, 2, 2, 2, 5}, {1, 2, std::nullopt, std::nullopt, 3, std::nullopt, 5}},
      {"leading empty", {0, 0, 3}, {std::nullopt, 1, 2, 3}},
      {"offsets not from 0", {1, 1, 3}, {std::nullopt, 2, 3}},
      {"every list empty", {0, 0, 0}, {std::nullopt, std::nullopt}},
      {"no rows", {0}, {}},
      {"child nulls kept", {3, 5}, {std::nullopt, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ListColumn col = over_offsets(i64s({1, 2, 3, std::nullopt, 5}), c.offsets, DataType::int64());
    auto [values, offsets] = chunked_explode(col);
    EXPECT_EQ(values.name(), "l");
    EXPECT_EQ(values.dtype(), DataType::int64());
    EXPECT_EQ(test::values_of<Int64Type>(values), c.want);
    // The returned offsets are those of the lists as they stood. They do not count the inserted
    // nulls, so they cannot be used directly as positions in the exploded values.
    EXPECT_EQ(std::vector<int64_t>(offsets.span().begin(), offsets.span().end()), c.offsets);
  }
}

TEST(ListExplodeTest, FloatsBooleansNullsAndLogicalTypes) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  ListColumn floats = over_offsets(
      std::make_unique<arrow::PrimitiveArray<double>>(arrow::PrimitiveArray<double>::from_slice(
          std::vector<double>{-0.0, nan})),
      {0, 1, 1, 2}, DataType::float64());
  auto f = test::values_of<Float64Type>(chunked_explode(floats).first);
  ASSERT_EQ(f.size(), 3u);
  // Sign and NaN are tested by predicate because == treats -0.0 as equal to 0.0 and NaN as unequal
  // to itself. The inserted null must sit between them without changing either.
  EXPECT_TRUE(std::signbit(*f[0]));
  EXPECT_FALSE(f[1].has_value());
  EXPECT_TRUE(std::isnan(*f[2]));

  // The null for the leading empty list comes first, followed by the child's own null in its place
  // between true and false.
  ListColumn bools = over_offsets(
      std::make_unique<arrow::BooleanArray>(arrow::BooleanArray::from_options(
          std::vector<std::optional<bool>>{true, std::nullopt, false})),
      {0, 0, 3}, DataType::boolean());
  EXPECT_EQ(test::values_of<BooleanType>(chunked_explode(bools).first),
            (std::vector<std::optional<bool>>{std::nullopt, true, std::nullopt, false}));

  // Three child values plus one row for the empty second list make four, and the type stays Null.
  ListColumn nulls = over_offsets(std::make_unique<arrow::NullArray>(arrow::NullArray::of_len(3)), {0, 3, 3},
                                  DataType());
  Series n = chunked_explode(nulls).first;
  EXPECT_EQ(n.dtype(), DataType());
  EXPECT_EQ(n.len(), 4u);

  // The children are stored as Int32, and the exploded Series has to come back as Date rather than
  // as the stored type. Here no list is empty, so the length equals the child length.
  ListColumn dates = over_offsets(
      std::make_unique<arrow::PrimitiveArray<int32_t>>(arrow::PrimitiveArray<int32_t>::from_slice(
          std::vector<int32_t>{10, 20})),
      {0, 2}, DataType::date());
  Series d = chunked_explode(dates).first;
  EXPECT_EQ(d.dtype(), DataType::date());
  EXPECT_EQ(d.len(), 2u);
}

// The second argument is the number of indices wanted. Lists of 2, 0 and 3 values take 2, 1 and 3
// places, since an empty list still explodes to one row. Asking for 3 stops early, and asking for
// 8 fills the two extra places with 3, the number of lists. Without any offsets the result is
// empty whatever length is asked for.
TEST(ListExplodeTest, RowIndicesFollowTheExplodedRows) {
  const std::vector<int64_t> offsets = {0, 2, 2, 5};
  EXPECT_EQ(offsets_to_row_indices(offsets, 6), (std::vector<uint32_t>{0, 0, 1, 2, 2, 2}));
  EXPECT_EQ(offsets_to_row_indices(offsets, 3), (std::vector<uint32_t>{0, 0, 1}));
  EXPECT_EQ(offsets_to_row_indices(offsets, 8), (std::vector<uint32_t>{0, 0, 1, 2, 2, 2, 3, 3}));
  EXPECT_TRUE(offsets_to_row_indices({}, 4).empty());
}

// The first chunk ends at offset 5, and the appended row [1, 2] has two values, so its end becomes
// 5 + 2 = 7 in the joined offsets.
TEST(ListExplodeTest, ListOffsetsRechunkSeveralChunks) {
  ListColumn a = fixture();
  ASSERT_OK(a.append(fixture().slice(0, 1)));
  auto offsets = list_offsets(a);
  EXPECT_EQ(std::vector<int64_t>(offsets.span().begin(), offsets.span().end()),
            (std::vector<int64_t>{0, 2, 2, 2, 5, 7}));
}

ListColumn lists(const char* name, std::vector<Row> rows) {
  std::vector<std::optional<arrow::ArrayRef>> arrays;
  for (auto& r : rows) {
    if (r) {
      arrays.emplace_back(i64s(*r));
    } else {
      arrays.emplace_back(std::nullopt);
    }
  }
  ListColumn c = ListColumn::from_options(name, arrays);
  // Sets the inner type outright, because a column made only of null rows has no array to take it
  // from. The comparisons rely on both sides being List(Int64).
  c.set_dtype(list_of(DataType::int64()));
  return c;
}

std::vector<std::optional<bool>> bools_of(const BooleanColumn& c) { return c.to_options(); }

// A one-row operand is compared with every row of the other side. The left rows are a match, a
// null and a mismatch, so each operator shows its three outcomes: the plain ones answer null for
// the null row, the null-aware ones answer false or true.
TEST(ListEqualityTest, AgainstOneListValue) {
  using B = std::vector<std::optional<bool>>;
  const ListColumn left = lists("a", {row({1, 2}), std::nullopt, row({3})});
  // The value sits after an empty chunk, in a chunk whose offsets do not start at 0.
  ListColumn one = lists("b", {row({9}), row({1, 2})}).slice(1, 1);
  ListColumn padded = one;
  // Clearing the column leaves an empty chunk of the same type, which goes in front so that the
  // single value is no longer in chunk 0.
  padded.chunks_mut().insert(padded.chunks_mut().begin(), one.clear().chunks()[0]->boxed_clone());
  // The chunk list was edited directly, so the column's length has to be brought up to date by
  // hand.
  padded.recompute_length();
  ASSERT_EQ(padded.n_chunks(), 2u);
  struct Case {
    CompareOp op;
    B want;
  };
  const std::vector<Case> cases = {
      {CompareOp::Equal, {true, std::nullopt, false}},
      {CompareOp::NotEqual, {false, std::nullopt, true}},
      {CompareOp::NullAwareEqual, {true, false, false}},
      {CompareOp::NullAwareNotEqual, {false, true, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.op));
    for (const ListColumn* value : {&one, &padded}) {
      BooleanColumn r = compare_list_columns(left, *value, c.op);
      EXPECT_EQ(r.name(), "a");
      EXPECT_EQ(bools_of(r), c.want);
      // The one-row operand on the left gives the same rows, named after the other side.
      BooleanColumn flipped = compare_list_columns(*value, left, c.op);
      EXPECT_EQ(flipped.name(), "a");
      EXPECT_EQ(bools_of(flipped), c.want);
    }
  }

  // Against a null value, plain equality is null for all three rows and the result has no name.
  // The null-aware forms become a null test: only the middle row equals it.
  const ListColumn null_value = lists("n", {std::nullopt});
  BooleanColumn eq = compare_list_columns(left, null_value, CompareOp::Equal);
  EXPECT_EQ(eq.name(), "");
  EXPECT_EQ(bools_of(eq), B(3, std::nullopt));
  EXPECT_EQ(bools_of(compare_list_columns(left, null_value, CompareOp::NullAwareEqual)), (B{false, true, false}));
  EXPECT_EQ(bools_of(compare_list_columns(left, null_value, CompareOp::NullAwareNotEqual)), (B{true, false, true}));
}

// Both sides have four rows, but the right one is split into 1 and 3, and the result follows that
// split with two chunks. Two empty lists are equal. Where both rows are null, plain equality gives
// null and null-aware equality gives true.
TEST(ListEqualityTest, RowByRowOverDifferentChunkings) {
  using B = std::vector<std::optional<bool>>;
  const ListColumn left = lists("a", {row({1, 2}), std::nullopt, row({}), std::nullopt});
  ListColumn right = lists("b", {row({1, 2})});
  ASSERT_OK(right.append(lists("b", {row({1}), row({}), std::nullopt})));
  BooleanColumn eq = compare_list_columns(left, right, CompareOp::Equal);
  EXPECT_EQ(eq.name(), "");
  EXPECT_EQ(eq.n_chunks(), 2u);
  EXPECT_EQ(bools_of(eq), (B{true, std::nullopt, true, std::nullopt}));
  EXPECT_EQ(bools_of(compare_list_columns(left, right, CompareOp::NullAwareEqual)), (B{true, false, true, true}));
  EXPECT_EQ(bools_of(compare_list_columns(left, right, CompareOp::NullAwareNotEqual)),
            (B{false, true, false, false}));
}

TEST(ListHelpersTest, InnerValuesRowsAndInnerType) {
  ListColumn c = fixture();
  // Every child value, also those a slice no longer reaches.
  EXPECT_EQ(test::values_of<Int64Type>(list_get_inner(c.slice(3, 1))),
            (std::vector<std::optional<int64_t>>{1, 2, std::nullopt, 4, 5}));
  EXPECT_EQ(list_get_inner(c).name(), "a");

  // The function receives all inner values as one Series, not row by row. Reversing 1, 2, null, 4,
  // 5 gives 5, 4, null, 2, 1, and the old offsets 0, 2, 2, 2, 5 cut that into [5, 4], null, [] and
  // [null, 2, 1].
  ASSERT_OK_AND_ASSIGN(ListColumn reversed,
                       list_apply_to_inner(c, [](const Series& s) -> Result<Series> { return s.reverse(); }));
  EXPECT_EQ(rows_of(reversed), (std::vector<Row>{row({5, 4}), std::nullopt, row({}), row({std::nullopt, 2, 1})}));
  // The function must keep the number of values, because the offsets are reused. Returning one
  // value for five is reported as an error.
  EXPECT_ENGINE_ERROR(ComputeError, "it removed elements instead",
                      list_apply_to_inner(c, [](const Series& s) -> Result<Series> { return s.slice(0, 1); }));

  EXPECT_FALSE(list_row_series(c, 1).has_value());
  std::optional<Series> r = list_row_series(c, 3);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(test::values_of<Int64Type>(*r), (std::vector<std::optional<int64_t>>{std::nullopt, 4, 5}));

  // The unchecked setter works on a copy and changes the label alone, so Date is accepted here
  // over Int64 values.
  ListColumn dates = c;
  chunked_set_list_inner_dtype(dates, DataType::date());
  EXPECT_EQ(list_inner_dtype(dates), DataType::date());
  // The checked form compares the stored types. Date is held as Int32 and panics over Int64
  // children, while Datetime is held as Int64 and passes, after which rows read from the column
  // carry the new type.
  EXPECT_PANIC("assertion `left == right` failed", chunked_set_list_inner_dtype_checked(c, DataType::date()));
  chunked_set_list_inner_dtype_checked(c, DataType::datetime(TimeUnit::Microseconds, std::nullopt));
  EXPECT_EQ(list_row_series(c, 0)->dtype(), DataType::datetime(TimeUnit::Microseconds, std::nullopt));
}

}  // namespace
}  // namespace vexil
