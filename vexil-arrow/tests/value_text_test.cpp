/// Tests of the value texts of primitive array elements.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "vexil-arrow/array/primitive/primitive.h"
#include "vexil-arrow/fmt/value_text.h"
#include "vexil-testing/testing.h"

namespace vexil::arrow {
namespace {

// The logical type comes in separately from the storage type T, so int32_t can back date32, time32
// and year-month intervals alike. Nothing here checks that the two fit, so each call has to pair
// them itself. The nullopt validity means no row is null.
template <class T>
PrimitiveArray<T> make(ArrowDataType dtype, std::vector<T> values) {
  return PrimitiveArray<T>::new_unchecked(std::move(dtype), Buffer<T>(Vec<T>::from_span(values)), std::nullopt);
}

// If no writer exists for the type, the result is one "error: " entry however many values were
// given. A row that fails gets its own entry and the loop goes on, so {3661, 86400} yields a time
// followed by an error.
template <class T>
std::vector<std::string> texts(ArrowDataType dtype, std::vector<T> values) {
  const PrimitiveArray<T> a = make<T>(std::move(dtype), std::move(values));
  std::vector<std::string> out;
  auto w = primitive_value_writer_for(a);
  if (!w) return {"error: " + std::string(w.error().message())};
  for (size_t i = 0; i < a.len(); ++i) {
    std::string s;
    // The string is fresh for each row, and whatever a failing call wrote into it is dropped in
    // favour of the message.
    Status st = (*w)(s, i);
    out.push_back(st ? s : "error: " + std::string(st.error().message()));
  }
  return out;
}

using V = std::vector<std::string>;

TEST(ValueTextTest, NumbersDurationsIntervalsDecimals) {
  EXPECT_EQ(texts<int8_t>(ArrowDataType::int8(), {-128, 0, 127}), (V{"-128", "0", "127"}));
  EXPECT_EQ(texts<uint64_t>(ArrowDataType::uint64(), {UINT64_MAX}), (V{"18446744073709551615"}));
  EXPECT_EQ(texts<i128>(ArrowDataType::int128(), {-(i128(1) << 100)}), (V{"-1267650600228229401496703205376"}));
  const double inf = std::numeric_limits<double>::infinity();
  // Doubles are written without an exponent however large or small, whole values carry no ".0",
  // and negative zero keeps its sign.
  EXPECT_EQ(texts<double>(ArrowDataType::float64(), {3.0, 0.1, 1e21, -0.0, std::nan(""), inf, -inf, -2.5e-7}),
            (V{"3", "0.1", "1000000000000000000000", "-0", "NaN", "inf", "-inf", "-0.00000025"}));
  EXPECT_EQ(texts<float>(ArrowDataType::float32(), {0.1f, 16777216.0f}), (V{"0.1", "16777216"}));
  EXPECT_EQ(texts<int64_t>(ArrowDataType::duration(TimeUnit::Second), {-5}), (V{"-5s"}));
  EXPECT_EQ(texts<int64_t>(ArrowDataType::duration(TimeUnit::Microsecond), {7}), (V{"7us"}));
  EXPECT_EQ(texts<int32_t>(ArrowDataType::interval(IntervalUnit::YearMonth), {14}), (V{"14m"}));
  // With scale 2 the last two digits are the fraction. -5 has no integer digits, so a zero is
  // filled in and the sign kept: -0.05.
  EXPECT_EQ(texts<i128>(ArrowDataType::decimal(10, 2), {12345, 105, -5, 100, -12345}),
            (V{"123.45", "1.05", "-0.05", "1.00", "-123.45"}));
  // Scale 0 still prints one fraction digit.
  EXPECT_EQ(texts<i128>(ArrowDataType::decimal(10, 0), {7}), (V{"7.0"}));
}

TEST(ValueTextTest, DatesTimesAndTimestamps) {
  // Values count days from 1970-01-01. Day 2932896 is 9999-12-31, so the next one shows the plus
  // sign that five-digit years get.
  EXPECT_EQ(texts<int32_t>(ArrowDataType::date32(), {19000, -1, -719529, 2932897, INT32_MIN}),
            (V{"2022-01-08", "1969-12-31", "-0001-12-31", "+10000-01-01", "error: out-of-range date"}));
  // Milliseconds round down to the day, so -1 belongs to the day before the epoch.
  EXPECT_EQ(texts<int64_t>(ArrowDataType::date64(), {1500, -1}), (V{"1970-01-01", "1969-12-31"}));
  // 86399 is the last second of a day, so 86400 is the first value refused.
  EXPECT_EQ(texts<int32_t>(ArrowDataType::time32(TimeUnit::Second), {3661, 86400}),
            (V{"01:01:01", "error: invalid time"}));
  EXPECT_EQ(texts<int32_t>(ArrowDataType::time32(TimeUnit::Millisecond), {1500}), (V{"00:00:01.500"}));
  EXPECT_EQ(texts<int64_t>(ArrowDataType::time64(TimeUnit::Microsecond), {1}), (V{"00:00:00.000001"}));
  // The fraction takes three, six or nine digits, the fewest that lose nothing.
  EXPECT_EQ(texts<int64_t>(ArrowDataType::time64(TimeUnit::Nanosecond), {1'500'000'000, 1, -1}),
            (V{"00:00:01.500", "00:00:00.000000001", "error: invalid time"}));
  const auto ms = ArrowDataType::timestamp(TimeUnit::Millisecond);
  EXPECT_EQ(texts<int64_t>(ms, {0, 1500, -1, INT64_MAX}),
            (V{"1970-01-01 00:00:00", "1970-01-01 00:00:01.500", "1969-12-31 23:59:59.999",
               "error: invalid or out-of-range datetime"}));
  const auto zoned = [](const char* tz) { return ArrowDataType::timestamp(TimeUnit::Second, NameStr(tz)); };
  EXPECT_EQ(texts<int64_t>(zoned("UTC"), {0}), (V{"1970-01-01 00:00:00 +00:00"}));
  EXPECT_EQ(texts<int64_t>(zoned("+02:00"), {0}), (V{"1970-01-01 02:00:00 +02:00"}));
  EXPECT_EQ(texts<int64_t>(zoned("-05:30"), {0}), (V{"1969-12-31 18:30:00 -05:30"}));
  // Both instants are midnight UTC; summer time adds two hours and winter time one, and the
  // abbreviation follows.
  EXPECT_EQ(texts<int64_t>(zoned("Europe/Berlin"), {1'719'792'000, 1'704'067'200}),
            (V{"2024-07-01 02:00:00 CEST", "2024-01-01 01:00:00 CET"}));
  // An unknown zone is no error: the raw number is printed with the zone name.
  EXPECT_EQ(texts<int64_t>(zoned("Nowhere/Land"), {5}), (V{"5 (Nowhere/Land)"}));
  EXPECT_EQ(texts<float16>(ArrowDataType::float16(), {float16{}}), (V{"error: no value text for Float16"}));
}

}  // namespace
}  // namespace vexil::arrow
