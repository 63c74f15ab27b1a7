/// Tests of the value texts: every variant without a cut, and the cut of long byte strings and lists.
#include "vexil-core/fmt/value_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "vexil-testing/scoped_env.h"
#include "vexil-core/tests/series_test_util.h"
#include "vexil-testing/testing.h"

namespace vexil {
namespace {

// Checks the text that value_text and format_list_display give for single values and lists. Most
// tests walk a table of inputs and expected texts, turn each value into text and compare the
// strings exactly. Cut limits reach value_text as an argument, with kNoCut for none, while
// format_list_display takes its limit from an environment variable, so that test sets the variable
// around each call. The helper below wraps the shared implementation of a Series as a list value,
// which lets the tables hold lists beside plain values.
AnyValue list_of(const Series& s) { return AnyValue(av::List{s.shared_impl()}); }

TEST(ValueTextTest, ValueTexts) {
  // The space, the zero byte and 0xFF come out as \x20, \x00 and \xff, while the quote byte is
  // written as it is, so the expected text ends in two quotes.
  const std::vector<uint8_t> bytes = {'a', ' ', 'b', 0x00, 0xFF, '"'};
  std::vector<uint8_t> long_bytes(100, 'z');
  // Times count nanoseconds since midnight: 45'000'250'000'000 is 45000.25 seconds, hence
  // 12:30:00.250. Fractions take three, six or nine digits, as few as show the value exactly. A
  // duration of 90'061'500 ms splits into 86400 + 3600 + 60 + 1 seconds and 500 ms, and a negative
  // one carries the sign on each part. The rest below a second stays in one unit: 1500
  // microseconds are not split, but 2'000'000 ns become 2ms.
  struct Case {
    AnyValue value;
    std::string text;
  } cases[] = {
      {AnyValue(uint32_t{12}), "12"},
      {AnyValue(int8_t{-3}), "-3"},
      {AnyValue(uint64_t{18446744073709551615ULL}), "18446744073709551615"},
      {AnyValue(2.5), "2.5"},
      {AnyValue(true), "true"},
      {AnyValue(), "null"},
      {AnyValue::string("plain"), "plain"},
      {AnyValue(av::Date{0}), "1970-01-01"},
      {AnyValue(av::Date{-1}), "1969-12-31"},
      {AnyValue(av::Date{2932897}), "+10000-01-01"},
      {AnyValue(av::Time{0}), "00:00:00"},
      {AnyValue(av::Time{45'000'250'000'000}), "12:30:00.250"},
      {AnyValue(av::Time{86'399'999'999'999}), "23:59:59.999999999"},
      {AnyValue(av::Datetime{1500, TimeUnit::Milliseconds, std::nullopt}), "1970-01-01 00:00:01.500"},
      {AnyValue(av::Datetime{-1, TimeUnit::Nanoseconds, std::nullopt}), "1969-12-31 23:59:59.999999999"},
      {AnyValue(av::Datetime{1, TimeUnit::Microseconds, std::nullopt}), "1970-01-01 00:00:00.000001"},
      {AnyValue(av::Datetime{INT64_MAX, TimeUnit::Nanoseconds, std::nullopt}), "2262-04-11 23:47:16.854775807"},
      {AnyValue(av::Duration{0, TimeUnit::Milliseconds}), "0ms"},
      {AnyValue(av::Duration{0, TimeUnit::Microseconds}), "0\u00b5s"},
      {AnyValue(av::Duration{90'061'500, TimeUnit::Milliseconds}), "1d 1h 1m 1s 500ms"},
      {AnyValue(av::Duration{-90'000, TimeUnit::Milliseconds}), "-1m -30s"},
      {AnyValue(av::Duration{1500, TimeUnit::Microseconds}), "1500\u00b5s"},
      {AnyValue(av::Duration{2'000'000, TimeUnit::Nanoseconds}), "2ms"},
      {AnyValue(av::Duration{86'400'000'000'001, TimeUnit::Nanoseconds}), "1d 1ns"},
      {AnyValue(av::Binary{bytes}), "b\"a\\x20b\\x00\\xff\"\""},
      {AnyValue(av::Binary{long_bytes}), "b\"" + std::string(100, 'z') + "\""},
      {AnyValue(av::BinaryOwned{{}}), "b\"\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(any_value_debug(c.value));
    ASSERT_OK_AND_ASSIGN(std::string text, value_text(c.value, kNoCut));
    EXPECT_EQ(text, c.text);
  }
}

// A time must lie from 0 up to, but not including, 86'400'000'000'000 ns, the length of a day. The
// two times here sit just outside both ends; the largest valid one is in the table of the test
// above.
TEST(ValueTextTest, ValuesWithoutAText) {
  EXPECT_ENGINE_ERROR(ComputeError, "invalid time", value_text(AnyValue(av::Time{-1}), kNoCut));
  EXPECT_ENGINE_ERROR(ComputeError, "invalid time", value_text(AnyValue(av::Time{86'400'000'000'000}), kNoCut));
  // The range is checked before the zone is read.
  EXPECT_ENGINE_ERROR(ComputeError, "invalid or out-of-range datetime",
                      value_text(AnyValue(av::Datetime{INT64_MAX, TimeUnit::Milliseconds, "UTC"}), kNoCut));
  EXPECT_ENGINE_ERROR(ComputeError, "out-of-range date", value_text(AnyValue(av::Date{INT32_MAX}), kNoCut));
}

// Strings inside a list are quoted and their inner quotes escaped, unlike a string value on its
// own, while a null element stays a bare word. Whole floats keep their ".0", so 1.0 does not read
// as an integer.
TEST(ValueTextTest, ListsWithoutACutShowEveryElement) {
  const Series ints = test::make_series<Int32Type>("a", {1, std::nullopt, 3, 4, 5});
  const Series texts = test::make_series<StringType>("t", {"a", "say \"hi\"", std::nullopt});
  const Series floats = test::make_series<Float64Type>("f", {1.0, 0.5});
  const Series empty = test::make_series<Int32Type>("e", {});
  struct Case {
    AnyValue value;
    std::string text;
  } cases[] = {
      {list_of(ints), "[1, null, 3, 4, 5]"},
      {list_of(texts), "[\"a\", \"say \\\"hi\\\"\", null]"},
      {list_of(floats), "[1.0, 0.5]"},
      {list_of(empty), "[]"},
  };
  for (const Case& c : cases) {
    ASSERT_OK_AND_ASSIGN(std::string text, value_text(c.value, kNoCut));
    EXPECT_EQ(text, c.text);
  }
}

TEST(ValueTextTest, CutLimitsShortenLongValuesOnly) {
  const Series ints = test::make_series<Int32Type>("a", {1, 2, 3, 4, 10});
  const Series empty = test::make_series<Int32Type>("e", {});
  const std::vector<uint8_t> bytes = {'a', 'b', 'c'};
  struct Case {
    AnyValue value;
    // The first limit counts bytes of a binary value, the second counts list elements. A list
    // limit of 3 on five elements shows the first two, the ellipsis and the last one; a limit of 0
    // leaves the ellipsis alone. A value no longer than its limit gets no ellipsis, even when both
    // are 0.
    ValueTextLimits limits;
    std::string text;
  } cases[] = {
      {list_of(ints), {std::nullopt, 3}, "[1, 2, \u2026 10]"},
      {list_of(ints), {std::nullopt, 1}, "[\u2026 10]"},
      {list_of(ints), {std::nullopt, 0}, "[\u2026]"},
      {list_of(ints), {std::nullopt, 5}, "[1, 2, 3, 4, 10]"},
      {list_of(empty), {std::nullopt, 0}, "[]"},
      {AnyValue(av::Binary{bytes}), {2, std::nullopt}, "b\"ab\"\u2026"},
      {AnyValue(av::Binary{bytes}), {0, std::nullopt}, "b\"\"\u2026"},
      {AnyValue(av::Binary{bytes}), {3, std::nullopt}, "b\"abc\""},
      {AnyValue(av::Binary{{}}), {0, std::nullopt}, "b\"\""},
  };
  for (const Case& c : cases) {
    ASSERT_OK_AND_ASSIGN(std::string text, value_text(c.value, c.limits));
    EXPECT_EQ(text, c.text);
  }
}


TEST(ValueTextTest, DisplayedListsReadTheCellLimitAtEveryCall) {
  const Series three = test::make_series<Int32Type>("a", {1, 2, 3});
  const Series four = test::make_series<Int32Type>("a", {1, 2, 3, 4});
  const Series two = test::make_series<Int32Type>("a", {1, 2});
  const Series texts = test::make_series<StringType>("t", {"a", "b", std::nullopt});
  const Series empty = test::make_series<Int32Type>("e", {});
  // Nested lists are cut by the same limit.
  std::vector<std::optional<arrow::ArrayRef>> rows;
  // The last two entries only give `rows` its four places; the next two lines replace them with
  // {6, 7} and {5}.
  for (const Series* s : {&four, &empty, &two, &two}) rows.emplace_back(s->chunks()[0]->boxed_clone());
  rows[2] = test::make_series<Int32Type>("a", {6, 7}).chunks()[0]->boxed_clone();
  rows[3] = test::make_series<Int32Type>("a", {5}).chunks()[0]->boxed_clone();
  const Series nested = wrap_column_as_series(ChunkedColumn<ListType>::from_options("n", rows));
  struct Case {
    // An absent setting means the variable is unset. The limit is then 3, as three elements show
    // whole and four are cut; "abc" gives the same result, and "-1" turns the cut off.
    std::optional<std::string> setting;
    const Series* list;
    std::string text;
  } cases[] = {
      {std::nullopt, &three, "[1, 2, 3]"},
      {std::nullopt, &four, "[1, 2, \u2026 4]"},
      {std::nullopt, &texts, "[\"a\", \"b\", null]"},
      {"1", &two, "[\u2026 2]"},
      {"0", &two, "[\u2026]"},
      {"0", &empty, "[]"},
      {"-1", &four, "[1, 2, 3, 4]"},
      {"abc", &four, "[1, 2, \u2026 4]"},
      {"2", &texts, "[\"a\", \u2026 null]"},
      {std::nullopt, &nested, "[[1, 2, \u2026 4], [], \u2026 [5]]"},
      {"-1", &nested, "[[1, 2, 3, 4], [], [6, 7], [5]]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting.value_or("unset"));
    // Built inside the loop, before the formatting call, so each case sees its own setting and the
    // old value is back before the next case starts.
    test::ScopedEnv env("VEXIL_FMT_TABLE_CELL_LIST_LEN", c.setting);
    std::string out;
    ASSERT_OK(format_list_display(out, c.list->impl()));
    EXPECT_EQ(out, c.text);
  }
}

}  // namespace
}  // namespace vexil
