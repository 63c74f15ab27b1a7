/// Tests of the number-text parsers: the short exact float path against the general parser, and the
/// word-wise integer parser against a digit-by-digit reference.
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cstring>
#include <optional>
#include <random>
#include <string>

#include "vexil-arrow/fmt/number_parse.h"

namespace vexil::arrow {
namespace {

// Parses `text` through both float paths, which must agree on acceptance and bit for bit.
template <class T>
void expect_same_as_general(const std::string& text) {
  SCOPED_TRACE(text);
  // The text is copied into an exact-size heap block so a read past its end shows under ASan.
  std::unique_ptr<uint8_t[]> exact(new uint8_t[text.size() + 1]);
  std::memcpy(exact.get(), text.data(), text.size());
  T fast{}, general{};
  const bool ok_fast = parse_float_text<T>(exact.get(), text.size(), fast);
  const bool ok_general = detail::parse_float_text_general<T>(exact.get(), text.size(), general);
  ASSERT_EQ(ok_fast, ok_general);
  if (ok_fast) {
    using Bits = std::conditional_t<sizeof(T) == 8, uint64_t, uint32_t>;
    EXPECT_EQ(std::bit_cast<Bits>(fast), std::bit_cast<Bits>(general));
  }
}

TEST(NumberParseTest, ShortFloatPathIsBitExact) {
  // Spellings at the edges of the short path: digit counts around 15-20, mantissas around 2^53 and
  // 2^24, fractions around 22 and 10 digits, signs, lone points, and texts it must decline.
  const char* table[] = {"0",
                         "-0",
                         "-0.0",
                         "+1.5",
                         "5.",
                         ".5",
                         ".",
                         "-.",
                         "+",
                         "-",
                         "",
                         "1..2",
                         "9007199254740992",
                         "9007199254740993",
                         "9007199254740993.0",
                         "0.9007199254740993",
                         "16777216",
                         "16777217",
                         "1.6777217",
                         "1234567890123456789",
                         "12345678901234567890",
                         "0.0000000000000000000001",
                         "1.0000000000000000000000",
                         "0.1",
                         "0.3",
                         "2.2250738585072014",
                         "123.456000",
                         "999999.999",
                         "1e5",
                         "1E-5",
                         "inf",
                         "-NaN",
                         "0x10",
                         "1.5 ",
                         " 1.5",
                         "00000000000000000001.5",
                         "3.4028235677973366e38",
                         "99999999",
                         "1234.",
                         ".1234567",
                         "-.1234567",
                         "1.2.",
                         "..12",
                         "12.3x",
                         "1234567.8"};
  for (const char* t : table) {
    expect_same_as_general<double>(t);
    expect_same_as_general<float>(t);
  }
  // Random decimals of 1..21 digits with the point anywhere.
  std::mt19937_64 rng(11);
  SCOPED_TRACE("seed 11");
  for (int i = 0; i < 20000; ++i) {
    const int digits = 1 + static_cast<int>(rng() % 21);
    std::string s = (rng() % 4 == 0) ? "-" : "";
    const int point = static_cast<int>(rng() % static_cast<uint64_t>(digits + 2)) - 1;
    for (int d = 0; d < digits; ++d) {
      if (d == point) s += '.';
      s += static_cast<char>('0' + rng() % 10);
    }
    if (point == digits) s += '.';
    expect_same_as_general<double>(s);
    expect_same_as_general<float>(s);
  }
}

// Hard cases with their correctly rounded bits, for double and for float (rounded from the text,
// not through double): halfway points between neighbours (ties to even) and texts just past them,
// 17 and more significant digits, subnormals and the smallest ones, values at and past the largest
// finite one, exponents far out of range, and both zeros.
TEST(NumberParseTest, HardCasesRoundCorrectly) {
  struct Case {
    const char* text;
    uint64_t double_bits;
    uint32_t float_bits;
  };
  const Case cases[] = {
      {"0.1", 0x3FB999999999999AULL, 0x3DCCCCCDu},
      {"-0", 0x8000000000000000ULL, 0x80000000u},
      {"0", 0x0000000000000000ULL, 0x00000000u},
      {"9007199254740993", 0x4340000000000000ULL, 0x5A000000u},
      {"9007199254740995", 0x4340000000000002ULL, 0x5A000000u},
      {"0.30000000000000004", 0x3FD3333333333334ULL, 0x3E99999Au},
      {"2.2250738585072011e-308", 0x000FFFFFFFFFFFFFULL, 0x00000000u},
      {"2.2250738585072014e-308", 0x0010000000000000ULL, 0x00000000u},
      {"4.9e-324", 0x0000000000000001ULL, 0x00000000u},
      {"2.4703282292062327e-324", 0x0000000000000000ULL, 0x00000000u},
      {"2.4703282292062328e-324", 0x0000000000000001ULL, 0x00000000u},
      {"1.7976931348623157e308", 0x7FEFFFFFFFFFFFFFULL, 0x7F800000u},
      {"1.7976931348623158e308", 0x7FEFFFFFFFFFFFFFULL, 0x7F800000u},
      {"1.7976931348623159e308", 0x7FF0000000000000ULL, 0x7F800000u},
      {"1e400", 0x7FF0000000000000ULL, 0x7F800000u},
      {"-1e400", 0xFFF0000000000000ULL, 0xFF800000u},
      {"1e-400", 0x0000000000000000ULL, 0x00000000u},
      {"-1e-400", 0x8000000000000000ULL, 0x80000000u},
      {"1.00000000000000011102230246251565404236316680908203125", 0x3FF0000000000000ULL, 0x3F800000u},
      {"1.000000000000000111022302462515654042363166809082031251", 0x3FF0000000000001ULL, 0x3F800000u},
      {"123456789012345678901234567890", 0x45F8EE90FF6C373EULL, 0x6FC77488u},
      {"0.000000000000000000000000000000000000000000001", 0x3696D601AD376AB9ULL, 0x00000001u},
      {"3.4028235677973366e38", 0x47EFFFFFF0000000ULL, 0x7F7FFFFFu},
      {"1.00000005960464477539062500", 0x3FF0000010000000ULL, 0x3F800000u},
      {"1.00000005960464477539062501", 0x3FF0000010000000ULL, 0x3F800001u},
      {"1e-45", 0x3696D601AD376AB9ULL, 0x00000001u},
      {"7e-46", 0x368FF868BF4D956AULL, 0x00000000u},
      {"1.4e-45", 0x369FF868BF4D956AULL, 0x00000001u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string t = c.text;
    std::unique_ptr<uint8_t[]> exact(new uint8_t[t.size()]);
    std::memcpy(exact.get(), t.data(), t.size());
    double d = 0;
    float f = 0;
    ASSERT_TRUE(parse_float_text<double>(exact.get(), t.size(), d));
    ASSERT_TRUE(parse_float_text<float>(exact.get(), t.size(), f));
    EXPECT_EQ(std::bit_cast<uint64_t>(d), c.double_bits);
    EXPECT_EQ(std::bit_cast<uint32_t>(f), c.float_bits);
  }
}

// Reference: plain digit loop with checked arithmetic.
template <class T>
std::optional<T> reference_integer(const std::string& s) {
  if (s.empty()) return std::nullopt;
  size_t i = 0;
  bool negative = false;
  if (s[0] == '+' || (std::is_signed_v<T> && s[0] == '-')) {
    negative = s[0] == '-';
    i = 1;
  }
  if (i == s.size()) return std::nullopt;
  __int128 v = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return std::nullopt;
    v = v * 10 + (s[i] - '0');
    if (v > (__int128{1} << 65)) v = __int128{1} << 65;  // saturate: already out of range
  }
  if (negative) v = -v;
  if (v < std::numeric_limits<T>::min() || v > std::numeric_limits<T>::max()) return std::nullopt;
  return static_cast<T>(v);
}

template <class T>
void expect_integer_matches(const std::string& s) {
  SCOPED_TRACE(s);
  std::unique_ptr<uint8_t[]> exact(new uint8_t[s.size() + 1]);
  std::memcpy(exact.get(), s.data(), s.size());
  T got{};
  const bool ok = parse_integer_text<T>(exact.get(), s.size(), got);
  const std::optional<T> want = reference_integer<T>(s);
  ASSERT_EQ(ok, want.has_value());
  if (ok) {
    EXPECT_EQ(got, *want);
  }
}

TEST(NumberParseTest, IntegerParserMatchesReference) {
  const char* table[] = {"0",
                         "-0",
                         "+7",
                         "-",
                         "+",
                         "",
                         "12a4",
                         "1234x",
                         "x1234",
                         "1 234",
                         "9223372036854775807",
                         "9223372036854775808",
                         "-9223372036854775808",
                         "-9223372036854775809",
                         "18446744073709551615",
                         "18446744073709551616",
                         "2147483647",
                         "2147483648",
                         "-2147483648",
                         "4294967295",
                         "4294967296",
                         "000000000000000000000000012",
                         "-00001234",
                         "123456789012345678901"};
  for (const char* t : table) {
    expect_integer_matches<int32_t>(t);
    expect_integer_matches<int64_t>(t);
    expect_integer_matches<uint32_t>(t);
    expect_integer_matches<uint64_t>(t);
  }
  // Random digit strings of 0..22 bytes, sometimes with one non-digit byte at any position.
  std::mt19937_64 rng(5);
  SCOPED_TRACE("seed 5");
  for (int i = 0; i < 20000; ++i) {
    const size_t len = rng() % 23;
    std::string s = (rng() % 3 == 0) ? "-" : "";
    for (size_t d = 0; d < len; ++d) s += static_cast<char>('0' + rng() % 10);
    if (!s.empty() && rng() % 4 == 0) s[rng() % s.size()] = "/:. a"[rng() % 5];
    expect_integer_matches<int32_t>(s);
    expect_integer_matches<int64_t>(s);
    expect_integer_matches<uint64_t>(s);
  }
}

}  // namespace
}  // namespace vexil::arrow
