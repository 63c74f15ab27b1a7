/// Tests of Series built from AnyValues in strict and lenient mode.
#include <gtest/gtest.h>

#include <limits>

#include "vexil-core/fmt/value_text.h"
#include "vexil-core/series/from_any_values.h"
#include "vexil-core/tests/categorical/categorical_test_util.h"
#include "vexil-core/tests/series_test_util.h"
#include "vexil-testing/testing.h"

namespace vexil {
namespace {

using test::values_of;
using Opt = std::vector<std::optional<int32_t>>;

TEST(SeriesFromAnyValuesTest, StrictIntegers) {
  // Strict mode accepts another integer width as long as the value fits: the UInt64 3 goes into
  // Int32 without loss, and null is allowed for any row.
  std::vector<AnyValue> ok = {AnyValue(int32_t(1)), AnyValue(uint64_t(3)), AnyValue::null()};
  ASSERT_OK_AND_ASSIGN(Series s, series_from_any_values_and_dtype("s", ok, DataType::int32(), true));
  EXPECT_EQ(s.name(), "s");
  EXPECT_EQ(values_of<Int32Type>(s), (Opt{1, 3, std::nullopt}));

  // 1.0 is a whole number and would convert without loss, but strict mode judges a float by its
  // type and refuses it.
  std::vector<AnyValue> with_float = {AnyValue(int32_t(1)), AnyValue(1.0)};
  EXPECT_ENGINE_ERROR(SchemaMismatch, "unexpected value while building Series of type Int32; found value of type Float64",
                      series_from_any_values_and_dtype("s", with_float, DataType::int32(), true));
  // 3000000000 is above the Int32 maximum of 2147483647. An integer that does not fit gives the
  // same error kind and opening text as a wrong type.
  std::vector<AnyValue> too_big = {AnyValue(int64_t(3000000000))};
  EXPECT_ENGINE_ERROR(SchemaMismatch, "unexpected value while building Series of type Int32",
                      series_from_any_values_and_dtype("s", too_big, DataType::int32(), true));
}

TEST(SeriesFromAnyValuesTest, LenientIntegers) {
  std::vector<uint8_t> bytes = {1, 2};
  // One row for each lenient path: text is parsed, a float is cut toward zero (2.7 to 2, -2.5 to
  // -2), true counts as 1, and bytes, a float beyond the Int32 range and NaN have no integer form
  // and become null. No row makes the build fail.
  std::vector<AnyValue> values = {AnyValue::string("12"), AnyValue(2.7), AnyValue(true),
                                  AnyValue(av::Binary{bytes}), AnyValue(1e20), AnyValue(-2.5),
                                  AnyValue(std::numeric_limits<double>::quiet_NaN())};
  ASSERT_OK_AND_ASSIGN(Series s, series_from_any_values_and_dtype("s", values, DataType::int32(), false));
  // Out-of-range floats become null, checked before any conversion.
  EXPECT_EQ(values_of<Int32Type>(s), (Opt{12, 2, 1, std::nullopt, std::nullopt, -2, std::nullopt}));
}

TEST(SeriesFromAnyValuesTest, TextsFloatsAndInference) {
  std::vector<AnyValue> values = {AnyValue::string("a"), AnyValue(int64_t(5)), AnyValue::null()};
  // The Int64 5 is written out as the text "5" in lenient mode; the strict call below refuses the
  // same values.
  ASSERT_OK_AND_ASSIGN(Series s, series_from_any_values_and_dtype("s", values, DataType::string(), false));
  EXPECT_EQ(values_of<StringType>(s), (std::vector<std::optional<std::string_view>>{"a", "5", std::nullopt}));
  EXPECT_ENGINE_ERROR(SchemaMismatch, "unexpected value",
                      series_from_any_values_and_dtype("s", values, DataType::string(), true));

  // A Float32 may widen to Float64 in strict mode. The other direction is refused, as the Float64
  // into Float32 case in the Refusals test shows.
  std::vector<AnyValue> floats = {AnyValue(1.5f), AnyValue(2.0)};
  ASSERT_OK_AND_ASSIGN(Series f, series_from_any_values_and_dtype("f", floats, DataType::float64(), true));
  EXPECT_EQ(values_of<Float64Type>(f), (std::vector<std::optional<double>>{1.5, 2.0}));

  // The leading null adds nothing to the inferred type. Strict mode takes the type of the first
  // non-null value, Int32, and the Int64 2 is accepted because it fits. Lenient mode widens to a
  // type that holds both, Int64.
  std::vector<AnyValue> mixed = {AnyValue::null(), AnyValue(int32_t(1)), AnyValue(int64_t(2))};
  ASSERT_OK_AND_ASSIGN(Series strict, series_from_any_values("m", mixed, true));
  EXPECT_EQ(strict.dtype(), DataType::int32());
  ASSERT_OK_AND_ASSIGN(Series lenient, series_from_any_values("m", mixed, false));
  EXPECT_EQ(lenient.dtype(), DataType::int64());
  // With no values there is no type to find, and the answer is Null, not an error.
  EXPECT_EQ(first_non_null_dtype({}), DataType::null());
}

TEST(SeriesFromAnyValuesTest, EmptyAndUnsupported) {
  // Without rows the dtype can come only from the argument, so it has to survive on an empty
  // column.
  ASSERT_OK_AND_ASSIGN(Series e, series_from_any_values_and_dtype("e", {}, DataType::float32(), true));
  EXPECT_EQ(e.len(), 0u);
  EXPECT_EQ(e.dtype(), DataType::float32());
  std::vector<AnyValue> one = {AnyValue(int32_t(1))};
  // The refusal depends on the target dtype and not on the value: 1 would fit into UInt8.
  EXPECT_ENGINE_ERROR(InvalidOperation, "constructing a Series with data type UInt8 from AnyValues is not supported",
                      series_from_any_values_and_dtype("u", one, DataType::uint8(), true));
  // A Null target takes the Int32 value even in strict mode, where other targets refuse a value of
  // a foreign type.
  ASSERT_OK_AND_ASSIGN(Series n, series_from_any_values_and_dtype("n", one, DataType::null(), true));
  EXPECT_EQ(n.len(), 1u);
}

// The text of a value for comparisons across category maps (the uncut text R receives).
std::string text_of(const AnyValue& v) {
  // A zoned Datetime is written as its raw count and zone, such as "1500@UTC". The borrowed and
  // the owned form share this format, so a value put in as one and read back as the other still
  // gives equal text.
  if (auto* d = v.get_if<av::Datetime>(); d && d->zone) return fmt::format("{}@{}", d->value, *d->zone);
  if (auto* d = v.get_if<av::DatetimeOwned>(); d && d->zone) return fmt::format("{}@{}", d->value, d->zone->view());
  auto t = value_text(v, kNoCut);
  // A failed rendering becomes text in angle brackets, so it shows up in the assertion message and
  // the helper needs no error path of its own.
  return t ? *t : "<" + t.error().display() + ">";
}

TEST(SeriesFromAnyValuesTest, EveryScalarTypeRoundTrips) {
  // This column, like cats and enums below, supplies the List, Categorical and Enum values of the
  // table, which are easier to read out of a real column than to write by hand.
  const Series ints = test::make_series<Int64Type>("", {1, 2});
  const Series cats = test::categorical_series({"b", "a"});
  const DataType enum_ab = DataType::enum_(*category_map_local_from_categories({"a", "b"}));
  // An Enum column is made by casting text to the enum dtype, so "b" has to be one of its
  // categories.
  ASSERT_OK_AND_ASSIGN(Series enums, series_cast(test::make_series<StringType>("", {"b"}), enum_ab, CastMode::Strict));
  const AnyValue cat = cats.get_value_unchecked(0);
  const AnyValue en = enums.get_value_unchecked(0);
  // The borrowed Datetime cases keep a view of this name, so it must outlive the table. The
  // DatetimeOwned case holds its own shared copy.
  const NameStr utc("UTC");
  struct Case {
    DataType dtype;
    AnyValue value;
  };
  // Many numbers are chosen to overflow a narrower type: 300 does not fit Int8, -70000 does not
  // fit Int16, 2^40 and 4000000000 do not fit Int32, 2^63 does not fit Int64, and 1234567891 is
  // not exact in Float32. A detour through a smaller type would therefore change the text. The
  // Duration is minus one day, one hour, one minute, one second and one millisecond.
  std::vector<Case> cases = {
      {DataType::boolean(), AnyValue(true)},
      {DataType::int8(), AnyValue(int8_t(-3))},
      {DataType::int16(), AnyValue(int16_t(300))},
      {DataType::int32(), AnyValue(int32_t(-70000))},
      {DataType::int64(), AnyValue(int64_t(1) << 40)},
      {DataType::uint32(), AnyValue(uint32_t(4000000000u))},
      {DataType::uint64(), AnyValue(uint64_t(1) << 63)},
      {DataType::float32(), AnyValue(1.5f)},
      {DataType::float64(), AnyValue(1234567891.0)},
      {DataType::string(), AnyValue::string_owned("text")},
      {DataType::binary(), AnyValue(av::BinaryOwned{{1, 0, 255}})},
      {DataType::date(), AnyValue(av::Date{19727})},
      {DataType::time(), AnyValue(av::Time{36000000000000})},
      {DataType::datetime(TimeUnit::Nanoseconds), AnyValue(av::Datetime{5, TimeUnit::Nanoseconds, std::nullopt})},
      {DataType::datetime(TimeUnit::Microseconds), AnyValue(av::Datetime{-5, TimeUnit::Microseconds, std::nullopt})},
      {DataType::datetime(TimeUnit::Milliseconds), AnyValue(av::Datetime{1704448800000, TimeUnit::Milliseconds, std::nullopt})},
      {DataType::datetime(TimeUnit::Nanoseconds, utc), AnyValue(av::Datetime{5, TimeUnit::Nanoseconds, utc.view()})},
      {DataType::datetime(TimeUnit::Microseconds, utc),
       AnyValue(av::DatetimeOwned{7, TimeUnit::Microseconds, std::make_shared<const NameStr>(utc)})},
      {DataType::datetime(TimeUnit::Milliseconds, utc), AnyValue(av::Datetime{9, TimeUnit::Milliseconds, utc.view()})},
      {DataType::duration(TimeUnit::Milliseconds), AnyValue(av::Duration{-90061001, TimeUnit::Milliseconds})},
      {DataType::list(DataType::int64()), AnyValue(av::List{ints.shared_impl()})},
      {cats.dtype(), cat},
      {enum_ab, en},
      {DataType::null(), AnyValue::null()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dtype.debug());
    // The null after the value checks that each builder keeps null rows apart from real ones.
    std::vector<AnyValue> values = {c.value, AnyValue::null()};
    // The value already has the target type, so strict and lenient mode have to agree.
    for (bool strict : {true, false}) {
      ASSERT_OK_AND_ASSIGN(Series s, series_from_any_values_and_dtype("v", values, c.dtype, strict));
      EXPECT_EQ(s.name(), "v");
      EXPECT_EQ(s.len(), 2u);
      EXPECT_EQ(s.dtype().tag(), c.dtype.tag());
      // Categorical kinds are compared by tag only: their dtype also refers to a category map, and
      // the built column need not share the map of the source.
      if (!c.dtype.is_categorical_kind()) {
        EXPECT_EQ(s.dtype(), c.dtype);
      }
      // Values are compared as text for the same reason: a category's code means something only
      // within its own map.
      EXPECT_EQ(text_of(s.get_value_unchecked(0)), text_of(c.value));
      EXPECT_TRUE(s.get_value_unchecked(1).is_null());
    }
    // Inference from the value alone gives the same kind of column (an Enum value names no map to build on).
    if (c.dtype.is(DTag::Enum)) continue;
    // The value stands first and the null second, so strict inference reads the type from the
    // value. For the Null case both rows are null and the inferred type is Null as well.
    ASSERT_OK_AND_ASSIGN(Series inferred, series_from_any_values("v", values, true));
    EXPECT_EQ(inferred.dtype().tag(), c.dtype.tag());
    EXPECT_EQ(text_of(inferred.get_value_unchecked(0)), text_of(c.value));
  }
}

TEST(SeriesFromAnyValuesTest, TemporalConversions) {
  const DataType ms_utc = DataType::datetime(TimeUnit::Milliseconds, NameStr("UTC"));
  // Strict Datetime compares the unit, not the zone.
  std::vector<AnyValue> ms = {AnyValue(av::Datetime{1500, TimeUnit::Milliseconds, std::nullopt})};
  // The value has no zone and takes the zone of the target; its count of 1500 is not shifted.
  ASSERT_OK_AND_ASSIGN(Series a, series_from_any_values_and_dtype("a", ms, ms_utc, true));
  EXPECT_EQ(a.dtype(), ms_utc);
  // 1500000 microseconds are exactly 1500 milliseconds, yet strict mode refuses them: it does not
  // rescale, even when nothing would be lost.
  std::vector<AnyValue> us = {AnyValue(av::Datetime{1500000, TimeUnit::Microseconds, std::nullopt})};
  EXPECT_ENGINE_ERROR(SchemaMismatch,
                      "unexpected value while building Series of type Datetime(Milliseconds, Some(\"UTC\")); found "
                      "value of type Datetime(Microseconds, None)",
                      series_from_any_values_and_dtype("a", us, ms_utc, true));
  // Lenient converts through the value cast: units rescale, dates widen to midnight, texts become null.
  std::vector<AnyValue> mixed = {us[0], AnyValue(av::Date{1}), AnyValue::string("x"), AnyValue(true)};
  // Here the same microsecond value is divided by 1000 to give 1500, and day 1 becomes 86400000,
  // the milliseconds in one day. Both rows take the zone of the target.
  ASSERT_OK_AND_ASSIGN(Series l, series_from_any_values_and_dtype("l", mixed, ms_utc, false));
  EXPECT_EQ(text_of(l.get_value_unchecked(0)), "1500@UTC");
  EXPECT_EQ(text_of(l.get_value_unchecked(1)), "86400000@UTC");
  EXPECT_TRUE(l.get_value_unchecked(2).is_null());

  std::vector<AnyValue> to_date = {AnyValue(int32_t(3)), AnyValue(av::Datetime{86400000, TimeUnit::Milliseconds, std::nullopt})};
  // An integer is read as a count of days from 1970-01-01, so 3 is 1970-01-04. The Datetime of
  // 86400000 milliseconds is exactly one day and gives 1970-01-02.
  ASSERT_OK_AND_ASSIGN(Series d, series_from_any_values_and_dtype("d", to_date, DataType::date(), false));
  EXPECT_EQ(text_of(d.get_value_unchecked(0)), "1970-01-04");
  EXPECT_EQ(text_of(d.get_value_unchecked(1)), "1970-01-02");
  // A bare integer is no Date in strict mode, though lenient mode has just read it as a day count.
  // The message quotes the first row, which is where the build stops.
  EXPECT_ENGINE_ERROR(SchemaMismatch, "unexpected value while building Series of type Date; found value of type Int32: 3",
                      series_from_any_values_and_dtype("d", to_date, DataType::date(), true));
  std::vector<AnyValue> dur = {AnyValue(av::Duration{1, TimeUnit::Nanoseconds})};
  // Durations follow the same rule as Datetimes: in strict mode the unit must match the target.
  EXPECT_ENGINE_ERROR(SchemaMismatch, "Series of type Duration(Microseconds); found value of type Duration(Nanoseconds)",
                      series_from_any_values_and_dtype("u", dur, DataType::duration(TimeUnit::Microseconds), true));
  std::vector<AnyValue> tm = {AnyValue(av::Date{1})};
  EXPECT_ENGINE_ERROR(SchemaMismatch, "Series of type Time; found value of type Date",
                      series_from_any_values_and_dtype("t", tm, DataType::time(), true));
}

TEST(SeriesFromAnyValuesTest, LenientTextsAreUncut) {
  const Series long_list = test::make_series<Int64Type>("", {1, 2, 3, 4, 5});
  const Series cats = test::categorical_series({"b", "a"});
  // The values cover a list longer than a few items, a category, a float with many digits and an
  // empty Binary.
  std::vector<AnyValue> values = {AnyValue(av::List{long_list.shared_impl()}), cats.get_value_unchecked(1),
                                  AnyValue(1234567891.0), AnyValue(av::Binary{})};
  ASSERT_OK_AND_ASSIGN(Series s, series_from_any_values_and_dtype("s", values, DataType::string(), false));
  // The list keeps all five items, the category gives its text and not its code, and the float
  // keeps every digit and the trailing ".0". The Binary row becomes null, which is distinct from
  // an empty text.
  EXPECT_EQ(values_of<StringType>(s),
            (std::vector<std::optional<std::string_view>>{"[1, 2, 3, 4, 5]", "a", "1234567891.0", std::nullopt}));
}

TEST(SeriesFromAnyValuesTest, Refusals) {
  const Series ints = test::make_series<Int64Type>("", {1, 2});
  const Series big = test::make_series<Int64Type>("", {1, 5000000000});
  const DataType enum_ab = DataType::enum_(*category_map_local_from_categories({"a", "b"}));
  const DataType list_i32 = DataType::list(DataType::int32());
  // The text is a part of the message and is searched for, so a case can give just the piece that
  // matters to it.
  struct Case {
    DataType dtype;
    AnyValue value;
    ErrorKind kind;
    std::string text;
  };
  // Every case runs in strict mode. The first three fail on the target dtype, whatever the value.
  // The integer and float cases show that a fitting number of the wrong kind is refused like one
  // out of range. Refusals for Categorical name String as the type being built. The Enum cases
  // have a valid text but either no such variant or no category map to look it up in.
  std::vector<Case> cases = {
      {DataType::uint16(), AnyValue(int32_t(1)), ErrorKind::InvalidOperation,
       "constructing a Series with data type UInt16 from AnyValues is not supported"},
      {DataType::int128(), AnyValue(int32_t(1)), ErrorKind::InvalidOperation,
       "constructing a Series with data type Int128 from AnyValues is not supported"},
      {DataType::binary_offset(), AnyValue(int32_t(1)), ErrorKind::InvalidOperation,
       "constructing a Series with data type BinaryOffset from AnyValues is not supported"},
      {DataType::int32(), AnyValue(int64_t(5000000000)), ErrorKind::SchemaMismatch,
       "unexpected value while building Series of type Int32; found value of type Int64: 5000000000"},
      {DataType::int64(), AnyValue(2.0), ErrorKind::SchemaMismatch,
       "unexpected value while building Series of type Int64; found value of type Float64: 2.0"},
      {DataType::int64(), AnyValue(true), ErrorKind::SchemaMismatch, "Int64; found value of type Boolean: true"},
      {DataType::float32(), AnyValue(2.0), ErrorKind::SchemaMismatch, "Float32; found value of type Float64"},
      {DataType::string(), AnyValue(int64_t(5)), ErrorKind::SchemaMismatch, "String; found value of type Int64: 5"},
      {DataType::binary(), AnyValue::string("a"), ErrorKind::SchemaMismatch, "Binary; found value of type String"},
      {DataType::categorical(), AnyValue(av::Binary{}), ErrorKind::SchemaMismatch,
       "unexpected value while building Series of type String; found value of type Binary"},
      {DataType::categorical(), AnyValue(int32_t(1)), ErrorKind::SchemaMismatch,
       "Series of type String; found value of type Int32"},
      {enum_ab, AnyValue::string("z"), ErrorKind::InvalidOperation, "cannot append 'z' to enum without that variant"},
      {DataType::enum_(), AnyValue::string("a"), ErrorKind::ComputeError,
       "not yet implemented: Not yet possible to create enum series without a rev-map"},
      {DataType::list(DataType::int64()), AnyValue(int32_t(1)), ErrorKind::SchemaMismatch,
       "unexpected value while building Series of type List(Int64)"},
      // The lenient cast of 5000000000 to Int32 makes a null: the strict build refuses it.
      {list_i32, AnyValue(av::List{big.shared_impl()}), ErrorKind::SchemaMismatch,
       "unexpected value while building Series of type List(Int32)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // A null row comes first, so the refusal has to come from the second row: nulls are accepted
    // and do not end the scan.
    std::vector<AnyValue> values = {AnyValue::null(), c.value};
    Result<Series> r = series_from_any_values_and_dtype("r", values, c.dtype, true);
    // The error is read below, which is valid only for a failed result, so a case that succeeds
    // must stop the test here.
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind(), c.kind);
    EXPECT_NE(r.error().display().find(c.text), std::string::npos) << r.error().display();
  }
  // Lenient: the enum miss and the lossy list keep their rows.
  std::vector<AnyValue> miss = {AnyValue::string("z"), AnyValue::string("a")};
  // The unknown "z" turns into null, while "a" is found in the category map, leaving one null in
  // two rows.
  ASSERT_OK_AND_ASSIGN(Series e, series_from_any_values_and_dtype("e", miss, enum_ab, false));
  EXPECT_EQ(e.null_count(), 1u);
  // The first row is a list with one element too large for Int32; the second is not a list at all.
  std::vector<AnyValue> lossy = {AnyValue(av::List{big.shared_impl()}), AnyValue(int32_t(1))};
  ASSERT_OK_AND_ASSIGN(Series l, series_from_any_values_and_dtype("l", lossy, list_i32, false));
  // Loss stays inside the list: just the element 5000000000 becomes null and the row itself
  // survives. The bare integer is not wrapped into a one-item list, so its whole row is null.
  EXPECT_EQ(text_of(l.get_value_unchecked(0)), "[1, null]");
  EXPECT_TRUE(l.get_value_unchecked(1).is_null());
}

TEST(SeriesFromAnyValuesTest, InferenceSkipsAllNullLists) {
  const Series empty = test::make_series<Int64Type>("", {});
  const Series nulls = series_full_null("", 2, DataType::string());
  const Series pair = test::make_series<Int64Type>("", {1, 2});
  std::vector<AnyValue> first_real = {AnyValue::null(), AnyValue(av::List{empty.shared_impl()}),
                                      AnyValue(av::List{pair.shared_impl()})};
  // Inference passes over the null row and the list without any real value, and settles on the
  // list holding 1 and 2.
  EXPECT_EQ(first_non_null_dtype(first_real), DataType::list(DataType::int64()));
  std::vector<AnyValue> only_nulls = {AnyValue::null(), AnyValue(av::List{nulls.shared_impl()})};
  // If no list has a real value, the type of such a list is still used, since List(String) says
  // more than Null.
  EXPECT_EQ(first_non_null_dtype(only_nulls), DataType::list(DataType::string()));
  std::vector<AnyValue> none = {AnyValue::null(), AnyValue::null()};
  // With nothing but null rows the type is Null, and the row count is kept.
  ASSERT_OK_AND_ASSIGN(Series n, series_from_any_values("n", none, true));
  EXPECT_EQ(n.dtype(), DataType::null());
  EXPECT_EQ(n.len(), 2u);
}

}  // namespace
}  // namespace vexil
