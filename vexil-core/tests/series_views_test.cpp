/// Tests of the typed views and downcasts of a Series.
#include <gtest/gtest.h>

#include "vexil-core/tests/series_test_util.h"
#include "vexil-testing/testing.h"

namespace vexil {
namespace {

using test::make_series;

TEST(SeriesViewsTest, CheckedViews) {
  Series s = make_series<Int64Type>("x", {1});
  ASSERT_OK_AND_ASSIGN(const Int64Column* col, series_as_int64(s));
  // The view is a pointer to the column inside the Series, not a copy, so it must not be used
  // after the Series is gone.
  EXPECT_EQ(col, &downcast_series<Int64Type>(s));
  EXPECT_ENGINE_ERROR(SchemaMismatch, "invalid series dtype: expected `Int32`, got `i64` for series with name `x`",
                      series_as_int32(s));
  EXPECT_ENGINE_ERROR(SchemaMismatch, "expected `UInt8`, got `i64`", series_as_uint8(s));
  // An empty name ends the text with two backquotes.
  auto e = series_as_string(make_series<Int32Type>("", {1}));
  // The refusal comes back as an error in the Result, so a wrong type can be handled without a
  // panic.
  ASSERT_FALSE(e.has_value());
  const std::string text = e.error().display();
  EXPECT_EQ(text.substr(text.size() - 2), "``");
  ASSERT_OK(series_as_null(series_new_null("n", 1)));
  ASSERT_OK(series_as_row_idx(make_series<UInt32Type>("r", {1})));
}

TEST(SeriesViewsTest, TemporalViews) {
  // Builds a one-row Series from a dynamic value and a full dtype, because the unit and time zone
  // cannot be given through the tag that make_series takes.
  auto build = [](const char* name, AnyValue v, const DataType& dtype) {
    std::vector<AnyValue> values = {std::move(v)};
    auto s = series_from_any_values_and_dtype(name, values, dtype, true);
    EXPECT_TRUE(s.has_value());
    return std::move(*s);
  };
  Series d = build("d", AnyValue(av::Date{3}), DataType::date());
  Series t = build("t", AnyValue(av::Time{5}), DataType::time());
  Series ns = build("z", AnyValue(av::Datetime{1, TimeUnit::Nanoseconds, "UTC"}),
                    DataType::datetime(TimeUnit::Nanoseconds, NameStr("UTC")));
  Series ms = build("m", AnyValue(av::Datetime{1, TimeUnit::Milliseconds, std::nullopt}),
                    DataType::datetime(TimeUnit::Milliseconds));
  Series du = build("u", AnyValue(av::Duration{7, TimeUnit::Microseconds}), DataType::duration(TimeUnit::Microseconds));
  ASSERT_OK_AND_ASSIGN(const DateColumn* dc, series_as_date(d));
  EXPECT_EQ(dc->physical.len(), 1u);
  ASSERT_OK(series_as_time(t));
  // One view serves each of these datetimes: neither the nanosecond unit with a zone nor the
  // millisecond unit without one changes the type being asked for.
  ASSERT_OK(series_as_datetime(ns));
  ASSERT_OK(series_as_datetime(ms));
  ASSERT_OK_AND_ASSIGN(const DurationColumn* uc, series_as_duration(du));
  // The unit has to survive in the view, since the stored integer 7 means nothing without it.
  EXPECT_EQ(uc->logical_dtype(), DataType::duration(TimeUnit::Microseconds));
  // The physical type does not count; the logical type's display text is named.
  EXPECT_ENGINE_ERROR(SchemaMismatch, "invalid series dtype: expected `Int32`, got `date` for series with name `d`",
                      series_as_int32(d));
  EXPECT_ENGINE_ERROR(SchemaMismatch, "expected `Date`, got `i64` for series with name `x`",
                      series_as_date(make_series<Int64Type>("x", {1})));
  // The expected side names the bare type, while the side that was found shows its full dtype,
  // with the unit for a duration.
  EXPECT_ENGINE_ERROR(SchemaMismatch, "expected `Datetime`, got `date`", series_as_datetime(d));
  EXPECT_ENGINE_ERROR(SchemaMismatch, "expected `Duration`, got `time`", series_as_duration(t));
  EXPECT_ENGINE_ERROR(SchemaMismatch, "expected `Time`, got `duration[μs]`", series_as_time(du));
}

TEST(SeriesViewsTest, DowncastMismatchPanics) {
  Series s = make_series<StringType>("x", {"a"});
  // Unlike the checked views, downcast_series treats a wrong type as a programming error and
  // panics, so callers must know the dtype beforehand. The cast to void discards the unused
  // reference.
  EXPECT_PANIC("implementation error, cannot get ref Int64 from String", (void)downcast_series<Int64Type>(s));
}

}  // namespace
}  // namespace vexil
