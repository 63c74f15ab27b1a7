// Numbers parsed from text and bytes, and written as text.
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "vexil-arrow/array/binary/binary.h"
#include "vexil-arrow/array/binview/binview.h"
#include "vexil-arrow/array/binview/mutable.h"
#include "vexil-arrow/array/primitive/primitive.h"
#include "vexil-arrow/bitmap/from_iter.h"
#include "vexil-compute/cast/cast.h"
#include "vexil-compute/cast/parse_text.h"

namespace vexil::compute {
namespace {

using arrow::ArrowDataType;
// Short name so that the brace-written tables below can hold `null` beside string literals and
// still build an optional string.
const std::nullopt_t null = std::nullopt;

// Views the string's bytes without copying them, so the string must live as long as the span. A
// temporary is fine inside one full expression, as in `parse_text_value<T>(bytes_of(text(hi)))`.
std::span<const uint8_t> bytes_of(std::string_view s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

arrow::ArrayRef text_views(const std::vector<std::optional<std::string>>& values) {
  arrow::Utf8ViewBuilder b;
  for (const auto& v : values) v ? b.push_value(std::string_view(*v)) : b.push_null();
  return std::make_unique<arrow::Utf8ViewArray>(std::move(b).finish());
}

arrow::ArrayRef large_binary(const std::vector<std::optional<std::string>>& values) {
  arrow::LargeBinaryBuilder b;
  // The first branch is wrapped in `std::optional` so that both branches of the conditional have
  // one common type. A push that fails is reported here but does not stop the test.
  for (const auto& v : values) EXPECT_TRUE(b.try_push_optional(v ? std::optional(bytes_of(*v)) : std::nullopt).has_value());
  return std::make_unique<arrow::BinaryArray<int64_t>>(b.freeze());
}

// Element i as text ("-0", "nan", "inf" for floats), none for a null.
std::vector<std::optional<std::string>> render(const arrow::Array& a) {
  std::vector<std::optional<std::string>> out;
  // The result is used without a check, so the array must be of a primitive type.
  auto p = arrow::dtype_primitive_type(a.dtype());
  for (size_t i = 0; i < a.len(); ++i) {
    if (a.is_null(i)) {
      out.push_back(null);
      continue;
    }
    out.push_back(*arrow::visit_primitive(*p, [&]<class T>(std::type_identity<T>) -> Result<std::string> {
      // The lambda is instantiated for each primitive type the visitor knows, not just the one
      // found at run time. `if constexpr` keeps the formatting call from being compiled for these
      // two types, which render as a placeholder.
      if constexpr (std::is_same_v<T, arrow::float16> || std::is_same_v<T, arrow::i128>) {
        return std::string("?");
      } else {
        // fmt writes a whole double without a decimal point, so 1000.0 renders as "1000". This
        // differs from the casts to text tested further down, which write "1.0" for 1.
        return fmt::format("{}", arrow::array_cast<arrow::PrimitiveArray<T>>(a).value(i));
      }
    }));
  }
  return out;
}

// One text with the type to parse it as. `expected` is the parsed value as `render` writes it, not
// the input text; none means the text is refused and becomes null.
struct ParseCase {
  ArrowDataType to;
  std::string text;
  std::optional<std::string> expected;
};

// The table pins where integers and floats differ. An integer out of range becomes null ("256" as
// uint8), while a float out of range becomes infinity and one too small becomes a zero that keeps
// its sign ("-1e-400" gives "-0"). Unsigned types refuse a minus sign even before zero but accept
// a plus. Leading zeros do not count towards the range: forty zeros and a 5 still fit a uint8.
std::vector<ParseCase> parse_cases() {
  const auto i8 = ArrowDataType::int8(), i32 = ArrowDataType::int32(), i64 = ArrowDataType::int64(),
             u8 = ArrowDataType::uint8(), f32 = ArrowDataType::float32(), f64 = ArrowDataType::float64();
  return {
      {i32, "42", "42"}, {i32, "-42", "-42"}, {i32, "+42", "42"}, {i32, "0042", "42"}, {i32, "007", "7"},
      {i32, " 42", null}, {i32, "42 ", null}, {i32, "4 2", null}, {i32, "42.0", null}, {i32, "4e1", null},
      {i32, "", null}, {i32, "-", null}, {i32, "+", null}, {i32, "+-4", null}, {i32, "2147483648", null},
      {i32, "-2147483648", "-2147483648"}, {i32, "1_000", null}, {i32, "\xd9\xa1", null},
      {u8, "255", "255"}, {u8, "256", null}, {u8, "-0", null}, {u8, "+0", "0"},
      {u8, std::string(40, '0') + "5", "5"}, {i8, "000000000000042", "42"},
      {i64, "9223372036854775807", "9223372036854775807"}, {i64, "9223372036854775808", null},
      {i64, "-9223372036854775808", "-9223372036854775808"},
      {f64, "1e3", "1000"}, {f64, ".5", "0.5"}, {f64, "5.", "5"}, {f64, ".", null}, {f64, "1e", null},
      {f64, "1e+", null}, {f64, "+.5e-3", "0.0005"}, {f64, "1E+05", "100000"}, {f64, "1e400", "inf"},
      {f64, "-1e-400", "-0"}, {f64, "1e-400", "0"}, {f64, "-0", "-0"}, {f64, "NaN", "nan"}, {f64, "nan", "nan"},
      {f64, "NAN", "nan"}, {f64, "-nan", "-nan"}, {f64, "Infinity", "inf"}, {f64, "-INF", "-inf"},
      {f64, "-Infinity", "-inf"}, {f64, "infinit", null}, {f64, "nanx", null}, {f64, "infinityx", null},
      {f64, "nan(1)", null}, {f64, "1,5", null}, {f64, "0x10", null}, {f64, "1.2.3", null}, {f64, " 1", null},
      {f32, "1e39", "inf"}, {f32, "3.4028235e38", "3.4028235e+38"}, {f32, "0.1", "0.1"},
  };
}

// One table for both sources: a string column and a large binary column give the same numbers for equal bytes.
TEST(TextToNumberTest, StringAndLargeBinaryAgreeOnEveryCase) {
  for (const ParseCase& c : parse_cases()) {
    SCOPED_TRACE(c.to.debug() + " '" + c.text + "'");
    // Each source has a null after the text under test, so every case also shows that a null input
    // stays null beside a parsed or refused neighbour. The loop binds by reference to the arrays
    // in the initializer list, which live until the loop ends.
    for (const arrow::ArrayRef& source : {text_views({c.text, null}), large_binary({c.text, null})}) {
      Result<arrow::ArrayRef> r = cast_array_checked(*source, c.to);
      // Refused text does not fail the cast: the call succeeds and the element is null, so this
      // must hold for the cases expecting null as well.
      ASSERT_TRUE(r.has_value()) << r.error().display();
      EXPECT_EQ((*r)->dtype(), c.to);
      EXPECT_EQ(render(**r), (std::vector<std::optional<std::string>>{c.expected, null}));
    }
  }
}

TEST(TextToNumberTest, NullsHoldZeroAndParsedColumnsHaveNoValidity) {
  arrow::ArrayRef all = text_views({"1", "2", "a value longer than twelve bytes"});
  Result<arrow::ArrayRef> r = cast_array_checked(*all, ArrowDataType::int64());
  // The third text is no number, so its refusal alone makes a validity bitmap appear in a column
  // whose source had no nulls.
  EXPECT_NE((*r)->validity(), nullptr);
  // The second text is longer than twelve bytes, so its view points into a data buffer. Parsing
  // has to read inline and buffered views alike.
  arrow::ArrayRef clean = text_views({"1", "000000000000000000002"});
  r = cast_array_checked(*clean, ArrowDataType::int64());
  EXPECT_EQ((*r)->validity(), nullptr);
  EXPECT_EQ(render(**r), (std::vector<std::optional<std::string>>{"1", "2"}));
  // The bytes under a null would parse; the slot stays null with 0.
  arrow::BinaryViewBuilder b;
  b.push_value(std::string_view("7"));
  b.push_value(std::string_view("8"));
  // Both values are pushed as valid and the bitmap is laid over them afterwards, which leaves the
  // byte "8" in place under the null. Pushing a null would not put a parseable text there.
  arrow::BinaryViewArray hidden = std::move(b).finish().with_validity(arrow::bitmap_from_bools(std::vector<bool>{true, false}));
  arrow::Utf8ViewArray text = *arrow::binary_view_to_utf8_view(hidden);
  r = cast_array_checked(text, ArrowDataType::int32());
  // Reads the raw slot without regard to validity: it must be 0, not the 8 that the hidden text
  // would give.
  EXPECT_EQ(arrow::array_cast<arrow::PrimitiveArray<int32_t>>(**r).value(1), 0);
  EXPECT_TRUE((*r)->is_null(1));
  // With no elements the result has length 0 and, as nothing was refused, no validity bitmap.
  arrow::ArrayRef empty = text_views({});
  r = cast_array_checked(*empty, ArrowDataType::float64());
  EXPECT_EQ((*r)->len(), 0u);
  EXPECT_EQ((*r)->validity(), nullptr);
}

// Checks that the largest and smallest values of T parse and that the next integer beyond each is
// refused, so a limit that is off by one fails on one side or the other.
template <class T>
void expect_exact_bounds() {
  using L = std::numeric_limits<T>;
  // The bounds are held in 128 bits so that `hi + 1` and `lo - 1` do not overflow, even for the
  // 64-bit types.
  const __int128 lo = L::min(), hi = L::max();
  auto text = [](__int128 v) {
    std::string s = v < 0 ? "-" : "";
    // The sign is removed after the conversion to unsigned, where negation is defined for every
    // value; negating the lowest signed value would overflow.
    unsigned __int128 u = v < 0 ? -static_cast<unsigned __int128>(v) : static_cast<unsigned __int128>(v);
    std::string d;
    // Digits come out lowest first and go in at the front: for -129, u is 129 and d grows "9",
    // "29", "129", giving "-129". The loop tests at its end so that 0 still yields one digit.
    do {
      d.insert(d.begin(), static_cast<char>('0' + static_cast<int>(u % 10)));
      u /= 10;
    } while (u != 0);
    return s + d;
  };
  EXPECT_EQ(parse_text_value<T>(bytes_of(text(hi))), std::optional<T>(L::max()));
  EXPECT_EQ(parse_text_value<T>(bytes_of(text(hi + 1))), std::nullopt);
  // For an unsigned T the lower neighbour of the range is -1, so that side is checked with fixed
  // texts.
  if constexpr (L::is_signed) {
    EXPECT_EQ(parse_text_value<T>(bytes_of(text(lo))), std::optional<T>(L::min()));
    EXPECT_EQ(parse_text_value<T>(bytes_of(text(lo - 1))), std::nullopt);
  } else {
    EXPECT_EQ(parse_text_value<T>(bytes_of("0")), std::optional<T>(0));
    EXPECT_EQ(parse_text_value<T>(bytes_of("-1")), std::nullopt);
  }
}

TEST(TextToNumberTest, ExactIntegerBoundsOfEveryWidth) {
  expect_exact_bounds<int8_t>();
  expect_exact_bounds<int16_t>();
  expect_exact_bounds<int32_t>();
  expect_exact_bounds<int64_t>();
  expect_exact_bounds<uint8_t>();
  expect_exact_bounds<uint16_t>();
  expect_exact_bounds<uint32_t>();
  expect_exact_bounds<uint64_t>();
  EXPECT_EQ(parse_text_value<uint64_t>(bytes_of("18446744073709551616")), std::nullopt);
  // Twenty nines exceed 64 bits as well. Modulo 2^64 the value is 7766279631452241919, which fits
  // int64, so a parser that only looked at a wrapped result would accept it.
  EXPECT_EQ(parse_text_value<int64_t>(bytes_of("99999999999999999999")), std::nullopt);
}

// A valid float text: long mantissas, exponents near both ends of the range, subnormals, short decimals.
std::string random_float_text(std::mt19937_64& rng, bool narrow) {
  // The kinds are: 0 up to forty digits, 1 near the upper limit, 2 near the lower limit, 3 across
  // the range, 4 a small exponent, 5 no exponent.
  std::uniform_int_distribution<int> kind(0, 5), digit(0, 9), len(1, 40);
  std::string s;
  if (rng() & 1) s += (rng() & 1) ? '-' : '+';
  const int k = kind(rng);
  const int digits = k == 0 ? len(rng) : std::uniform_int_distribution<int>(1, 20)(rng);
  // Both -1 and `digits` mean no point, since the loop index reaches neither. A 0 puts the point
  // first, as in ".25". At least one digit is written, so the text is always a valid number.
  const int point = std::uniform_int_distribution<int>(-1, digits)(rng);
  for (int i = 0; i < digits; ++i) {
    if (i == point) s += '.';
    s += static_cast<char>('0' + digit(rng));
  }
  // Decimal exponents of the largest finite value and the smallest subnormal, for float when
  // `narrow` is set and for double otherwise.
  const int max_exp = narrow ? 38 : 308, min_exp = narrow ? -45 : -324;
  int e = 0;
  switch (k) {
    // The digit count is taken off because the digits add to the magnitude. With 10 digits and no
    // point, a double gets e from 296 to 300, so the values end just below 10^306 to 10^310 and
    // fall on both sides of the overflow limit.
    case 1: e = std::uniform_int_distribution<int>(max_exp - digits - 2, max_exp - digits + 2)(rng); break;
    // Starts below the smallest subnormal, so some texts round to zero, some to subnormals and
    // some, with more digits, to normal values.
    case 2: e = std::uniform_int_distribution<int>(min_exp - 2, min_exp + 16)(rng); break;
    case 3: e = std::uniform_int_distribution<int>(min_exp, max_exp)(rng) - digits; break;
    default: e = std::uniform_int_distribution<int>(-30, 30)(rng); break;
  }
  if (k != 5) s += fmt::format("{}{}", (rng() & 1) ? "e" : "E", e);
  return s;
}

TEST(TextToNumberTest, SeededTextsMatchTheCLocaleParsers) {
  // `strtod` and `strtof` take the decimal point from the locale. Under one that uses a comma they
  // would stop at the '.' and the comparison would be wrong.
  ASSERT_NE(std::setlocale(LC_NUMERIC, "C"), nullptr);
  // The fixed seed makes a failure repeatable. Both texts of a round draw from this one generator,
  // so an extra draw anywhere changes every later text.
  std::mt19937_64 rng(20261227);
  for (int i = 0; i < 1'000'000; ++i) {
    const std::string d = random_float_text(rng, false);
    const std::string f = random_float_text(rng, true);
    const std::optional<double> got_d = parse_text_value<double>(bytes_of(d));
    const std::optional<float> got_f = parse_text_value<float>(bytes_of(f));
    ASSERT_TRUE(got_d.has_value()) << d;
    ASSERT_TRUE(got_f.has_value()) << f;
    // The bits are compared because == treats 0.0 and -0.0 as equal and would hide a lost sign.
    ASSERT_EQ(std::bit_cast<uint64_t>(*got_d), std::bit_cast<uint64_t>(std::strtod(d.c_str(), nullptr))) << d;
    // The float reference is `strtof`; narrowing the result of `strtod` would round twice and can
    // differ in the last bit.
    ASSERT_EQ(std::bit_cast<uint32_t>(*got_f), std::bit_cast<uint32_t>(std::strtof(f.c_str(), nullptr))) << f;
  }
}

// Numbers written as text.

template <class T>
std::vector<std::optional<std::string>> view_texts(std::vector<T> values, const ArrowDataType& to) {
  arrow::PrimitiveArray<T> source = arrow::PrimitiveArray<T>::from_slice(values);
  Result<arrow::ArrayRef> r = cast_array_checked(source, to);
  EXPECT_TRUE(r.has_value());
  std::vector<std::optional<std::string>> out;
  // Any type other than Utf8View is read as BinaryView, so `to` must be one of these two.
  if (to.tag() == arrow::ArrowTypeTag::Utf8View) {
    const auto& a = arrow::array_cast<arrow::Utf8ViewArray>(**r);
    for (size_t i = 0; i < a.len(); ++i) out.push_back(std::string(a.value(i)));
  } else {
    const auto& a = arrow::array_cast<arrow::BinaryViewArray>(**r);
    for (size_t i = 0; i < a.len(); ++i) out.push_back(std::string(a.value(i).begin(), a.value(i).end()));
  }
  return out;
}

TEST(NumberToTextTest, WorkedValues) {
  using V = std::vector<std::optional<std::string>>;
  const auto utf8 = ArrowDataType::utf8_view();
  // The neighbours 1e15 and 1e16, and 1e-5 and 1e-6, sit on either side of the switch to
  // scientific form for double. A negative zero keeps its sign, but both NaN signs are written as
  // "NaN".
  EXPECT_EQ(view_texts<double>({1, 0.1, 1e15, 1e16, 1.5e16, 1e-5, 1.5e-5, 1e-6, std::numeric_limits<double>::max(),
                                std::numeric_limits<double>::denorm_min(), 12.34, 0.001234, 1234e7, 1.234e33, -0.0,
                                std::nan(""), -std::nan(""), -INFINITY, INFINITY},
                               utf8),
            (V{"1.0", "0.1", "1000000000000000.0", "1e16", "1.5e16", "0.00001", "0.000015", "1e-6",
               "1.7976931348623157e308", "5e-324", "12.34", "0.001234", "12340000000.0", "1.234e33", "-0.0", "NaN",
               "NaN", "-inf", "inf"}));
  // Float switches at other places than double: 1e12 is still written out and 1e13 is not, while
  // 0.000001 is written out and 1e-7 is not.
  EXPECT_EQ(view_texts<float>({1e12f, 1e13f, 1e-6f, 1e-7f, 0.1f, std::numeric_limits<float>::max(),
                               std::numeric_limits<float>::denorm_min()},
                              utf8),
            (V{"1000000000000.0", "1e13", "0.000001", "1e-7", "0.1", "3.4028235e38", "1e-45"}));
  // The lowest int64 has no positive counterpart in its type, so a writer that negates first would
  // overflow here. Its twenty characters also exceed what a view holds inline.
  EXPECT_EQ(view_texts<int64_t>({std::numeric_limits<int64_t>::min(), 0, 42}, ArrowDataType::binary_view()),
            (V{"-9223372036854775808", "0", "42"}));
  EXPECT_EQ(view_texts<int8_t>({-128, 127}, utf8), (V{"-128", "127"}));
  EXPECT_EQ(view_texts<uint64_t>({std::numeric_limits<uint64_t>::max()}, utf8), (V{"18446744073709551615"}));
  EXPECT_EQ(view_texts<uint16_t>({65535}, utf8), (V{"65535"}));
}

TEST(NumberToTextTest, NullsSharedAndTotals) {
  arrow::PrimitiveArray<int32_t> source = arrow::PrimitiveArray<int32_t>::new_unchecked(
      ArrowDataType::int32(), arrow::Buffer<int32_t>::from_slice(std::vector<int32_t>{1, 5, -20}),
      arrow::bitmap_from_bools(std::vector<bool>{true, false, true}));
  Result<arrow::ArrayRef> r = cast_array_checked(source, ArrowDataType::utf8_view());
  const auto& text = arrow::array_cast<arrow::Utf8ViewArray>(**r);
  EXPECT_EQ(text.value(0), "1");
  EXPECT_TRUE(text.is_null(1));
  EXPECT_EQ(text.value(1), "5") << "the text of the value under a null";
  EXPECT_EQ(text.value(2), "-20");
  // The same storage pointer means that the result refers to the source's bitmap instead of a
  // copy.
  EXPECT_EQ(text.validity()->storage().get(), source.validity()->storage().get());
  // One byte for "1", one for the "5" under the null and three for "-20": the total counts null
  // slots too.
  EXPECT_EQ(text.total_value_bytes(), 5u);
  EXPECT_TRUE(text.data_buffers()->empty());
  auto longs = arrow::PrimitiveArray<double>::from_slice(std::vector<double>{0.1234567890123, 1.0});
  Result<arrow::ArrayRef> long_texts = cast_array_checked(longs, ArrowDataType::binary_view());
  const auto& lv = arrow::array_cast<arrow::BinaryViewArray>(**long_texts);
  // "0.1234567890123" has 15 characters and goes to a buffer; "1.0" is inline and adds nothing.
  EXPECT_EQ(lv.total_buffer_bytes(), 15u);
}

// The place of the point in the shortest digits (the P of the layout) and whether the text is scientific.
template <class F>
int point_place(F v) {
  char buf[64];
  // Without a precision `to_chars` writes the shortest digits that read back equal. 1234.5 gives
  // "1.2345e+03", so e is 3 and the result 4: the point stands after four digits. 0.00123 gives e
  // = -3 and the result -2. The value must be finite, as infinity has no exponent to read.
  auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific);
  std::string_view s(buf, static_cast<size_t>(r.ptr - buf));
  int e = 0;
  std::string_view ex = s.substr(s.find('e') + 1);
  // `from_chars` does not accept a leading plus sign, which `to_chars` writes for exponents of
  // zero and above.
  if (ex[0] == '+') ex.remove_prefix(1);
  std::from_chars(ex.data(), ex.data() + ex.size(), e);
  return e + 1;
}

// Bits must be the unsigned type of the same size as F. A value is expected without an exponent
// when its point place is above `lower_limit` and at most `point_limit`.
template <class F, class Bits>
void expect_seeded_round_trip(int point_limit, int lower_limit) {
  std::mt19937_64 rng(7);
  std::vector<F> values;
  for (int i = 0; i < 100'000; ++i) {
    // Random bit patterns reach every exponent, subnormals and infinities included; for float only
    // the low 32 bits of the draw are used.
    F v = std::bit_cast<F>(static_cast<Bits>(rng()));
    // NaN is left out because its text carries neither sign nor payload, so the bits could not
    // come back.
    if (std::isnan(v)) continue;
    values.push_back(v);
    // Values near the layout limits.
    values.push_back(static_cast<F>(std::ldexp(static_cast<double>(rng() % 1000000 + 1), 0)) *
                     static_cast<F>(std::pow(10.0, static_cast<double>(static_cast<int>(rng() % 30) - 15))));
  }
  const auto texts = view_texts<F>(values, ArrowDataType::utf8_view());
  for (size_t i = 0; i < values.size(); ++i) {
    const std::string& t = *texts[i];
    const std::optional<F> back = parse_text_value<F>(bytes_of(t));
    ASSERT_TRUE(back.has_value()) << t;
    ASSERT_EQ(std::bit_cast<Bits>(*back), std::bit_cast<Bits>(values[i])) << t;
    // Infinity and zero have no meaningful point place, so they are checked for the round trip but
    // not for the layout.
    if (std::isinf(values[i]) || values[i] == 0) continue;
    const int p = point_place(values[i]);
    const bool positional = p > lower_limit && p <= point_limit;
    // The two must agree in both directions: an exponent where none is due fails just as a missing
    // one does.
    ASSERT_EQ(t.find('e') == std::string::npos, positional) << t;
    if (positional) {
      ASSERT_NE(t.find('.'), std::string::npos) << t;
    }
  }
}

TEST(NumberToTextTest, SeededFloatsReadBackAndFollowTheLayout) {
  // For double, places -4 to 16 are positional: 1e15 has place 16 and is written out, 1e16 has 17
  // and is not; 1e-5 has -4, 1e-6 has -5. For float the range is -5 to 13.
  expect_seeded_round_trip<double, uint64_t>(16, -5);
  expect_seeded_round_trip<float, uint32_t>(13, -6);
}

TEST(NumberToTextTest, UnsignedBytesToLargeText) {
  arrow::PrimitiveArray<uint8_t> source = arrow::PrimitiveArray<uint8_t>::new_unchecked(
      ArrowDataType::uint8(), arrow::Buffer<uint8_t>::from_slice(std::vector<uint8_t>{0, 7, 10, 99, 100, 255}),
      arrow::bitmap_from_bools(std::vector<bool>{true, true, true, false, true, true}));
  Result<arrow::ArrayRef> r = cast_array_checked(source, ArrowDataType::large_utf8());
  ASSERT_TRUE(r.has_value());
  const auto& text = arrow::array_cast<arrow::Utf8Array<int64_t>>(**r);
  EXPECT_EQ(text.dtype(), ArrowDataType::large_utf8());
  const auto offs = text.offsets().span();
  // The null 99 still takes two bytes, from 4 to 6, so the offsets advance over it as over a valid
  // value.
  EXPECT_EQ(std::vector<int64_t>(offs.begin(), offs.end()), (std::vector<int64_t>{0, 1, 2, 4, 6, 9, 12}));
  EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(text.values().data()), text.values().size()),
            "071099100255");
  EXPECT_TRUE(text.is_null(3));
  EXPECT_EQ(text.validity()->storage().get(), source.validity()->storage().get());
  auto empty = arrow::PrimitiveArray<uint8_t>::from_slice(std::vector<uint8_t>{});
  Result<arrow::ArrayRef> empty_text = cast_array_checked(empty, ArrowDataType::large_utf8());
  const auto& e = arrow::array_cast<arrow::Utf8Array<int64_t>>(**empty_text);
  // Even an empty array has one offset, the starting 0, because n elements need n + 1 offsets.
  EXPECT_EQ(e.offsets().size(), 1u);
  EXPECT_EQ(e.values().size(), 0u);
}

}  // namespace
}  // namespace vexil::compute
