/// Tests of AnyValue types, conversions, number extraction and null-aware equality.
#include "vexil-core/datatypes/any_value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "vexil-arrow/fmt/number_text.h"
#include "vexil-core/tests/tag_type_lists.h"
#include "vexil-testing/testing.h"

namespace vexil {
namespace {

// Pins down how AnyValue scalars report their type, take over borrowed data, convert between
// types, yield native numbers and compare with null treated as a value. Most tests are tables run
// through one loop, where SCOPED_TRACE names the failing row. Results are often compared as debug
// text, which checks variant, payload and parameters in one step. Two helpers turn optional
// results into such text and use "none" when there is no result. The last tests cover the bounds
// of numeric types and the float writer that the extraction helper itself relies on.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// "none" means the call gave no value, while a null AnyValue prints as "Null". The cast table
// needs both: null to Int64 gives "none", but null to Null gives "Null".
std::string show(const std::optional<AnyValue>& v) { return v ? any_value_debug(*v) : "none"; }

TEST(AnyValueTest, DtypeOfValue) {
  // The value holds a code and no categories here, so the reported type has none either and falls
  // back to Physical order.
  EXPECT_EQ(dtype_of_value(av::CategoricalOwned{3, nullptr, nullptr}).debug(), "Categorical(None, Physical)");
  EXPECT_EQ(dtype_of_value(av::Datetime{1, TimeUnit::Milliseconds, "UTC"}).display(), "datetime[ms, UTC]");
  EXPECT_EQ(dtype_of_value(AnyValue::string_owned("x")).display(), "str");
  EXPECT_EQ(dtype_of_value(av::BinaryOwned{{1, 2}}).display(), "binary");
  EXPECT_EQ(dtype_of_value(AnyValue()).display(), "null");
}

TEST(AnyValueTest, IntoOwnedCopiesBorrowedParts) {
  // At 36 bytes the text cannot sit inline in a 24-byte string object, so the owned value has to
  // keep its own buffer.
  std::string text = "a text longer than twenty-four bytes";
  AnyValue owned = value_into_owned(AnyValue::string(text));
  std::string zone = "Europe/Amsterdam";
  AnyValue dt = value_into_owned(av::Datetime{5, TimeUnit::Microseconds, std::string_view(zone)});
  AnyValue plain = value_into_owned(av::Datetime{5, TimeUnit::Microseconds, std::nullopt});
  // Overwriting with the same length reuses the existing buffers. A value that still viewed them
  // would now read a run of x, so a missed copy fails the comparisons below.
  text.assign(text.size(), 'x');
  zone.assign(zone.size(), 'x');
  EXPECT_EQ(*value_as_str(owned), "a text longer than twenty-four bytes");
  ASSERT_TRUE(dt.is(AvTag::DatetimeOwned));
  EXPECT_EQ(dt.get_if<av::DatetimeOwned>()->zone->view(), "Europe/Amsterdam");
  // Without a zone the variant still changes to DatetimeOwned; the absent zone becomes a null
  // pointer, so readers must test it before use.
  ASSERT_TRUE(plain.is(AvTag::DatetimeOwned));
  EXPECT_FALSE(plain.get_if<av::DatetimeOwned>()->zone);
  // An owned value stays valid after the value it was copied from is released.
  AnyValue copy;
  { AnyValue tmp = owned; copy = tmp; }
  EXPECT_EQ(*value_as_str(copy), "a text longer than twenty-four bytes");
}

TEST(AnyValueTest, CastValueStrict) {
  struct Case {
    AnyValue v;
    DataType to;
    const char* expected;
  };
  // Conversions to coarser units round down, not toward zero: -1 ms lies on day -1, and -1500 us
  // becomes -2 ms. The time of day wraps the same way, so -1 ns gives 86400000000000 - 1 =
  // 86399999999999. The result "none" marks a refused pair, and the string variant matters: a
  // borrowed "ab" converts to Binary, an owned one does not.
  const Case cases[] = {
      {kNaN, DataType::boolean(), "Boolean(true)"},
      {int8_t{0}, DataType::boolean(), "Boolean(false)"},
      {true, DataType::boolean(), "Boolean(true)"},
      {int64_t{-1}, DataType::string(), "StringOwned(\"-1\")"},
      {1.5, DataType::string(), "StringOwned(\"1.5\")"},
      {uint64_t{18446744073709551615ULL}, DataType::string(), "StringOwned(\"18446744073709551615\")"},
      {true, DataType::string(), "StringOwned(\"1\")"},
      {AnyValue(), DataType::int64(), "none"},
      {AnyValue(), DataType::null(), "Null"},
      {AnyValue::string("12"), DataType::uint8(), "UInt8(12)"},
      {AnyValue::string("ab"), DataType::binary(), "Binary([97, 98])"},
      {AnyValue::string_owned("ab"), DataType::binary(), "none"},
      {AnyValue::string("ab"), DataType::date(), "none"},
      {av::Datetime{86399999, TimeUnit::Milliseconds, {}}, DataType::date(), "Date(0)"},
      {av::Datetime{-1, TimeUnit::Milliseconds, {}}, DataType::date(), "Date(-1)"},
      {av::Date{1}, DataType::datetime(TimeUnit::Microseconds, NameStr("UTC")),
       "Datetime(86400000000, Microseconds, None)"},
      {av::Datetime{-1, TimeUnit::Nanoseconds, {}}, DataType::time(), "Time(86399999999999)"},
      {av::Datetime{1500, TimeUnit::Milliseconds, {}}, DataType::time(), "Time(1500000000)"},
      {av::Time{1500}, DataType::duration(TimeUnit::Microseconds), "Duration(1, Microseconds)"},
      {av::Duration{-1500, TimeUnit::Microseconds}, DataType::duration(TimeUnit::Milliseconds),
       "Duration(-2, Milliseconds)"},
      {av::Categorical{1, nullptr, nullptr}, DataType::categorical(), "Categorical(1, None, None)"},
      {av::Categorical{1, nullptr, nullptr}, DataType::string(), "none"},
      {int32_t{7}, DataType::datetime(TimeUnit::Milliseconds), "Datetime(7, Milliseconds, None)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(any_value_debug(c.v) + " -> " + c.to.debug());
    EXPECT_EQ(show(cast_value_strict(c.v, c.to)), c.expected);
  }
  // An integer source takes over the zone of the target type, whereas the Date row in the table
  // gives None for a UTC target.
  DataType utc = DataType::datetime(TimeUnit::Milliseconds, NameStr("UTC"));
  EXPECT_EQ(show(cast_value_strict(int64_t{3}, utc)), "Datetime(3, Milliseconds, Some(\"UTC\"))");
}

TEST(AnyValueTest, TemporalConstructors) {
  EXPECT_EQ(any_value_debug(value_as_date(int32_t{3})), "Date(3)");
  // Null passes through unchanged instead of reaching the panic for a wrong type.
  EXPECT_TRUE(value_as_time(AnyValue()).is_null());
  EXPECT_EQ(any_value_debug(value_as_duration(int64_t{4}, TimeUnit::Nanoseconds)), "Duration(4, Nanoseconds)");
  // The source width has to match the storage of the target: a date is built from int32, so even a
  // small int64 such as 3 panics.
  EXPECT_PANIC("cannot create date from other type. dtype: ", (void)value_as_date(int64_t{3}));
  EXPECT_PANIC("cannot create date from other type", (void)value_as_datetime(1.0, TimeUnit::Nanoseconds, {}));
}

TEST(AnyValueTest, AsI128) {
  // Stricter than any_value_extract: a whole float, a boolean and a date give nothing here,
  // although extraction reads true as 1 and Date(19000) as 19000.
  EXPECT_FALSE(value_as_i128(2.0));
  // The largest uint64 must be widened as unsigned; a detour through int64 would turn it into -1.
  EXPECT_EQ(*value_as_i128(uint64_t{18446744073709551615ULL}), static_cast<__int128>(18446744073709551615ULL));
  EXPECT_FALSE(value_as_i128(true));
  EXPECT_FALSE(value_as_i128(av::Date{1}));
}

// Renders an extracted number as text so that one string comparison serves every target type.
// Integers are widened to __int128, which holds the full range of both int64 and uint64, and
// floats are widened to double.
template <class N>
std::string ex(const AnyValue& v) {
  auto r = any_value_extract<N>(v);
  if (!r) return "none";
  std::string out;
  if constexpr (std::is_floating_point_v<N>) {
    write_f64_text(out, static_cast<double>(*r));
  } else {
    write_i128_text(out, static_cast<__int128>(*r));
  }
  return out;
}

TEST(AnyValueTest, ExtractNumbers) {
  // 2^64 is one more than the largest uint64. The cast comes before the shift because shifting a
  // 64-bit one by 64 would be undefined.
  const __int128 k2p64 = static_cast<__int128>(1) << 64;
  EXPECT_EQ(ex<float>(true), "1.0");
  EXPECT_EQ(ex<uint8_t>(int8_t{-1}), "none");
  EXPECT_EQ(ex<int8_t>(int8_t{-1}), "-1");
  // 2^63 is one more than the largest int64, so the value is refused rather than reinterpreted as
  // negative.
  EXPECT_EQ(ex<int64_t>(uint64_t{1ULL << 63}), "none");
  EXPECT_EQ(ex<int32_t>(uint32_t{4294967295u}), "none");
  EXPECT_EQ(ex<uint64_t>(k2p64), "none");
  EXPECT_EQ(ex<int8_t>(__int128{-1}), "-1");
  // NaN has no integer value, but a float target keeps it.
  EXPECT_EQ(ex<int32_t>(kNaN), "none");
  EXPECT_EQ(ex<double>(kNaN), "NaN");
  // Narrowing to float does not refuse large values: they become infinity with their sign kept.
  EXPECT_EQ(ex<float>(1e300), "inf");
  EXPECT_EQ(ex<float>(-1e300), "-inf");
  // The fraction is dropped before the range check, so -0.9 becomes 0 and 255.9 becomes 255 for
  // uint8, while 256.0 is out of range.
  EXPECT_EQ(ex<uint8_t>(-0.9), "0");
  EXPECT_EQ(ex<uint8_t>(255.9), "255");
  EXPECT_EQ(ex<uint8_t>(256.0), "none");
  EXPECT_EQ(ex<int32_t>(2147483648.0f), "none");
  EXPECT_EQ(ex<int32_t>(2147483647.9), "2147483647");
  // The limits are not symmetric: -2^63 is the smallest int64, but 2^63 is one too many. A check
  // against the int64 maximum converted to double would miss this, since that maximum rounds up to
  // 2^63.
  EXPECT_EQ(ex<int64_t>(-9223372036854775808.0), "-9223372036854775808");
  EXPECT_EQ(ex<int64_t>(9223372036854775808.0), "none");
  // The digits are the exact value of the double nearest to 1e38. The next value, 1.8e38, exceeds
  // 2^127, which is about 1.7e38.
  EXPECT_EQ(ex<__int128>(1e38), "99999999999999997748809823456034029568");
  EXPECT_EQ(ex<__int128>(1.8e38), "none");
  EXPECT_EQ(ex<int32_t>(av::Date{19000}), "19000");
  // Temporal values are extracted as their raw count and range-checked like integers: 2^40 =
  // 1099511627776 fits int64 but not int32.
  EXPECT_EQ(ex<int32_t>(av::Datetime{1LL << 40, TimeUnit::Nanoseconds, {}}), "none");
  EXPECT_EQ(ex<int64_t>(av::Datetime{1LL << 40, TimeUnit::Nanoseconds, {}}), "1099511627776");
  // A category code is not a number to callers, so even code 1 yields nothing.
  EXPECT_EQ(ex<int32_t>(av::Categorical{1, nullptr, nullptr}), "none");
  EXPECT_EQ(ex<int32_t>(av::BinaryOwned{{1}}), "none");
}

TEST(AnyValueTest, ExtractTexts) {
  struct Case {
    const char* text;
    const char* as_i32;
    const char* as_u8;
    const char* as_f64;
  };
  // Integer targets also accept float notation and then truncate: "12.9" gives 12, and "-0.5"
  // gives 0 even for uint8, while "-42" does not fit there. Nothing is trimmed or skipped, so
  // spaces, thousands separators and hex prefixes are refused. "1e400" overflows to infinity,
  // which only the float target can hold, and "1e-400" underflows to 0.
  const Case cases[] = {
      {"42", "42", "42", "42.0"},
      {"+42", "42", "42", "42.0"},
      {"-42", "-42", "none", "-42.0"},
      {"007", "7", "7", "7.0"},
      {"4.2e1", "42", "42", "42.0"},
      {"1e3", "1000", "none", "1000.0"},
      {"12.9", "12", "12", "12.9"},
      {"-0.5", "0", "0", "-0.5"},
      {"300", "300", "none", "300.0"},
      {"1234567890123456789012345678901234567890", "none", "none", "1.2345678901234568e39"},
      {"", "none", "none", "none"},
      {"+", "none", "none", "none"},
      {" 1", "none", "none", "none"},
      {"1 ", "none", "none", "none"},
      {"1,000", "none", "none", "none"},
      {"0x10", "none", "none", "none"},
      {"abc", "none", "none", "none"},
      {"inf", "none", "none", "inf"},
      {"-Infinity", "none", "none", "-inf"},
      {"NaN", "none", "none", "NaN"},
      {"nan(1)", "none", "none", "none"},
      {"1e400", "none", "none", "inf"},
      {"1e-400", "0", "0", "0.0"},
      {".5", "0", "0", "0.5"},
      {"5.", "5", "5", "5.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ex<int32_t>(AnyValue::string(c.text)), c.as_i32);
    // This call uses an owned string and its neighbours a borrowed one, so both variants go
    // through the parser.
    EXPECT_EQ(ex<uint8_t>(AnyValue::string_owned(c.text)), c.as_u8);
    EXPECT_EQ(ex<double>(AnyValue::string(c.text)), c.as_f64);
  }
  EXPECT_EQ(ex<float>(AnyValue::string("300")), "300.0");
  EXPECT_EQ(ex<uint32_t>(AnyValue::string("-5")), "none");
}

TEST(AnyValueTest, EqMissing) {
  struct Case {
    AnyValue a, b;
    bool equal;
  };
  const std::vector<uint8_t> bytes = {1, 2, 3};
  // Integers compare by value across widths, so int8 -1 differs from uint8 255 despite equal bits.
  // Floats compare after widening: 0.1f becomes 0.10000000149011612 and differs from 0.1, while
  // 1.5 is exact in both. Datetimes need the same unit and zone, with no conversion between units,
  // but owned and borrowed zones are equal when their text is.
  const Case cases[] = {
      {AnyValue(), AnyValue(), true},
      {AnyValue(), int32_t{0}, false},
      {int32_t{0}, AnyValue(), false},
      {kNaN, kNaN, true},
      {std::numeric_limits<float>::quiet_NaN(), kNaN, true},
      {kNaN, 1.0, false},
      {0.0, -0.0, true},
      {0.1f, 0.1, false},
      {1.5f, 1.5, true},
      {uint8_t{255}, int16_t{255}, true},
      {int8_t{-1}, uint8_t{255}, false},
      {uint64_t{5}, __int128{5}, true},
      {uint64_t{18446744073709551615ULL}, int64_t{-1}, false},
      {AnyValue::string("abc"), AnyValue::string_owned("abc"), true},
      {AnyValue::string("abc"), AnyValue::string("abd"), false},
      {av::Binary{bytes}, av::BinaryOwned{bytes}, true},
      {av::Datetime{1, TimeUnit::Milliseconds, "UTC"}, av::Datetime{1, TimeUnit::Milliseconds, {}}, false},
      {av::Datetime{1, TimeUnit::Milliseconds, {}}, av::Datetime{1, TimeUnit::Microseconds, {}}, false},
      {av::Datetime{1, TimeUnit::Milliseconds, "UTC"},
       av::DatetimeOwned{1, TimeUnit::Milliseconds, std::make_shared<const NameStr>("UTC")}, true},
      {av::Duration{1, TimeUnit::Milliseconds}, av::Duration{1, TimeUnit::Nanoseconds}, false},
      {true, true, true},
      {av::Date{3}, av::Date{3}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(any_value_debug(c.a) + " vs " + any_value_debug(c.b));
    EXPECT_EQ(any_value_eq_missing(c.a, c.b), c.equal);
    // The swapped call checks that the order of the operands does not change the answer.
    EXPECT_EQ(any_value_eq_missing(c.b, c.a), c.equal);
  }
}

TEST(AnyValueTest, EqMissingRefusesMixedVariants) {
  // Unrelated kinds panic instead of comparing unequal, so callers must bring both sides to a
  // common type first. Only a null on either side gives a plain false.
  EXPECT_PANIC("not implemented: scalar eq_missing for mixed dtypes Int32(1) and Float64(1.0) is not supported",
               (void)any_value_eq_missing(int32_t{1}, 1.0));
  EXPECT_PANIC("mixed dtypes Boolean(true) and UInt8(1)", (void)any_value_eq_missing(true, uint8_t{1}));
  EXPECT_PANIC("mixed dtypes Date(0) and Int32(0)", (void)any_value_eq_missing(av::Date{0}, int32_t{0}));
  // An owned value is named as its borrowed twin.
  const std::vector<uint8_t> bytes = {97};
  EXPECT_PANIC("mixed dtypes String(\"a\") and Binary([97])",
               (void)any_value_eq_missing(AnyValue::string_owned("a"), av::BinaryOwned{bytes}));
  // Values of one categories array compare by code; different arrays are refused.
  const auto* arr1 = reinterpret_cast<const CategoryArray*>(&bytes);
  // These pointers are just two distinct addresses and no CategoryArray lives behind them. The
  // checks work only while comparison looks at pointer identity and never reads through the
  // pointer.
  const auto* arr2 = reinterpret_cast<const CategoryArray*>(&kNaN);
  EXPECT_TRUE(any_value_eq_missing(av::Categorical{1, nullptr, arr1}, av::CategoricalOwned{1, nullptr, arr1}));
  EXPECT_FALSE(any_value_eq_missing(av::Enum{1, nullptr, arr1}, av::Enum{2, nullptr, arr1}));
  EXPECT_PANIC("comparing categoricals with different revmaps",
               (void)any_value_eq_missing(av::Categorical{1, nullptr, arr1}, av::Categorical{1, nullptr, arr2}));
  // A missing array counts as a different one, even when the codes are equal.
  EXPECT_PANIC("comparing enums with different revmaps",
               (void)any_value_eq_missing(av::Enum{1, nullptr, arr1}, av::Enum{1, nullptr, nullptr}));
}

TEST(AnyValueTest, Bounds) {
  ASSERT_OK_AND_ASSIGN(AnyValue lo, dtype_lower_bound(DataType::float32()));
  ASSERT_TRUE(lo.is(AvTag::Float32));
  // The lower bound of a float type is negative infinity, not the lowest finite value.
  EXPECT_EQ(*lo.get_if<float>(), -std::numeric_limits<float>::infinity());
  ASSERT_OK_AND_ASSIGN(AnyValue hi, dtype_upper_bound(DataType::uint64()));
  EXPECT_EQ(any_value_debug(hi), "UInt64(18446744073709551615)");
  ASSERT_OK_AND_ASSIGN(AnyValue lo128, dtype_lower_bound(DataType::int128()));
  EXPECT_EQ(any_value_debug(lo128), "Int128(-170141183460469231731687303715884105728)");
  // Types without numeric bounds report an error that names the type in its display form.
  EXPECT_ENGINE_ERROR(ComputeError, "cannot determine upper bound for dtype `date`",
                      dtype_upper_bound(DataType::date()));
  EXPECT_ENGINE_ERROR(ComputeError, "cannot determine lower bound for dtype `bool`",
                      dtype_lower_bound(DataType::boolean()));
}

// The bounds of every numeric type are values of that same type.
template <class T>
class AnyValueBoundsTest : public ::testing::Test {};
// Instantiates the test below once for each type in NumericTagTypes, so a type added to that list
// is covered without further changes.
TYPED_TEST_SUITE(AnyValueBoundsTest, test::NumericTagTypes, test::TagNames);

TYPED_TEST(AnyValueBoundsTest, BoundsHaveTheirOwnType) {
  const DataType dtype = TypeParam::dtype();
  ASSERT_OK_AND_ASSIGN(AnyValue lo, dtype_lower_bound(dtype));
  ASSERT_OK_AND_ASSIGN(AnyValue hi, dtype_upper_bound(dtype));
  EXPECT_EQ(dtype_of_value(lo), dtype);
  EXPECT_EQ(dtype_of_value(hi), dtype);
  EXPECT_TRUE(cast_value_strict(hi, dtype).has_value());
}

TEST(AnyValueTest, FloatTexts) {
  struct Case {
    double v;
    const char* text;
  };
  // Plain notation is used from 1e-5 up to, but not including, 1e16, and exponents outside that
  // range. The digits are the fewest that identify the double, which is why 0.1f widened to double
  // needs seventeen. Negative zero keeps its sign, while NaN loses it.
  const Case cases[] = {
      {-0.0, "-0.0"},        {1e15, "1000000000000000.0"},     {1e16, "1e16"},
      {9007199254740992.0, "9007199254740992.0"},             {0.0001, "0.0001"},
      {0.00001, "0.00001"}, {0.000001, "1e-6"},               {1.7976931348623157e308, "1.7976931348623157e308"},
      {5e-324, "5e-324"},   {1.5e300, "1.5e300"},             {-2.5e-7, "-2.5e-7"},
      {static_cast<double>(0.1f), "0.10000000149011612"},     {123456.789, "123456.789"},
      {-std::numeric_limits<double>::infinity(), "-inf"},     {-kNaN, "NaN"},
  };
  for (const Case& c : cases) {
    std::string out;
    write_f64_text(out, c.v);
    EXPECT_EQ(out, c.text);
  }
}

}  // namespace
}  // namespace vexil
