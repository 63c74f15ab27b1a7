/// The List Series: forwarded row operations, refusals, casts, values, implode and the per-group list.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

#include "vexil-core/chunked_array/list/list.h"
#include "vexil-core/frame/group_by/group_index.h"
#include "vexil-core/hashing/vector_hasher.h"
#include "vexil-core/series/downcast.h"
#include "vexil-core/series/ops/cast.h"
#include "vexil-core/series/ops/reshape.h"
#include "vexil-core/tests/series_test_util.h"
#include "vexil-testing/testing.h"

namespace vexil {
namespace {

using Row = std::optional<std::vector<std::optional<int64_t>>>;
using test::make_series;

// Exercises List columns from construction through row operations, casts, refusals and group-by
// lists. Most tests build a column from optional rows, run one operation and turn the result back
// into the same row form, so plain vectors can be compared. In that form an absent row is a null
// list, while a present but empty row is an empty list. The read-back helper handles Int64 inner
// values, so results with another inner type are cast back or inspected by hand. The group tests
// feed hand-built group indexes, as row lists or as slices, into `group_list`.
Series i64(std::vector<std::optional<int64_t>> v, std::string_view name = "") {
  return make_series<Int64Type>(name, std::move(v));
}

// A List(Int64) Series from rows; an absent row is a null list.
Series lists(std::vector<Row> rows, std::string_view name = "a") {
  std::vector<AnyValue> values;
  // Keeps one handle for each present row until the build below is done; null rows add no entry,
  // so this can be shorter than `values`.
  std::vector<Series> keep;
  for (auto& r : rows) {
    if (!r) {
      values.push_back(AnyValue::null());
      continue;
    }
    keep.push_back(i64(*r));
    values.push_back(AnyValue(av::List{keep.back().shared_impl()}));
  }
  // The type is passed explicitly because the values alone could not give it: rows that are all
  // null or empty carry no Int64 value.
  auto s = series_from_any_values_and_dtype(NameStr(name), values, list_of(DataType::int64()), true);
  if (!s) ADD_FAILURE() << s.error().display();
  return std::move(*s);
}

// Reads a List(Int64) Series row by row through its values.
std::vector<Row> rows_of(const Series& s) {
  std::vector<Row> out;
  for (size_t i = 0; i < s.len(); ++i) {
    auto v = s.impl().get_value(i);
    if (!v) {
      // A fatal ASSERT macro cannot be used in a function that returns a value, so the failure is
      // recorded and the rows read so far are returned.
      ADD_FAILURE() << v.error().display();
      return out;
    }
    // A null row holds no `av::List`, so the lookup gives nullptr and the row becomes nullopt. An
    // empty list does hold one and becomes an engaged, empty vector, which keeps the two cases
    // apart.
    const auto* l = v->get_if<av::List>();
    if (l == nullptr) {
      out.emplace_back(std::nullopt);
      continue;
    }
    Series row(l->series);
    out.emplace_back(test::values_of<Int64Type>(row));
  }
  return out;
}

// Makes `r({})` an engaged row with no elements. A bare `{}` would be a disengaged optional, which
// stands for a null list here.
Row r(std::vector<std::optional<int64_t>> v) { return Row(std::move(v)); }

// A List(String) Series of one list per entry.
Series text_lists(std::vector<std::vector<std::optional<std::string_view>>> rows) {
  std::vector<AnyValue> values;
  std::vector<Series> keep;
  for (auto& row : rows) {
    keep.push_back(make_series<StringType>("", row));
    values.push_back(AnyValue(av::List{keep.back().shared_impl()}));
  }
  auto s = series_from_any_values_and_dtype("t", values, list_of(DataType::string()), true);
  if (!s) ADD_FAILURE() << s.error().display();
  return std::move(*s);
}

// Covers the row kinds that differ in handling: a plain list, a null list, an empty list, a list
// with a null inside, and a one-value list. Tests refer to these by position, so reordering them
// changes expected values throughout.
const std::vector<Row> kRows = {r({1, 2}), std::nullopt, r({}), r({std::nullopt, 4, 5}), r({6})};

TEST(ListSeriesTest, RowOperationsFollowTheRows) {
  Series s = lists(kRows);
  EXPECT_EQ(s.dtype(), list_of(DataType::int64()));
  EXPECT_EQ(s.null_count(), 1u);
  EXPECT_EQ(rows_of(s), kRows);
  // A negative offset counts from the end: 5 - 3 = 2, so rows 2 and 3 are taken.
  EXPECT_EQ(rows_of(s.slice(-3, 2)), (std::vector<Row>{kRows[2], kRows[3]}));
  auto [head, tail] = s.impl().split_at_offset(2);
  EXPECT_EQ(rows_of(head), (std::vector<Row>{kRows[0], kRows[1]}));
  EXPECT_EQ(rows_of(tail).size(), 3u);

  // A null mask entry counts as false, so row 3 is dropped just like row 1.
  BooleanColumn mask = BooleanColumn::from_options("m", std::vector<std::optional<bool>>{true, false, true, std::nullopt, true});
  ASSERT_OK_AND_ASSIGN(Series kept, s.impl().filter(mask));
  EXPECT_EQ(rows_of(kept), (std::vector<Row>{kRows[0], kRows[2], kRows[4]}));

  // A null index yields a null row, and a repeated index repeats the row.
  IdxColumn idx = IdxColumn::from_options("i", std::vector<std::optional<uint32_t>>{4, std::nullopt, 0, 0});
  ASSERT_OK_AND_ASSIGN(Series got, s.impl().gather_by_column(idx));
  EXPECT_EQ(rows_of(got), (std::vector<Row>{kRows[4], std::nullopt, kRows[0], kRows[0]}));
  // Index 5 is one past the last of the five rows. The column and slice forms word the error
  // differently, hence the two checks.
  EXPECT_ENGINE_ERROR(OutOfBounds, "out of bounds",
                      s.impl().gather_by_column(IdxColumn::from_slice("i", std::vector<uint32_t>{5})));
  EXPECT_ENGINE_ERROR(OutOfBounds, "indices are out of bounds",
                      s.impl().gather_by_slice(std::vector<uint32_t>{0, 9}));

  EXPECT_EQ(rows_of(s.impl().shift(2)), (std::vector<Row>{std::nullopt, std::nullopt, kRows[0], kRows[1], kRows[2]}));
  // Row 4 moves to the front and the four vacated places at the end become null.
  EXPECT_EQ(rows_of(s.impl().shift(-4)), (std::vector<Row>{kRows[4], std::nullopt, std::nullopt, std::nullopt, std::nullopt}));
  EXPECT_EQ(rows_of(s.impl().reverse()), (std::vector<Row>{kRows[4], kRows[3], kRows[2], kRows[1], kRows[0]}));
  // Only the null list goes. The empty list and the list with a null element are both valid rows
  // and stay.
  EXPECT_EQ(rows_of(s.impl().drop_nulls()), (std::vector<Row>{kRows[0], kRows[2], kRows[3], kRows[4]}));

  Series rep = s.impl().repeat_value_at(3, 3);
  EXPECT_EQ(rows_of(rep), (std::vector<Row>{kRows[3], kRows[3], kRows[3]}));
  // Row 3 has three elements, so no repeated list is empty and the flag may be set. Repeating the
  // empty row 2 below must leave it off.
  EXPECT_TRUE(downcast_series<ListType>(rep).can_fast_explode());
  EXPECT_EQ(rows_of(s.impl().repeat_value_at(1, 2)), (std::vector<Row>{std::nullopt, std::nullopt}));
  EXPECT_FALSE(downcast_series<ListType>(s.impl().repeat_value_at(2, 2)).can_fast_explode());
}

TEST(ListSeriesTest, AppendAndExtendCompareTheWholeType) {
  Series s = lists(kRows);
  Series joined = s;
  // Append adds the other column's chunk instead of merging it, giving 2 chunks and 5 + 2 = 7
  // rows. `make_mut` must detach `joined` first, or `s` would grow as well.
  ASSERT_OK(joined.make_mut().append(s.slice(0, 2)));
  EXPECT_EQ(joined.n_chunks(), 2u);
  EXPECT_EQ(rows_of(joined).size(), 7u);
  EXPECT_EQ(rows_of(s).size(), 5u) << "the appended-to handle is a copy";

  // Both sides are lists and differ only in the inner type, so comparing the outer kind alone
  // would wrongly accept them.
  ASSERT_OK_AND_ASSIGN(Series i32s, series_cast(s, list_of(DataType::int32()), CastMode::Strict));
  EXPECT_ENGINE_ERROR(SchemaMismatch, "cannot append series, data types don't match", joined.make_mut().append(i32s));
  EXPECT_ENGINE_ERROR(SchemaMismatch, "cannot extend series, data types don't match", joined.make_mut().extend(i32s));

  // Extending drops the order claims and keeps the fast-explode bit.
  Series flagged = lists({r({1}), r({2})});
  // The flags are set by hand so that their clearing can be observed. The rows 1, 2, 3 happen to
  // stay ordered, yet the sort bits must still go.
  flagged.set_flags(kFlagSortedAsc | kFlagFastExplode);
  ASSERT_OK(flagged.make_mut().extend(lists({r({3})})));
  EXPECT_EQ(flagged.flags() & (kFlagSortedAsc | kFlagSortedDsc), 0u);
  EXPECT_EQ(rows_of(flagged), (std::vector<Row>{r({1}), r({2}), r({3})}));
}

TEST(ListSeriesTest, RefusalsNameTheListType) {
  Series s = lists(kRows);
  const std::string t = "list[i64]";
  std::vector<uint64_t> hashes;
  EXPECT_ENGINE_ERROR(InvalidOperation, "`vec_hash` operation not supported for dtype `" + t + "`",
                      s.impl().vec_hash(HashSeeds{}, hashes));
  EXPECT_ENGINE_ERROR(InvalidOperation, "`sum` operation not supported for dtype `" + t + "`\n\nHint: you may mean to call `concat_list`",
                      s.impl().sum());
  EXPECT_ENGINE_ERROR(InvalidOperation, "`max` operation not supported for dtype `" + t + "`", s.impl().max());
  EXPECT_ENGINE_ERROR(InvalidOperation, "`as_single_ptr` operation not supported", s.make_mut().as_single_ptr());
  EXPECT_ENGINE_ERROR(InvalidOperation, "cannot cast List type (inner: 'Int64', to: 'String')",
                      series_cast(s, DataType::string(), CastMode::Strict));
  // NonStrict makes no difference here: the refusal depends on the inner type, not on whether
  // single values convert.
  EXPECT_ENGINE_ERROR(InvalidOperation, "cannot cast List inner type: 'Int64' to Categorical",
                      series_cast(s, list_of(DataType::categorical()), CastMode::NonStrict));
  // These three operations panic instead of returning an error, so they need a different macro;
  // the cast to void discards the unused result.
  EXPECT_PANIC("activate 'list_arithmetic, ' feature", (void)s.impl().add_to(s));
  EXPECT_PANIC("not implemented", (void)s.impl().equal_element(0, 0, s));
  EXPECT_PANIC("`_sum_as_f64` operation not supported", (void)s.impl().sum_as_f64());

  Series texts = text_lists({{"x"}, {"y", std::nullopt}});
  EXPECT_ENGINE_ERROR(InvalidOperation, "`unique` operation not supported for dtype `list[str]`", texts.impl().unique());
  EXPECT_ENGINE_ERROR(InvalidOperation, "`arg_unique` operation not supported for dtype `list[str]`",
                      texts.impl().arg_unique());
  // A single row gets a distinct count of 1 even though `unique` refuses this inner type.
  ASSERT_OK_AND_ASSIGN(size_t one, texts.slice(0, 1).impl().n_unique());
  EXPECT_EQ(one, 1u);
}

TEST(ListSeriesTest, CastsTheInnerValues) {
  // The slice leaves out row 0 with its two values and begins at the null list, so the casts run
  // on a column that does not start at its first row.
  Series s = lists(kRows).slice(1, 4);
  ASSERT_OK_AND_ASSIGN(Series same, series_cast(s, list_of(DataType::int64()), CastMode::Strict));
  // Either outcome passes: the same chunk shared, or another chunk with equal rows.
  EXPECT_TRUE(same.chunks()[0].get() == s.chunks()[0].get() || rows_of(same) == rows_of(s));

  ASSERT_OK_AND_ASSIGN(Series floats, series_cast(s, list_of(DataType::float64()), CastMode::Strict));
  EXPECT_EQ(floats.dtype(), list_of(DataType::float64()));
  ASSERT_OK_AND_ASSIGN(Series back, series_cast(floats, list_of(DataType::int64()), CastMode::Strict));
  EXPECT_EQ(rows_of(back), rows_of(s));

  // A logical inner type survives the cast and the row reads.
  ASSERT_OK_AND_ASSIGN(Series days, series_cast(s, list_of(DataType::date()), CastMode::Strict));
  EXPECT_EQ(days.dtype(), list_of(DataType::date()));
  // Row 2 of the slice is row 3 of `kRows`, which is not null, so the `av::List` lookup below
  // finds a value.
  ASSERT_OK_AND_ASSIGN(AnyValue row, days.impl().get_value(2));
  EXPECT_EQ(Series(row.get_if<av::List>()->series).dtype(), DataType::date());

  // Texts cast to categories; overflowing values fail a strict inner cast.
  ASSERT_OK_AND_ASSIGN(Series cats, series_cast(text_lists({{"x", "y"}, {}, {"x"}}), list_of(DataType::categorical()),
                                                CastMode::Strict));
  EXPECT_TRUE(cats.dtype().inner().is(DTag::Categorical));
  EXPECT_EQ(cats.len(), 3u);
  // 300 lies outside the Int8 range of -128 to 127, while 1 fits. Strict fails the whole cast;
  // NonStrict turns just the 300 into null.
  Series big = lists({r({1, 300})});
  EXPECT_FALSE(series_cast(big, list_of(DataType::int8()), CastMode::Strict).has_value());
  ASSERT_OK_AND_ASSIGN(Series lenient, series_cast(big, list_of(DataType::int8()), CastMode::NonStrict));
  // Widened back to Int64 because `rows_of` reads that inner type; the null made by the narrowing
  // cast must survive.
  ASSERT_OK_AND_ASSIGN(Series wide, series_cast(lenient, list_of(DataType::int64()), CastMode::Strict));
  EXPECT_EQ(rows_of(wide), (std::vector<Row>{r({1, std::nullopt})}));
}

TEST(ListSeriesTest, ViewsImplodeAndOneValueLists) {
  Series s = lists(kRows);
  ASSERT_OK_AND_ASSIGN(const ListColumn* view, series_as_list(s));
  EXPECT_EQ(view->len(), 5u);
  EXPECT_NE(series_try_as_list(s), nullptr);
  Series text = make_series<StringType>("t", {"x"});
  EXPECT_EQ(series_try_as_list(text), nullptr);
  EXPECT_ENGINE_ERROR(SchemaMismatch, "invalid series dtype: expected `List`, got `str` for series with name `t`",
                      series_as_list(text));

  ListColumn one = series_implode(i64({1, std::nullopt, 3}, "v"));
  EXPECT_EQ(one.len(), 1u);
  EXPECT_EQ(one.name(), "v");
  EXPECT_TRUE(one.can_fast_explode());
  EXPECT_EQ(rows_of(wrap_column_as_series(one)), (std::vector<Row>{r({1, std::nullopt, 3})}));
  // Imploding zero rows still gives one row, an empty list, and not a column of length 0.
  EXPECT_EQ(rows_of(wrap_column_as_series(series_implode(i64({}).slice(0, 0)))), (std::vector<Row>{r({})}));

  // Each value gets a list of its own. The null value becomes a list holding one null, so the
  // outer column has no null rows.
  ListColumn each = series_as_list_rows(i64({7, std::nullopt}, "w"));
  EXPECT_EQ(rows_of(wrap_column_as_series(each)), (std::vector<Row>{r({7}), r({std::nullopt})}));
  EXPECT_EQ(each.null_count(), 0u);
}

TEST(ListSeriesTest, FullNullAndAnyValues) {
  Series nulls = series_full_null("n", 3, list_of(DataType::date()));
  EXPECT_EQ(nulls.dtype(), list_of(DataType::date()));
  EXPECT_EQ(nulls.null_count(), 3u);

  // Lenient construction casts lists of another inner type; strict refuses what is no list.
  Series f = make_series<Float64Type>("", {1.0, 2.5});
  // The first value is a list of the wrong inner type and the second is no list at all. Lenient
  // mode casts 2.5 to 2 and turns the bare 3 into a null row.
  std::vector<AnyValue> values = {AnyValue(av::List{f.shared_impl()}), AnyValue(int64_t(3))};
  ASSERT_OK_AND_ASSIGN(Series lenient,
                       series_from_any_values_and_dtype("x", values, list_of(DataType::int64()), false));
  EXPECT_EQ(rows_of(lenient), (std::vector<Row>{r({1, 2}), std::nullopt}));
  EXPECT_ENGINE_ERROR(SchemaMismatch, "unexpected value while building Series of type List(Int64)",
                      series_from_any_values_and_dtype("x", values, list_of(DataType::int64()), true));
}

// ---- The per-group list ------------------------------------------------------------------------------

GroupIndex row_lists(std::vector<std::vector<uint32_t>> groups) {
  GroupRowLists g;
  for (auto& rows : groups) {
    // An empty group has no first row, so 0 fills the slot and keeps `first_rows` the same length
    // as `row_lists`.
    g.first_rows.push_back(rows.empty() ? 0 : rows[0]);
    g.row_lists.push_back(UnitVec<uint32_t>::from_vec(rows));
  }
  return GroupIndex{std::move(g)};
}

// Each slice is a first row and a length, so `{2, 3}` covers rows 2, 3 and 4.
GroupIndex slices(std::vector<GroupSlice> s, bool overlapping = false) { return GroupIndex{GroupSlices{std::move(s), overlapping}}; }

TEST(GroupListTest, CopyAndGatherPaths) {
  Series v = i64({10, std::nullopt, 30, 40, 50}, "v");
  struct Case {
    GroupIndex groups;
    std::vector<Row> want;
    // Expected fast-explode flag: false where a group is empty, and true otherwise, including when
    // there are no groups.
    bool fast;
  };
  std::vector<Case> cases;
  cases.push_back({row_lists({{0, 2}, {1}, {3, 4}}), {r({10, 30}), r({std::nullopt}), r({40, 50})}, true});
  // The slice `{4, 0}` is a group without rows. It gives an empty list, not a null one, and turns
  // the flag off.
  cases.push_back({slices({{0, 3}, {2, 3}, {4, 0}}), {r({10, std::nullopt, 30}), r({30, 40, 50}), r({})}, false});
  cases.push_back({slices({}), {}, true});
  cases.push_back({slices({{0, 3}, {1, 3}}, true), {r({10, std::nullopt, 30}), r({std::nullopt, 30, 40})}, true});
  for (const Case& c : cases) {
    // Int64 takes the copy path; the same values as a List column's rows take the gather path.
    Series out = v.impl().group_list(c.groups);
    EXPECT_EQ(out.name(), "v");
    // A group is a valid list even when it holds just a null, as the group `{1}` does.
    EXPECT_EQ(out.null_count(), 0u);
    EXPECT_EQ(rows_of(out), c.want);
    EXPECT_EQ(downcast_series<ListType>(out).can_fast_explode(), c.fast);

    // Wrapping each value in its own list gives the gather path a nested input, so a group of 10
    // and 30 comes out as [[10], [30]].
    Series nested = wrap_column_as_series(series_as_list_rows(v)).impl().group_list(c.groups);
    EXPECT_EQ(nested.dtype(), list_of(list_of(DataType::int64())));
    EXPECT_EQ(nested.len(), c.want.size());
    EXPECT_EQ(downcast_series<ListType>(nested).can_fast_explode(), c.fast);
    for (size_t g = 0; g < c.want.size(); ++g) {
      ASSERT_OK_AND_ASSIGN(AnyValue row, nested.impl().get_value(g));
      Series inner(row.get_if<av::List>()->series);
      // Exploding removes one level, turning [[10], [30]] into 10, 30 for comparison with the same
      // expected row. For an empty group only the length is checked.
      ASSERT_OK_AND_ASSIGN(Series flat, series_explode(inner));
      if (c.want[g]->empty()) {
        EXPECT_EQ(inner.len(), 0u);
      } else {
        EXPECT_EQ(test::values_of<Int64Type>(flat), *c.want[g]);
      }
    }
  }
  // A column without nulls gives values without validity.
  Series dense = i64({1, 2, 3}).impl().group_list(slices({{0, 2}}));
  EXPECT_EQ(downcast_series<ListType>(dense).chunk(0).values().validity(), nullptr);
}

TEST(GroupListTest, LogicalNullAndRefusedTypes) {
  ASSERT_OK_AND_ASSIGN(Series days, series_cast(make_series<Int32Type>("d", {19000, 19001}), DataType::date(), CastMode::Strict));
  Series out = days.impl().group_list(slices({{0, 2}}));
  EXPECT_EQ(out.dtype(), list_of(DataType::date()));
  // The flag is off although the only group has two rows, unlike the plain Int64 cases above.
  EXPECT_FALSE(downcast_series<ListType>(out).can_fast_explode());

  Series n = series_new_null("z", 3);
  Series nl = n.impl().group_list(slices({{0, 3}, {3, 0}}));
  EXPECT_EQ(nl.dtype(), list_of(DataType::null()));
  // The groups have lengths 3 and 0, so the offsets run 0, 3, 3. A Null column has no values to
  // compare, which leaves the offsets to show the group sizes.
  EXPECT_EQ(downcast_series<ListType>(nl).chunk(0).offsets().span()[2], 3);

  Series flags = make_series<BooleanType>("b", {true, std::nullopt, false});
  // The list follows the order of the group's rows, 2 then 0, so the result is false, true and not
  // the column's order.
  Series bl = flags.impl().group_list(row_lists({{2, 0}}));
  ASSERT_OK_AND_ASSIGN(AnyValue row, bl.impl().get_value(0));
  EXPECT_EQ(test::values_of<BooleanType>(Series(row.get_if<av::List>()->series)),
            (std::vector<std::optional<bool>>{false, true}));

  Series bytes = wrap_column_as_series(BinaryOffsetColumn::full_null("o", 2));
  EXPECT_PANIC("`group_list` operation not supported for dtype", (void)bytes.impl().group_list(slices({{0, 2}})));
}

}  // namespace
}  // namespace vexil
