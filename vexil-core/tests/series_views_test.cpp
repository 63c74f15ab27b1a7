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
  EXPECT_EQ(col, &downcast_series<Int64Type>(s));
  EXPECT_ENGINE_ERROR(SchemaMismatch, "invalid series dtype: expected `Int32`, got `i64` for series with name `x`",
                      series_as_int32(s));
  EXPECT_ENGINE_ERROR(SchemaMismatch, "expected `UInt8`, got `i64`", series_as_uint8(s));
  // An empty name ends the text with two backquotes.
  auto e = series_as_string(make_series<Int32Type>("", {1}));
  ASSERT_FALSE(e.has_value());
  const std::string text = e.error().display();
  EXPECT_EQ(text.substr(text.size() - 2), "``");
  ASSERT_OK(series_as_null(series_new_null("n", 1)));
  ASSERT_OK(series_as_row_idx(make_series<UInt32Type>("r", {1})));
}

TEST(SeriesViewsTest, DowncastMismatchPanics) {
  Series s = make_series<StringType>("x", {"a"});
  EXPECT_PANIC("implementation error, cannot get ref Int64 from String", (void)downcast_series<Int64Type>(s));
}

}  // namespace
}  // namespace vexil
