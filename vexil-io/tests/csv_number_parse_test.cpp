/// Tests of the CSV number parsers: the short exact float path against the general parser, and the
/// word-wise integer parser against a digit-by-digit reference.
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cstring>
#include <optional>
#include <random>
#include <string>

#include "vexil-io/csv/read/number_parse.h"

namespace vexil::io {
namespace {

// Parses `text` through both float paths, which must agree on acceptance and bit for bit.
template <class T>
void expect_same_as_general(const std::string& text) {
  SCOPED_TRACE(text);
  // The text is copied into an exact-size heap block so a read past its end shows under ASan.
  std::unique_ptr<uint8_t[]> exact(new uint8_t[text.size() + 1]);
  std::memcpy(exact.get(), text.data(), text.size());
  T fast{}, general{};
  const bool ok_fast = parse_csv_float<T>(exact.get(), text.size(), fast);
  const bool ok_general = detail::parse_csv_float_general<T>(exact.get(), text.size(), general);
  ASSERT_EQ(ok_fast, ok_general);
  if (ok_fast) {
    using Bits = std::conditional_t<sizeof(T) == 8, uint64_t, uint32_t>;
    EXPECT_EQ(std::bit_cast<Bits>(fast), std::bit_cast<Bits>(general));
  }
}

TEST(CsvNumberParseTest, ShortFloatPathIsBitExact) {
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
  const bool ok = parse_csv_integer<T>(exact.get(), s.size(), got);
  const std::optional<T> want = reference_integer<T>(s);
  ASSERT_EQ(ok, want.has_value());
  if (ok) {
    EXPECT_EQ(got, *want);
  }
}

TEST(CsvNumberParseTest, IntegerParserMatchesReference) {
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
}  // namespace vexil::io
