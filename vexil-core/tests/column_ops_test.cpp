/// Tests of Column: the three forms, their caches and the operations that answer from compact data.
#include "vexil-core/frame/column/column_ops.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <memory>

#include "vexil-core/frame/column/column.h"
#include "vexil-core/frame/column/column_binary.h"
#include "vexil-core/series/comparison.h"
#include "vexil-core/tests/frame_test_util.h"
#include "vexil-testing/testing.h"

namespace vexil {
namespace {

using test::int_values;
using test::ints;
using test::mask;

std::optional<int64_t> as_int(const AnyValue& v) {
  // Nulls are separated out first, so a test can compare a null and a number through one optional
  // type.
  if (v.is_null()) return std::nullopt;
  return any_value_extract<int64_t>(v);
}

Column scalar_int(std::string_view name, std::optional<int64_t> v, size_t length) {
  // The column is typed Int64 even when its value is null, so null columns still have a type for
  // casts, arithmetic and reductions to work with.
  AnyValue value = v ? AnyValue(*v) : AnyValue::null();
  return Column(ScalarColumn(NameStr(name), Scalar(DataType::int64(), std::move(value)), length));
}

// Value i fills the rows from the previous end up to, but not including, ends[i]. So values {1, 3}
// with ends {2, 3} stand for the rows 1, 1, 3. The last end is the row count, and equal
// neighbouring ends make an empty partition. The values Series is unnamed; the column itself
// carries the name.
PartitionedColumn partitioned(std::vector<std::optional<int64_t>> values, std::vector<uint32_t> ends) {
  return PartitionedColumn(NameStr("p"), ints("", std::move(values)),
                           std::make_shared<const std::vector<uint32_t>>(std::move(ends)));
}

TEST(ColumnTest, CastsKeepTheColumnForm) {
  // A Scalar column casts its one value: a lost value fails strictly and is null otherwise.
  const Column sc = scalar_int("s", 300, 4);
  // The message counts 1 out of 1 although the column has 4 rows, because the single stored value
  // is what gets cast. 300 is above the int8 maximum of 127.
  EXPECT_ENGINE_ERROR(InvalidOperation, "conversion from `i64` to `i8` failed in column 's' for 1 out of 1 values",
                      column_cast_with_options(sc, DataType::int8(), CastMode::Strict));
  // The plain cast is lenient: the one failed value becomes null and, being repeated, counts as
  // four nulls.
  ASSERT_OK_AND_ASSIGN(Column lenient, column_cast(sc, DataType::int8()));
  ASSERT_TRUE(lenient.is_scalar());
  EXPECT_EQ(lenient.dtype(), DataType::int8());
  EXPECT_EQ(lenient.len(), 4u);
  EXPECT_EQ(lenient.null_count(), 4u);
  // Overflowing keeps the low eight bits: 300 - 256 = 44.
  ASSERT_OK_AND_ASSIGN(Column wrapped, column_cast_with_options(sc, DataType::int8(), CastMode::Overflowing));
  EXPECT_EQ(as_int(wrapped.as_scalar()->scalar().value), 44);
  // A Partitioned column casts its values and keeps its ends.
  ASSERT_OK_AND_ASSIGN(Column p, column_cast(Column(partitioned({1, 2}, {2, 5})), DataType::float64()));
  ASSERT_TRUE(p.is_partitioned());
  EXPECT_EQ(p.dtype(), DataType::float64());
  EXPECT_EQ(p.len(), 5u);
}

// A single row already holds all that a Scalar column needs. The source Series goes straight into
// the cache, as the same object, so materialising later costs nothing. Zero rows or several rows
// stay in Series form.
TEST(ColumnTest, FromSeriesMakesOneRowAScalarWithFilledCache) {
  Series one = ints("x", {7});
  Column c = column_from_series(one);
  ASSERT_TRUE(c.is_scalar());
  const ScalarColumn& sc = *c.as_scalar();
  ASSERT_NE(sc.materialized_if_present(), nullptr);
  EXPECT_TRUE(sc.materialized_if_present()->same_object(one));
  EXPECT_EQ(as_int(sc.scalar().value), 7);
  EXPECT_EQ(c.name(), "x");
  EXPECT_TRUE(column_from_series(ints("x", {})).is_series());
  EXPECT_TRUE(column_from_series(ints("x", {1, 2})).is_series());
}

TEST(ColumnTest, OneRowTemporalScalarsResizeSliceAndMaterialise) {
  const NameStr utc("UTC");
  // The unit and the zone live in the data type as well as in the value, so a resize or slice that
  // rebuilt the column from the raw number alone would lose them. The zoned case uses the owning
  // value, which shares ownership of the zone name.
  const std::vector<std::pair<DataType, AnyValue>> cases = {
      {DataType::date(), AnyValue(av::Date{19727})},
      {DataType::datetime(TimeUnit::Microseconds), AnyValue(av::Datetime{1704448800000000, TimeUnit::Microseconds, std::nullopt})},
      {DataType::datetime(TimeUnit::Milliseconds, utc),
       AnyValue(av::DatetimeOwned{1, TimeUnit::Milliseconds, std::make_shared<const NameStr>(utc)})},
      {DataType::duration(TimeUnit::Nanoseconds), AnyValue(av::Duration{5, TimeUnit::Nanoseconds})},
      {DataType::time(), AnyValue(av::Time{3600000000000})},
  };
  for (const auto& [dtype, value] : cases) {
    SCOPED_TRACE(dtype.debug());
    // From a Scalar alone, and from a one-row Series kept as the source of its rows.
    std::vector<AnyValue> values = {value};
    ASSERT_OK_AND_ASSIGN(Series unit, series_from_any_values_and_dtype("t", values, dtype, true));
    // The two sources take separate routes to the same three rows: one holds a bare value, the
    // other a one-row Series to repeat. Each check below must hold for both.
    for (const ScalarColumn& sc : {ScalarColumn(NameStr("t"), Scalar(dtype, value), 3),
                                   ScalarColumn::from_value_series(unit, 3)}) {
      const Series& full = sc.as_series();
      EXPECT_EQ(full.dtype(), dtype);
      EXPECT_EQ(full.len(), 3u);
      EXPECT_EQ(full.null_count(), 0u);
      // Comparing the last of the repeated rows with the one-row Series shows that the value
      // survived the repetition, not just the type and the length.
      EXPECT_TRUE(any_value_eq_missing(full.get_value_unchecked(2), unit.get_value_unchecked(0)));
      // Growing to 5 happens after the three-row Series was built, so the shorter cached Series
      // must not be handed out for the longer column.
      const ScalarColumn bigger = sc.resize(5);
      EXPECT_EQ(bigger.as_series().len(), 5u);
      EXPECT_EQ(sc.resize(1).single_value_series().dtype(), dtype);
      const Column sliced = column_slice(Column(sc), 1, 1);
      EXPECT_EQ(sliced.len(), 1u);
      EXPECT_EQ(sliced.dtype(), dtype);
      EXPECT_EQ(Column(sc.resize(2)).materialized_series().len(), 2u);
    }
  }
}

TEST(ColumnTest, PartitionedMaterialisesLocatesReversesAndExtends) {
  // The partition lengths are 2, 0 and 3. The 20 belongs to the empty partition, so it appears in
  // no row of the materialised Series.
  const PartitionedColumn p = partitioned({10, 20, 30}, {2, 2, 5});
  EXPECT_EQ(p.len(), 5u);
  EXPECT_EQ(int_values(p.as_series()), (std::vector<std::optional<int64_t>>{10, 10, 30, 30, 30}));
  EXPECT_EQ(p.as_series().name(), "p");
  const Column c(p);
  // A row belongs to the first partition whose end is greater than the row: row 1 is below the end
  // 2 and gives 10, while row 3 passes both ends of 2 and falls under 5, giving 30.
  ASSERT_OK_AND_ASSIGN(AnyValue v1, column_get(c, 1));
  ASSERT_OK_AND_ASSIGN(AnyValue v3, column_get(c, 3));
  EXPECT_EQ(as_int(v1), 10);
  EXPECT_EQ(as_int(v3), 30);
  EXPECT_ENGINE_ERROR(OutOfBounds, "index 5 is out of bounds for sequence of length 5", column_get(c, 5));

  // Reversing has to turn the lengths round, not the ends. Lengths 2, 0, 3 become 3, 0, 2, which
  // add up to the ends 3, 3, 5, and the values are reversed with them, including the one that no
  // row holds.
  const PartitionedColumn r = p.reverse();
  EXPECT_EQ(*r.ends(), (std::vector<uint32_t>{3, 3, 5}));
  EXPECT_EQ(int_values(r.values()), (std::vector<std::optional<int64_t>>{30, 20, 10}));

  const PartitionedColumn q = partitioned({1, 3}, {2, 3});
  // The constant equals the last value, so the last partition simply grows from end 3 to 3 + 4 = 7
  // and no value is added.
  ASSERT_OK_AND_ASSIGN(auto same, q.extend_constant(AnyValue(int64_t{3}), 4));
  EXPECT_EQ(*same.ends(), (std::vector<uint32_t>{2, 7}));
  EXPECT_EQ(int_values(same.values()), (std::vector<std::optional<int64_t>>{1, 3}));
  // A different constant needs a partition of its own: the old ends stay and a new end, 3 + 4 = 7,
  // is added along with the value 4.
  ASSERT_OK_AND_ASSIGN(auto other, q.extend_constant(AnyValue(int64_t{4}), 4));
  EXPECT_EQ(*other.ends(), (std::vector<uint32_t>{2, 3, 7}));
  EXPECT_EQ(int_values(other.values()), (std::vector<std::optional<int64_t>>{1, 3, 4}));

  // With no partitions there is no last end to read, so the length must be taken as 0, and
  // extending has to start a first partition instead of comparing with a last value.
  const PartitionedColumn empty = PartitionedColumn::new_empty(NameStr("e"), DataType::int64());
  EXPECT_EQ(empty.len(), 0u);
  EXPECT_EQ(empty.as_series().len(), 0u);
  ASSERT_OK_AND_ASSIGN(auto grown, empty.extend_constant(AnyValue(int64_t{1}), 4));
  EXPECT_EQ(*grown.ends(), (std::vector<uint32_t>{4}));
}

// Element access: bounds checked with the length of each form; a Scalar column's value comes in the
// column's type.
TEST(ColumnTest, ValueAccessOfEveryForm) {
  const Column series = Column(ints("s", {1, 2, 3}));
  EXPECT_ENGINE_ERROR(OutOfBounds, "index 3 is out of bounds for sequence of length 3", column_get(series, 3));
  const Column none(PartitionedColumn::new_empty(NameStr("e"), DataType::int64()));
  EXPECT_ENGINE_ERROR(OutOfBounds, "index 0 is out of bounds for sequence of length 0", column_get(none, 0));
  // The value is stored as an int32 inside an Int64 column. Reading it must convert, or else code
  // that switches on the value's tag would disagree with the column type.
  const Column widened(ScalarColumn(NameStr("w"), Scalar(DataType::int64(), AnyValue(int32_t{5})), 2));
  ASSERT_OK_AND_ASSIGN(AnyValue v, column_get(widened, 1));
  EXPECT_TRUE(any_value_eq_missing(v, AnyValue(int64_t{5})));
  EXPECT_EQ(dtype_of_value(v), DataType::int64());
}

// `>=` and `<=` over every pair of forms: a Scalar column meets a Series as one value and a
// Partitioned column as its full Series; two Scalar columns repeat their one answer.
TEST(ColumnTest, GreaterOrEqualAndLessOrEqualOverEveryForm) {
  using Bools = std::vector<std::optional<bool>>;
  struct Case {
    const char* name;
    Column left, right;
    bool gt_eq;
    Bools want;
  };
  // The partitioned operand expands to 1, 1, 3, so against the scalar 2 just its last row passes.
  // A null operand gives a null answer, not false. For two Scalar columns the one-row side takes
  // the other's length: 4 and 1 give four equal answers, while 0 and 1 give none.
  const Case cases[] = {
      {"series >= series", Column(ints("a", {1, 2, 3})), Column(ints("b", {2, 2, 2})), true, {false, true, true}},
      {"series <= scalar", Column(ints("a", {1, 2, std::nullopt})), scalar_int("b", 2, 3), false, {true, true, std::nullopt}},
      {"scalar >= series", scalar_int("a", 2, 3), Column(ints("b", {1, 2, 3})), true, {true, true, false}},
      {"partitioned >= scalar", Column(partitioned({1, 3}, {2, 3})), scalar_int("b", 2, 3), true, {false, false, true}},
      {"scalar <= partitioned", scalar_int("a", 2, 3), Column(partitioned({1, 3}, {2, 3})), false, {false, false, true}},
      {"scalar >= scalar", scalar_int("a", 3, 4), scalar_int("b", 2, 1), true, {true, true, true, true}},
      {"null scalar <= scalar", scalar_int("a", std::nullopt, 2), scalar_int("b", 2, 1), false, {std::nullopt, std::nullopt}},
      {"empty scalar", scalar_int("a", 3, 0), scalar_int("b", 2, 1), true, {}},
  };
  for (const Case& c : cases) {
    auto got = c.gt_eq ? column_gt_eq(c.left, c.right) : column_lt_eq(c.left, c.right);
    // The form of the operands decides the route, so a failure prints the case name and stops the
    // test before the missing result is read.
    ASSERT_TRUE(got.has_value()) << c.name << ": " << got.error().display();
    ASSERT_EQ(got->len(), c.want.size()) << c.name;
    for (size_t i = 0; i < c.want.size(); ++i) EXPECT_EQ(got->get(i), c.want[i]) << c.name << " row " << i;
  }
  // Neither side has a single row to broadcast, so lengths 2 and 3 come back as an error.
  EXPECT_FALSE(column_gt_eq(Column(ints("a", {1, 2})), Column(ints("b", {1, 2, 3}))).has_value());
}

TEST(ColumnTest, CompactReductionsIgnoreEmptyPartitions) {
  // The value of the empty middle partition is held by no row.
  auto values = wrap_column_as_series(StringColumn::from_slice(NameStr(""), std::vector<std::string_view>{"b", "a", "c"}));
  const Column c(PartitionedColumn(NameStr("s"), values, std::make_shared<const std::vector<uint32_t>>(
                                                             std::vector<uint32_t>{1, 1, 3})));
  // The ends {1, 1, 3} give the rows "b", "c", "c". Reducing over all the stored values would
  // return "a" as the minimum, so empty partitions have to be left out before reducing.
  ASSERT_OK_AND_ASSIGN(Scalar lo, column_min_reduce(c));
  ASSERT_OK_AND_ASSIGN(Scalar hi, column_max_reduce(c));
  EXPECT_EQ(value_as_str(lo.value), "b");
  EXPECT_EQ(value_as_str(hi.value), "c");

  auto flags = wrap_column_as_series(BooleanColumn::from_options(NameStr(""), std::vector<std::optional<bool>>{true, false, true}));
  // Here the partitions cover 2, 0 and 3 rows. The `false` sits in the empty one, and the two
  // `true` partitions hold the same value, so there is one distinct value and not two.
  const Column b(PartitionedColumn(NameStr("b"), flags, std::make_shared<const std::vector<uint32_t>>(
                                                            std::vector<uint32_t>{2, 2, 5})));
  ASSERT_OK_AND_ASSIGN(size_t distinct, column_n_unique(b));
  EXPECT_EQ(distinct, 1u);
}

TEST(ColumnTest, ScalarSpreadIsZeroOrNull) {
  struct Case {
    std::optional<int64_t> value;
    size_t length;
    uint8_t ddof;
    bool null_result;
  };
  // Equal values have no spread, so the result is 0 when the value is non-null and the row count
  // exceeds ddof. One row with ddof 1 leaves a divisor of 1 - 1 = 0 and gives null, while one row
  // with ddof 0 gives 0. Zero rows or a null value give null.
  const Case cases[] = {{4, 5, 1, false}, {4, 1, 1, true}, {4, 1, 0, false}, {std::nullopt, 5, 1, true}, {4, 0, 0, true}};
  for (const auto& k : cases) {
    SCOPED_TRACE(testing::Message() << "length " << k.length << " ddof " << int(k.ddof));
    const Column c = scalar_int("x", k.value, k.length);
    ASSERT_OK_AND_ASSIGN(Scalar sd, column_std_reduce(c, k.ddof));
    ASSERT_OK_AND_ASSIGN(Scalar var, column_var_reduce(c, k.ddof));
    // The result type is Float64 for an integer column too, and it is the same whether the result
    // is a number or null.
    EXPECT_TRUE(sd.dtype.is(DTag::Float64));
    EXPECT_EQ(sd.is_null(), k.null_result);
    EXPECT_EQ(var.is_null(), k.null_result);
    if (!k.null_result) {
      EXPECT_EQ(any_value_extract<double>(sd.value), 0.0);
    }
    // The answer comes from the value and the length alone; building the full Series here would
    // throw away the gain of the compact form.
    EXPECT_FALSE(c.as_scalar()->materialized_if_present());
  }
}

TEST(ColumnTest, ScalarSliceFilterAndGatherWorkOnTheValue) {
  const Column c = scalar_int("x", 7, 5);
  struct Slice {
    int64_t offset;
    uint64_t length;
    size_t expect;
  };
  // A negative offset counts from the end and the range is then cut to the column. With 5 rows, -2
  // starts at row 3 and leaves 2 of the 10 rows asked for. 7 starts past the end. -9 starts at -4,
  // and three rows from there end before row 0, so nothing remains.
  for (const auto& s : {Slice{-2, 10, 2}, Slice{7, 3, 0}, Slice{-9, 3, 0}, Slice{1, 2, 2}}) {
    SCOPED_TRACE(s.offset);
    const Column out = column_slice(c, s.offset, s.length);
    ASSERT_TRUE(out.is_scalar());
    EXPECT_EQ(out.len(), s.expect);
  }
  EXPECT_EQ(column_tail(c, 2).len(), 2u);
  // Neither the slices nor the tail may fill the cache of the source column.
  EXPECT_FALSE(c.as_scalar()->materialized_if_present());

  struct Filter {
    std::vector<std::optional<bool>> mask;
    size_t expect;
  };
  // A one-row mask decides for the whole column: true keeps all 5 rows, false or null keeps none.
  // A mask of full length is counted, and its null drops the row just as false does, which leaves
  // 3.
  for (const auto& f : {Filter{{true}, 5}, Filter{{false}, 0}, Filter{{std::nullopt}, 0},
                        Filter{{true, std::nullopt, true, false, true}, 3}}) {
    ASSERT_OK_AND_ASSIGN(Column out, column_filter(c, mask(f.mask)));
    EXPECT_TRUE(out.is_scalar());
    EXPECT_EQ(out.len(), f.expect);
  }
  // A mask of another length is refused, as the Series form refuses it.
  EXPECT_ENGINE_ERROR(ShapeMismatch, "filter's length: 3 differs from that of the series: 5",
                      column_filter(c, mask({true, std::nullopt, true})));
  // A column without rows accepts a mask of another length and stays empty, unlike the five-row
  // column above.
  ASSERT_OK_AND_ASSIGN(Column empty, column_filter(scalar_int("x", 7, 0), mask({true, true})));
  EXPECT_EQ(empty.len(), 0u);

  // The arguments are the step and the first row. Step 2 from row 1 takes rows 1, 3, 5, 7, 9; step
  // 3 from row 0 takes 0, 3, 6, 9; a start at row 10 is already past the last row.
  EXPECT_EQ(column_gather_every(scalar_int("x", 1, 10), 2, 1).len(), 5u);
  EXPECT_EQ(column_gather_every(scalar_int("x", 1, 10), 3, 0).len(), 4u);
  EXPECT_EQ(column_gather_every(scalar_int("x", 1, 10), 3, 10).len(), 0u);
}

TEST(ColumnTest, ScalarTakeTurnsNullIndicesIntoNullRows) {
  const Column c = scalar_int("x", 7, 4);
  auto idx = [](std::vector<std::optional<uint32_t>> v) { return IdxColumn::from_options(NameStr("i"), v); };
  // A Scalar column can't hold both 7 and null, so a mixture of valid and null indices has to give
  // a Series.
  const Column mixed = column_take(c, idx({0, std::nullopt, 0}));
  ASSERT_TRUE(mixed.is_series());
  EXPECT_EQ(int_values(mixed.materialized_series()), (std::vector<std::optional<int64_t>>{7, std::nullopt, 7}));
  // With all indices null the result is uniform again, so it stays a Scalar column, now of null
  // and as long as the index list.
  const Column all_null = column_take(c, idx({std::nullopt, std::nullopt}));
  ASSERT_TRUE(all_null.is_scalar());
  EXPECT_EQ(all_null.len(), 2u);
  EXPECT_TRUE(all_null.as_scalar()->scalar().is_null());
  // The result length follows the indices, not the source: three times row 0 gives three rows of
  // 7.
  const Column valid = column_take(c, idx({0, 0, 0}));
  ASSERT_TRUE(valid.is_scalar());
  EXPECT_EQ(as_int(valid.as_scalar()->scalar().value), 7);
  // A source without rows has no value to give, so valid-looking indices into it come back as
  // nulls instead of repeating the stored 7.
  EXPECT_EQ(column_take_slice_unchecked(scalar_int("x", 7, 0), std::vector<uint32_t>{0, 0, 0}).null_count(), 3u);
  // For 4 rows the highest valid index is 3, so 4 is refused. A null index refers to no row and
  // passes the bounds check.
  EXPECT_ENGINE_ERROR(OutOfBounds, "gather indices are out of bounds", column_take_checked(c, idx({4})));
  ASSERT_OK(column_take_checked(c, idx({std::nullopt, 3})));
}

TEST(ColumnTest, ScalarCacheIsReusedOnlyForSeveralRows) {
  const Column c = scalar_int("x", 3, 10);
  const ScalarColumn& sc = *c.as_scalar();
  (void)c.materialized_series();
  // The cache now holds ten rows. It can serve an equal length as it is and a smaller one by
  // slicing, so both resized columns start with a filled cache.
  ASSERT_NE(sc.materialized_if_present(), nullptr);
  EXPECT_NE(sc.resize(10).materialized_if_present(), nullptr);
  const ScalarColumn three = sc.resize(3);
  ASSERT_NE(three.materialized_if_present(), nullptr);
  EXPECT_EQ(three.materialized_if_present()->len(), 3u);
  // A single row is not taken from the cache, and twenty rows are more than the ten it holds, so
  // both of these start without one.
  EXPECT_EQ(sc.resize(1).materialized_if_present(), nullptr);
  EXPECT_EQ(sc.resize(20).materialized_if_present(), nullptr);
  // The row count asked for is capped by the column's length: 5 of 10 rows gives 5, but 5 of 3
  // rows gives 3.
  EXPECT_EQ(sc.series_of_n(5).len(), 5u);
  EXPECT_EQ(scalar_int("x", 3, 3).as_scalar()->series_of_n(5).len(), 3u);

  // A rename reaches the cached Series, and a copy shares it.
  Column renamed = c;
  // The cached Series carries its own name, so a rename has to update it as well, and on a
  // separate handle, or the column it was copied from would show the new name.
  renamed.rename(NameStr("y"));
  EXPECT_EQ(renamed.materialized_series().name(), "y");
  EXPECT_EQ(c.materialized_series().name(), "x");
}

TEST(ColumnTest, GrowthAndUniqueness) {
  // Null matches null here, so the column merely grows from 2 to 5 rows. Treating the two nulls as
  // unequal, as a plain comparison would, forces a Series for no reason.
  ASSERT_OK_AND_ASSIGN(Column same, column_extend_constant(scalar_int("x", std::nullopt, 2), AnyValue::null(), 3));
  ASSERT_TRUE(same.is_scalar());
  EXPECT_EQ(same.len(), 5u);
  // The added 1 differs from the stored null, so one value no longer describes the column and the
  // rows are written out.
  ASSERT_OK_AND_ASSIGN(Column mixed, column_extend_constant(scalar_int("x", std::nullopt, 2), AnyValue(int64_t{1}), 3));
  ASSERT_TRUE(mixed.is_series());
  EXPECT_EQ(int_values(mixed.materialized_series()),
            (std::vector<std::optional<int64_t>>{std::nullopt, std::nullopt, 1, 1, 1}));
  // An empty column has no rows that could disagree with the constant, so the result can be a
  // Scalar column of the constant alone.
  ASSERT_OK_AND_ASSIGN(Column from_empty, column_extend_constant(Column(ints("e", {})), AnyValue(int64_t{2}), 4));
  EXPECT_TRUE(from_empty.is_scalar());
  EXPECT_EQ(from_empty.len(), 4u);

  // There is no first row to repeat, so the result is a null that keeps the column's type and
  // name.
  const Column first = column_repeat_first_value(Column(ints("e", {})), 4);
  EXPECT_TRUE(first.as_scalar()->scalar().is_null());
  EXPECT_TRUE(first.dtype().is(DTag::Int64));
  EXPECT_EQ(first.name(), "e");

  // All rows are equal, so the first occurrence, row 0, is the one unique row. A column without
  // rows has no such row and must give an empty list, not a 0.
  ASSERT_OK_AND_ASSIGN(IdxColumn arg, column_arg_unique(scalar_int("x", 1, 5)));
  EXPECT_EQ(arg.to_options(), (std::vector<std::optional<uint32_t>>{0}));
  ASSERT_OK_AND_ASSIGN(IdxColumn none, column_arg_unique(scalar_int("x", 1, 0)));
  EXPECT_EQ(none.len(), 0u);
  ASSERT_OK_AND_ASSIGN(Column dropped, column_drop_nulls(scalar_int("x", std::nullopt, 5)));
  EXPECT_EQ(dropped.len(), 0u);

  Column target = scalar_int("x", 1, 2);
  // Appending works on the target itself: its Scalar form can't hold the new values, so it is
  // turned into a Series with its own two rows first.
  ASSERT_OK(column_append(target, Column(ints("x", {2, 3, 4}))));
  ASSERT_TRUE(target.is_series());
  EXPECT_EQ(int_values(target.materialized_series()), (std::vector<std::optional<int64_t>>{1, 1, 2, 3, 4}));
}

TEST(ColumnTest, SortedFlagsAreCopyOnWrite) {
  // Equal rows are in order whatever the value, so a Scalar column counts as Ascending, and so
  // does a Series of one row, without a flag having been set.
  EXPECT_EQ(column_is_sorted_flag(scalar_int("x", 1, 9)), Sortedness::Ascending);
  EXPECT_EQ(column_is_sorted_flag(Column(ints("x", {5}))), Sortedness::Ascending);
  Series shared = ints("x", {3, 2, 1});
  Column c(shared);
  // The rows 3, 2, 1 do run downwards, but the flag reports what was recorded and does not scan
  // the data.
  EXPECT_EQ(column_is_sorted_flag(c), Sortedness::Not);
  // The column and `shared` start out as handles to one Series. Setting the flag must first give
  // the column its own copy, or other holders would see a sort order they never set.
  column_set_sorted_flag(c, Sortedness::Descending);
  EXPECT_EQ(column_is_sorted_flag(c), Sortedness::Descending);
  EXPECT_EQ(series_sortedness(shared), Sortedness::Not);
}

TEST(ColumnTest, IntoMaterializedSeriesKeepsNameAndRows) {
  Column c = scalar_int("x", 9, 3);
  // This changes the column itself into Series form and returns a reference to the Series inside
  // it, so the reference is usable for as long as `c` lives and keeps that form.
  Series& s = c.into_materialized_series();
  EXPECT_TRUE(c.is_series());
  EXPECT_EQ(s.name(), "x");
  EXPECT_EQ(int_values(s), (std::vector<std::optional<int64_t>>{9, 9, 9}));
}

// Arithmetic and bitwise operations share the shape rules: a one-row side broadcasts, two Scalar columns give
// a Scalar column, other lengths are refused before any kernel runs.
TEST(ColumnBinaryTest, ShapeRulesOfArithmeticAndBitwise) {
  // The single 10 is applied to each of the three rows, and the result has the length of the
  // longer side.
  ASSERT_OK_AND_ASSIGN(Column sum, column_arith(Column(ints("a", {1, 2, 3})), scalar_int("s", 10, 1), ArithKind::Add));
  EXPECT_EQ(int_values(sum.materialized_series()), (std::vector<std::optional<int64_t>>{11, 12, 13}));
  // Both sides repeat one value, so a single product, 2 * 3 = 6, describes all four rows.
  ASSERT_OK_AND_ASSIGN(Column two_scalars,
                       column_arith(scalar_int("l", 2, 4), scalar_int("r", 3, 4), ArithKind::Multiply));
  ASSERT_TRUE(two_scalars.is_scalar());
  EXPECT_EQ(two_scalars.len(), 4u);
  EXPECT_EQ(as_int(two_scalars.as_scalar()->scalar().value), 6);

  const Column three(ints("a", {1, 2, 3}));
  const Column two(ints("b", {1, 2}));
  EXPECT_ENGINE_ERROR(InvalidOperation, "cannot do a binary operation on columns of different lengths: got 3 and 2",
                      column_arith(three, two, ArithKind::Add));
  EXPECT_ENGINE_ERROR(InvalidOperation, "cannot do a binary operation on columns of different lengths: got 3 and 2",
                      column_bitwise(three, two, BitOp::And));
  ASSERT_OK_AND_ASSIGN(Column xored, column_bitwise(three, three, BitOp::Xor));
  EXPECT_EQ(int_values(xored.materialized_series()), (std::vector<std::optional<int64_t>>{0, 0, 0}));
  // Comparison at the Series level has its own length check, which reports ShapeMismatch with both
  // names, whereas the Column operations above report InvalidOperation with the lengths alone.
  EXPECT_ENGINE_ERROR(ShapeMismatch,
                      "could not perform '<' comparison between series 'a' of length: 3 and series 'b' of length: 2",
                      series_compare(three.materialized_series(), two.materialized_series(), CompareOp::Less));
}

}  // namespace
}  // namespace vexil

namespace vexil {
namespace {

TEST(ColumnBinaryTest, LengthRuleTable) {
  struct Case {
    size_t l, r;
    // A side with one row takes the other side's length, even when that is 0, so 1 and 0 give 0
    // and not the larger of the two. Equal lengths pass as they are, and other pairs have no
    // common length.
    std::optional<size_t> want;
  } cases[] = {{1, 5, 5},
               {5, 1, 5},
               {3, 3, 3},
               {1, 0, 0},
               {0, 1, 0},
               {1, 1, 1},
               {2, 3, std::nullopt},
               {4, 5, std::nullopt}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.l << " and " << c.r);
    Result<size_t> n =
        check_column_binary_lengths(scalar_int("l", 1, c.l), scalar_int("r", 1, c.r));
    if (c.want) {
      // The result is moved out in either branch and not used again afterwards.
      ASSERT_OK_AND_ASSIGN(size_t got, std::move(n));
      EXPECT_EQ(got, *c.want);
    } else {
      EXPECT_ENGINE_ERROR(
          InvalidOperation,
          fmt::format("cannot do a binary operation on columns of different lengths: got {} and {}",
                      c.l, c.r),
          std::move(n));
    }
  }
}

// Which Series each pair of Column forms contributes, and the Column result.
TEST(ColumnBinaryTest, ColumnFormsMeetAsTheirSeries) {
  // Two Scalar columns combine their values once: no Series of the output length is built.
  const Column five = scalar_int("l", 2, 5);
  const Column one = scalar_int("r", 3, 1);
  // The one-row side is stretched by length alone: 2 + 3 = 5 is computed once and the result is
  // given 5 rows.
  ASSERT_OK_AND_ASSIGN(Column sum, column_add(five, one));
  ASSERT_TRUE(sum.is_scalar());
  EXPECT_EQ(sum.len(), 5u);
  EXPECT_EQ(as_int(sum.as_scalar()->scalar().value), 5);
  // Empty caches on both inputs show that the sum was taken from the stored values.
  EXPECT_EQ(five.as_scalar()->materialized_if_present(), nullptr);
  EXPECT_EQ(one.as_scalar()->materialized_if_present(), nullptr);

  // A one-row Scalar next to a Series broadcasts without its full Series; a Series of one row gives
  // a Scalar.
  const Column lone = scalar_int("s", 1, 1);
  ASSERT_OK_AND_ASSIGN(Column plus, column_add(lone, Column(ints("a", {1, 2, 3, 4}))));
  EXPECT_TRUE(plus.is_series());
  EXPECT_EQ(int_values(plus.materialized_series()),
            (std::vector<std::optional<int64_t>>{2, 3, 4, 5}));
  // Neither input is a Scalar column here. The result becomes one because it has a single row.
  ASSERT_OK_AND_ASSIGN(Column tiny, column_add(Column(ints("a", {1})), Column(ints("b", {2}))));
  EXPECT_TRUE(tiny.is_scalar());

  // A Scalar next to a Partitioned column: both materialised.
  const Column four = scalar_int("s", 10, 4);
  const Column parts(partitioned({1, 2}, {2, 4}));
  // The partitions expand to 1, 1, 2, 2, so subtracting them from four rows of 10 gives 9, 9, 8,
  // 8.
  ASSERT_OK_AND_ASSIGN(Column mixed, column_sub(four, parts));
  EXPECT_TRUE(mixed.is_series());
  EXPECT_EQ(int_values(mixed.materialized_series()),
            (std::vector<std::optional<int64_t>>{9, 9, 8, 8}));
  // In contrast to the scalar pair above, this route leaves the full Series in the operand's
  // cache.
  EXPECT_NE(four.as_scalar()->materialized_if_present(), nullptr);

  // Two Series columns of 2 and 3 rows: the owned addition reports the Series text, the bitwise
  // operation (like every borrowed form) the Column text.
  EXPECT_ENGINE_ERROR(InvalidOperation,
                      "cannot do arithmetic operation on series of different lengths: got 2 and 3",
                      column_add(Column(ints("a", {1, 2})), Column(ints("b", {1, 2, 3}))));
  EXPECT_ENGINE_ERROR(
      InvalidOperation, "cannot do a binary operation on columns of different lengths: got 2 and 3",
      column_bitwise(Column(ints("a", {1, 2})), Column(ints("b", {1, 2, 3})), BitOp::And));
  // Temporaries are passed so that the multiplication owns its operands; the values must match
  // what a borrowed call gives, 2 * 4 and 3 * 5.
  ASSERT_OK_AND_ASSIGN(Column owned_mul,
                       column_mul(Column(ints("a", {2, 3})), Column(ints("b", {4, 5}))));
  EXPECT_EQ(int_values(owned_mul.materialized_series()),
            (std::vector<std::optional<int64_t>>{8, 15}));
}

TEST(ColumnBinaryTest, PredicatesScalingAndWidening) {
  auto float_scalar = [](std::optional<double> v, size_t n) {
    AnyValue value = v ? AnyValue(*v) : AnyValue::null();
    return Column(ScalarColumn(NameStr("f"), Scalar(DataType::float64(), std::move(value)), n));
  };
  // The predicate is answered once for the NaN and repeated over the four rows. A result of equal
  // values is in order, which is why it carries the Ascending flag.
  ASSERT_OK_AND_ASSIGN(BooleanColumn nan4, column_is_nan(float_scalar(std::nan(""), 4)));
  EXPECT_EQ(nan4.to_options(), (std::vector<std::optional<bool>>(4, true)));
  EXPECT_EQ(nan4.is_sorted_flag(), Sortedness::Ascending);
  // Whether a null is finite is unknown, so the answer is null in each row and not false.
  ASSERT_OK_AND_ASSIGN(BooleanColumn null4, column_is_finite(float_scalar(std::nullopt, 4)));
  EXPECT_EQ(null4.to_options(), (std::vector<std::optional<bool>>(4, std::nullopt)));
  ASSERT_OK_AND_ASSIGN(BooleanColumn none, column_is_infinite(float_scalar(1.0, 0)));
  EXPECT_EQ(none.len(), 0u);
  // The values are integers, which can't be NaN, so the valid row answers true while the null row
  // stays null. The boolean column below is refused instead.
  ASSERT_OK_AND_ASSIGN(BooleanColumn parts,
                       column_is_not_nan(Column(partitioned({1, std::nullopt}, {1, 2}))));
  EXPECT_EQ(parts.to_options(), (std::vector<std::optional<bool>>{true, std::nullopt}));
  const std::vector<std::optional<bool>> one_true{true};
  const Column bools(wrap_column_as_series(BooleanColumn::from_options(NameStr("b"), one_true)));
  EXPECT_ENGINE_ERROR(InvalidOperation, "`is_nan` operation not supported for dtype `bool`",
                      column_is_nan(bools));

  // The int32 factor does not narrow or change the column: 7 * 1000 = 7000 is computed on the one
  // stored value and the three rows remain.
  ASSERT_OK_AND_ASSIGN(Column scaled, column_mul_scalar(scalar_int("s", 7, 3), int32_t(1000)));
  ASSERT_TRUE(scaled.is_scalar());
  EXPECT_EQ(scaled.len(), 3u);
  EXPECT_EQ(as_int(scaled.as_scalar()->scalar().value), 7000);
  // A Series is scaled row by row, and a null row stays null whatever the factor.
  ASSERT_OK_AND_ASSIGN(Column scaled_series,
                       column_mul_scalar(Column(ints("a", {1, std::nullopt})), uint64_t(3)));
  EXPECT_EQ(int_values(scaled_series.materialized_series()),
            (std::vector<std::optional<int64_t>>{3, std::nullopt}));

  // The value of row 0 is repeated, so 7 fills four rows and the 8 is dropped; the name comes from
  // the source column.
  const Column wide = column_new_from_index(Column(ints("a", {7, 8})), 4);
  ASSERT_TRUE(wide.is_scalar());
  EXPECT_EQ(wide.len(), 4u);
  EXPECT_EQ(wide.name(), "a");
  EXPECT_EQ(as_int(wide.as_scalar()->scalar().value), 7);
  // Without a first row the new column is filled with nulls but has the length asked for and the
  // source's type, so it still fits beside other columns.
  const Column empty = column_new_from_index(Column(ints("e", {})), 4);
  EXPECT_EQ(empty.len(), 4u);
  EXPECT_EQ(empty.dtype(), DataType::int64());
  EXPECT_EQ(empty.materialized_series().null_count(), 4u);

  // The stored values are enough to decide: -1 rules the first column out, while 0 and 4 pass,
  // zero counting as non-negative.
  EXPECT_FALSE(column_index_surely_non_negative(scalar_int("s", -1, 3)));
  EXPECT_TRUE(column_index_surely_non_negative(Column(partitioned({0, 4}, {1, 3}))));
}

}  // namespace
}  // namespace vexil
