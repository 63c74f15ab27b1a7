/// Tests of the extremes of boolean, byte-string and view arrays and of the boolean presence flags.
#include "vexil-compute/min_max/min_max.h"

#include <gtest/gtest.h>

#include <string>

#include "vexil-arrow/array/binview/mutable.h"
#include "vexil-compute/unique/boolean.h"
#include "vexil-testing/testing.h"

namespace vexil::compute {
namespace {

std::string text(std::optional<ByteSpan> b) { return b ? std::string(b->begin(), b->end()) : "<none>"; }

arrow::Utf8ViewArray views(std::vector<std::optional<std::string>> values) {
  arrow::ViewArrayBuilder<arrow::TextKind> b;
  for (const auto& v : values) {
    if (v) {
      b.push_value(std::string_view(*v));
    } else {
      b.push_null();
    }
  }
  return b.take();
}

arrow::BooleanArray bools(std::vector<std::optional<bool>> v) { return arrow::BooleanArray::from_options(v); }

TEST(MinMaxTest, ViewsAndBinary) {
  const auto a = views({"b", std::nullopt, "ab", "ba"});
  EXPECT_EQ(text(view_array_min_value(a)), "ab");
  EXPECT_EQ(text(view_array_max_value(a)), "ba");
  // The texts hold 12 and 13 bytes, and a view keeps at most 12 inline, so the maximum compares an
  // inline value with one held in a buffer. The shorter text is a prefix of the longer and sorts
  // below it.
  const auto long_values = views({"abcdefghijkl", "abcdefghijklm", ""});
  EXPECT_EQ(text(view_array_max_value(long_values)), "abcdefghijklm");
  EXPECT_EQ(text(view_array_min_value(long_values)), "");
  EXPECT_FALSE(view_array_min_max(views({std::nullopt, std::nullopt})).has_value());
  EXPECT_FALSE(view_array_min_max(views({})).has_value());
  // Bytes order as unsigned numbers, 127 below 255; read as signed chars, 0xff would be -1 and
  // come first.
  EXPECT_TRUE(bytes_less(std::vector<uint8_t>{0x7f}, std::vector<uint8_t>{0xff}));

  arrow::LargeUtf8Builder t;
  // "b" is the shortest text yet the maximum, since the first differing byte outranks length. "ab"
  // sorts before "abc" because it is its prefix.
  for (const char* s : {"b", "abc", "ab"}) ASSERT_OK(t.try_push(std::string_view(s)));
  const auto la = t.freeze();
  EXPECT_EQ(text(binary_array_min_value(la)), "ab");
  EXPECT_EQ(text(binary_array_max_value(la)), "b");
}

TEST(MinMaxTest, BooleansAndPresence) {
  EXPECT_EQ(boolean_array_min_value(bools({true, std::nullopt})), true);
  EXPECT_EQ(boolean_array_max_value(bools({false, true})), true);
  EXPECT_EQ(boolean_array_min_value(bools({false, true})), false);
  EXPECT_EQ(boolean_array_max_value(bools({std::nullopt, false})), false);
  EXPECT_FALSE(boolean_array_min_value(bools({std::nullopt})).has_value());

  struct Case {
    std::vector<std::optional<bool>> values;
    BooleanSeenFlags flags;
  };
  // A false sets 1, a true sets 2 and a null sets 4, so {true, null} gives 2 + 4 = 6. Repeats add
  // nothing: {true, true} stays 2.
  const Case cases[] = {{{}, 0}, {{false}, 1}, {{true, true}, 2}, {{true, false}, 3}, {{true, std::nullopt}, 6},
                        {{std::nullopt, std::nullopt}, 4}};
  for (const Case& c : cases) {
    BooleanSeenFlags f = 0;
    boolean_seen_append(f, bools(c.values));
    EXPECT_EQ(f, c.flags);
  }
  // The null bit does not count as a value: 7 stands for false, true and null and yields 2, while
  // 4 holds only the null and yields 0.
  EXPECT_EQ(boolean_seen_distinct_values(7), 2u);
  EXPECT_EQ(boolean_seen_distinct_values(4), 0u);
  EXPECT_EQ(boolean_seen_distinct_values(2), 1u);
}

}  // namespace
}  // namespace vexil::compute
