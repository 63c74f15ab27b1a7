/// Tests of the truncation of long binary and text bounds.
#include "vexil-parquet/parquet/statistics/truncate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include <fmt/format.h>

namespace vexil::parquet {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

std::string hex(const std::optional<Bytes>& b) {
  if (!b) return "none";
  std::string out;
  for (uint8_t x : *b) out += fmt::format("{:02x}", x);
  return out;
}

bool less_or_equal(const Bytes& a, const Bytes& b) {
  return !std::lexicographical_compare(b.begin(), b.end(), a.begin(), a.end());
}

// Well-formed UTF-8 (shortest forms, no surrogates, at most U+10FFFF), checked apart from the
// code under test.
bool valid_utf8(const Bytes& b) {
  size_t i = 0;
  while (i < b.size()) {
    const uint8_t c = b[i];
    size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (n == 0 || i + n > b.size()) return false;
    uint32_t cp = n == 1 ? c : c & (0xFF >> (n + 1));
    for (size_t k = 1; k < n; ++k) {
      if ((b[i + k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (b[i + k] & 0x3F);
    }
    const uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < smallest[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n;
  }
  return true;
}

PrimitiveType byte_array_leaf(std::optional<LeafLogicalType> logical) {
  return PrimitiveType{FieldInfo{NameStr("c"), NodeRepetition::Optional, std::nullopt}, logical, std::nullopt,
                       ParquetPhysicalType{ParquetPhysicalType::Kind::ByteArray, 0}};
}

TEST(TruncateTest, BoundsArePrefixesAndRoundedUpPrefixes) {
  struct Case {
    const char* name;
    Bytes value;
    size_t limit;
    bool utf8;
    std::string min, max;  // hex; "none" for no maximum
  };
  const Case cases[] = {
      {"short value untouched", bytes("abc"), 3, false, "616263", "616263"},
      {"short bytes untouched", bytes("\xff\xff"), 64, true, "ffff", "ffff"},
      {"ascii", bytes("abcdef"), 3, false, "616263", "616264"},
      {"ascii text", bytes("abcdef"), 3, true, "616263", "616264"},
      {"0xFF carried over", {0x61, 0xFF, 0xFF, 0x62}, 3, false, "61ffff", "62"},
      {"only 0xFF cannot round up", {0xFF, 0xFF, 0xFF}, 2, false, "ffff", "none"},
      // "abé..." cut inside the two bytes of é: the text keeps "ab", the bytes keep the lead byte.
      {"two-byte code point at the cut", bytes("ab\xc3\xa9z"), 3, true, "6162", "6163"},
      {"the same bytes as binary", bytes("ab\xc3\xa9z"), 3, false, "6162c3", "6162c4"},
      {"code point incremented", bytes("\xc3\xa9\xc3\xa9"), 3, true, "c3a9", "c3aa"},
      // U+D7FF rounds up past the surrogates to U+E000.
      {"surrogates skipped", bytes("\xed\x9f\xbfx"), 3, true, "ed9fbf", "ee8080"},
      // U+007F would become the two-byte U+0080, beyond the limit: the code point before it is
      // incremented instead.
      {"longer increment gives way", bytes("a\x7fzz"), 2, true, "617f", "62"},
      {"U+10FFFF cannot round up", bytes("\xf4\x8f\xbf\xbf\xf4\x8f\xbf\xbf"), 4, true, "f48fbfbf", "none"},
      {"U+10FFFF after a letter", bytes("a\xf4\x8f\xbf\xbfz"), 5, true, "61f48fbfbf", "62"},
      // Not UTF-8 though the leaf is text: cut as bytes.
      {"invalid text cut as bytes", {0x61, 0xC3, 0x28, 0x62}, 3, true, "61c328", "61c329"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes min = truncate_min_bound(c.value, c.limit, c.utf8);
    const std::optional<Bytes> max = truncate_max_bound(c.value, c.limit, c.utf8);
    EXPECT_EQ(hex(min), c.min);
    EXPECT_EQ(hex(max), c.max);
    // Whatever the case, the bounds stay within the limit and bound the value.
    EXPECT_LE(min.size(), c.limit);
    EXPECT_TRUE(less_or_equal(min, c.value));
    if (max) {
      EXPECT_LE(max->size(), c.limit);
      EXPECT_TRUE(less_or_equal(c.value, *max));
    }
    if (c.utf8 && valid_utf8(c.value)) {
      EXPECT_TRUE(valid_utf8(min));
      EXPECT_TRUE(!max || valid_utf8(*max));
    }
  }
}

TEST(TruncateTest, StatisticsOfByteArrayLeavesAreCutAndMarked) {
  const PrimitiveType text = byte_array_leaf(LeafLogicalType::of(LeafLogicalType::Kind::String));
  const std::string long_a(100, 'a');
  format::Statistics s;
  s.null_count = 2;
  s.min_value = bytes(long_a);
  s.max_value = Bytes(100, 0xFF);
  truncate_statistics_bounds(s, byte_array_leaf(std::nullopt), 64);
  EXPECT_EQ(s.min_value, Bytes(64, 'a'));
  EXPECT_EQ(s.is_min_value_exact, false);
  // No upper bound of 64 bytes exists: the maximum goes, with no flag left behind.
  EXPECT_FALSE(s.max_value.has_value());
  EXPECT_FALSE(s.is_max_value_exact.has_value());
  EXPECT_EQ(s.null_count, 2);

  format::Statistics t;
  t.min_value = bytes("short");
  t.max_value = bytes(long_a);
  truncate_statistics_bounds(t, text, 64);
  EXPECT_EQ(t.min_value, bytes("short"));
  EXPECT_FALSE(t.is_min_value_exact.has_value());
  Bytes rounded(63, 'a');
  rounded.push_back('b');
  EXPECT_EQ(t.max_value, rounded);
  EXPECT_EQ(t.is_max_value_exact, false);

  // Fixed-width and numeric bounds keep their bytes whatever their length.
  format::Statistics fixed;
  fixed.min_value = Bytes(100, 1);
  PrimitiveType flba = text;
  flba.logical_type.reset();
  flba.physical_type = ParquetPhysicalType{ParquetPhysicalType::Kind::FixedLenByteArray, 100};
  truncate_statistics_bounds(fixed, flba, 64);
  EXPECT_EQ(fixed.min_value, Bytes(100, 1));
  EXPECT_FALSE(fixed.is_min_value_exact.has_value());
}

}  // namespace
}  // namespace vexil::parquet
