/// Tests of the display texts: floats, digit grouping, value cells, Series rows and the Series display.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "vexil-core/fmt/value_text.h"
#include "vexil-core/series/from_any_values.h"
#include "vexil-core/tests/categorical/categorical_test_util.h"
#include "vexil-testing/scoped_env.h"
#include "vexil-core/tests/series_test_util.h"
#include "vexil-testing/testing.h"

namespace vexil {
namespace {

TEST(DisplayTest, FloatTexts) {
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<std::pair<double, std::string>> cases = {
      {1.0, "1.0"},          {-0.0, "-0.0"},        {999998.0, "999998.0"},      {999999.0, "9.99999e5"},
      {2.0e6, "2e6"},        {-2.0e6, "-2e6"},      {123456789.0, "1.23456789e8"}, {1.5e9, "1.5000e9"},
      {1e15, "1.0000e15"},   {0.5, "0.5"},          {1e-7, "0.0000001"},         {1.5e-7, "1.5000e-7"},
      {-2.5e-8, "-2.5000e-8"}, {12.0000000001, "12.0"}, {0.1 + 0.2, "0.3"},      {1.0 / 3, "0.333333"},
      {123456.7890123, "123456.789012"}, {1234567891.0, "1.2346e9"}, {std::nan(""), "NaN"},
      {inf, "inf"},          {-inf, "-inf"},        {double(0.1f), "0.1"},
  };
  for (const auto& [x, text] : cases) {
    std::string out;
    format_float(out, x);
    EXPECT_EQ(out, text) << x;
  }
}

TEST(DisplayTest, DigitGroupsAndIntegers) {
  struct Case {
    std::string text;
    uint8_t size;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"7", 3, "7"},         {"999", 3, "999"},          {"1000", 3, "1_000"}, {"1234567", 3, "1_234_567"},
      {"-1234", 3, "-1_234"}, {"100000", 3, "100_000"},  {"-5", 3, "-5"},      {"+1234", 3, "+1_234"},
      {"-", 3, "-"},         {"123456", 0, "123456"},    {"12345", 2, "1_23_45"},
  };
  for (const Case& c : cases) EXPECT_EQ(group_digits(c.text, c.size, "_"), c.expected) << c.text;
  EXPECT_EQ(group_digits("1234", 3, ", "), "1, 234");
  std::string out;
  format_integer(out, 6, int64_t(42));
  format_integer(out, 1, int64_t(42));
  format_integer(out, 0, std::numeric_limits<int64_t>::min());
  format_integer(out, 0, std::numeric_limits<uint64_t>::max());
  EXPECT_EQ(out, "    4242-922337203685477580818446744073709551615");
}

TEST(DisplayTest, ValueCellsAndRows) {
  const Series list = test::make_series<Int32Type>("", {1, 2, 3, 4});
  const Series cats = test::categorical_series({"b", "a"});
  std::vector<std::pair<AnyValue, std::string>> cells = {
      {AnyValue::null(), "null"},
      {AnyValue(true), "true"},
      {AnyValue::string("say \"hi\""), "\"say \"hi\"\""},
      {AnyValue(int8_t(-128)), "-128"},
      {AnyValue(1.5f), "1.5"},
      {AnyValue(av::Date{19727}), "2024-01-05"},
      {AnyValue(av::Duration{90061, TimeUnit::Milliseconds}), "1m 30s 61ms"},
      {AnyValue(av::List{list.shared_impl()}), "[1, 2, \u2026 4]"},
      {cats.get_value_unchecked(0), "\"b\""},
  };
  for (const auto& [v, text] : cells) {
    std::string out;
    ASSERT_OK(any_value_display_fmt(v, out));
    EXPECT_EQ(out, text);
  }
  std::string out;
  EXPECT_ENGINE_ERROR(InvalidOperation, "activate 'dtype-i128, ' feature",
                      any_value_display_fmt(AnyValue(__int128(1)), out));

  // The cut counts characters, not bytes, and a cut row has no closing quote.
  const SeriesRowSettings cut{true, 3};
  const std::vector<std::pair<AnyValue, std::string>> rows = {
      {AnyValue::string("abc"), "\t\"abc\"\n"},     {AnyValue::string("abcd"), "\t\"abc\u2026\n"},
      {AnyValue::string(""), "\t\"\"\n"},           {AnyValue::string("\u00e9\u00e9\u00e9"), "\t\"\u00e9\u00e9\u00e9\"\n"},
      {AnyValue::string("\u00e9\u00e9\u00e9\u00e9"), "\t\"\u00e9\u00e9\u00e9\u2026\n"},
      {AnyValue::null(), "\tnull\n"},
  };
  for (const auto& [v, text] : rows) {
    std::string line;
    ASSERT_OK(write_series_row(cut, v, line));
    EXPECT_EQ(line, text);
  }
  std::string plain;
  ASSERT_OK(write_series_row(SeriesRowSettings{}, AnyValue::string("abcdef"), plain));
  EXPECT_EQ(plain, "\t\"abcdef\"\n");
}

TEST(DisplayTest, SeriesTexts) {
  std::vector<std::optional<int64_t>> twelve;
  for (int64_t i = 1; i <= 12; ++i) twelve.push_back(i);
  const Series ints = test::make_series<Int64Type>("a", twelve);
  const Series texts = test::make_series<StringType>("s", {"a long text of forty characters or so...", std::nullopt});
  std::vector<AnyValue> days = {AnyValue(av::Date{0})};
  ASSERT_OK_AND_ASSIGN(Series dates, series_from_any_values_and_dtype("", days, DataType::date(), true));
  std::vector<AnyValue> stamps = {AnyValue(av::Datetime{0, TimeUnit::Microseconds, std::nullopt})};
  ASSERT_OK_AND_ASSIGN(Series ts, series_from_any_values_and_dtype("t", stamps, DataType::datetime(TimeUnit::Microseconds), true));
  const std::string head = "shape: (12,)\nSeries: 'a' [i64]\n[\n\t1\n\t2\n\t3\n\t4\n\t5\n\t\u2026\n";
  struct Case {
    const Series* series;
    std::optional<std::string> rows;
    std::optional<std::string> str_len;
    std::string text;
  };
  const std::vector<Case> cases = {
      {&ints, std::nullopt, std::nullopt, head + "\t8\n\t9\n\t10\n\t11\n\t12\n]"},
      {&ints, "3", std::nullopt, "shape: (12,)\nSeries: 'a' [i64]\n[\n\t1\n\t2\n\t\u2026\n\t12\n]"},
      {&ints, "0", std::nullopt, "shape: (12,)\nSeries: 'a' [i64]\n[\n\t\u2026\n]"},
      {&ints, "-1", std::nullopt, "shape: (12,)\nSeries: 'a' [i64]\n[\n\t1\n\t2\n\t3\n\t4\n\t5\n\t6\n\t7\n\t8\n\t9\n\t10\n\t11\n\t12\n]"},
      {&texts, std::nullopt, std::nullopt,
       "shape: (2,)\nSeries: 's' [str]\n[\n\t\"a long text of forty character\u2026\n\tnull\n]"},
      {&texts, std::nullopt, "4", "shape: (2,)\nSeries: 's' [str]\n[\n\t\"a lo\u2026\n\tnull\n]"},
      // A null row is never cut, however short the limit.
      {&texts, std::nullopt, "0", "shape: (2,)\nSeries: 's' [str]\n[\n\t\"\u2026\n\tnull\n]"},
      {&texts, std::nullopt, "1", "shape: (2,)\nSeries: 's' [str]\n[\n\t\"a\u2026\n\tnull\n]"},
      {&texts, std::nullopt, "-1", "shape: (2,)\nSeries: 's' [str]\n[\n\t\"a long text of forty characters or so...\"\n\tnull\n]"},
      {&dates, std::nullopt, std::nullopt, "shape: (1,)\nSeries: '' [date]\n[\n\t1970-01-01\n]"},
      {&ts, std::nullopt, std::nullopt, "shape: (1,)\nSeries: 't' [datetime[\u03bcs]]\n[\n\t1970-01-01 00:00:00\n]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    test::ScopedEnv rows("VEXIL_FMT_MAX_ROWS", c.rows);
    test::ScopedEnv len("VEXIL_FMT_STR_LEN", c.str_len);
    std::string out;
    ASSERT_OK(format_series(*c.series, out));
    EXPECT_EQ(out, c.text);
  }
  const Series big = series_full_null("n", 1234567, DataType::null());
  std::string out;
  ASSERT_OK(format_series(big, out));
  EXPECT_EQ(out.substr(0, 40), "shape: (1_234_567,)\nSeries: 'n' [null]\n[");
}

}  // namespace
}  // namespace vexil
