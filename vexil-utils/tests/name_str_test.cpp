/// Tests of NameStr: forms, copying, comparison and formatting.
#include "vexil-utils/vx_str/name_str.h"

#include <map>
#include <optional>
#include <string>

#include "vexil-testing/testing.h"

namespace vexil {
namespace {

using namespace vexil::literals;

TEST(NameStrTest, FormsByLength) {
  std::string s24(24, 'a'), s25(25, 'b');
  NameStr a(s24), b(s25);
  EXPECT_TRUE(a.is_inline());
  EXPECT_EQ(a.view(), s24);
  EXPECT_TRUE(b.is_owned());
  EXPECT_EQ(b.view(), s25);
  NameStr empty;
  EXPECT_TRUE(empty.is_inline());
  EXPECT_EQ(empty.size(), 0u);
  for (size_t n = 0; n <= 30; ++n) {
    std::string t(n, char('a' + n % 26));
    NameStr x(t);
    EXPECT_EQ(x.view(), t) << n;
    EXPECT_EQ(x.is_inline(), n <= 24) << n;
  }
}

TEST(NameStrTest, LiteralsAreStaticAndNeverAllocate) {
  NameStr s = "a literal name that is longer than 24 bytes"_ns;
  EXPECT_TRUE(s.is_static());
  NameStr copy = s;
  EXPECT_TRUE(copy.is_static());
  EXPECT_EQ(copy.data(), s.data());
  EXPECT_TRUE("short"_ns.is_inline());
  // Equality ignores the form.
  EXPECT_EQ(s, NameStr(std::string("a literal name that is longer than 24 bytes")));
}

TEST(NameStrTest, OwnedCopiesHaveTheirOwnBlock) {
  auto* a = new NameStr(std::string(25, 'x'));
  NameStr b = *a;
  EXPECT_NE(a->data(), b.data());
  delete a;
  EXPECT_EQ(b.view(), std::string(25, 'x'));
  NameStr c;
  c = b;
  NameStr d = std::move(b);
  EXPECT_EQ(c, d);
  EXPECT_TRUE(b.empty());  // NOLINT: moved-from names are empty
  c = c;
  EXPECT_EQ(c.view(), std::string(25, 'x'));
}

TEST(NameStrTest, BytesNotCharacters) {
  std::string text = "\xC3\xA9t\xC3\xA9";  // "été": 3 characters, 5 bytes
  NameStr n(text);
  EXPECT_EQ(n.size(), 5u);
  // A 24-byte text ending in two-byte characters stays in place.
  std::string s;
  for (int i = 0; i < 12; ++i) s += "\xC3\xA9";
  EXPECT_TRUE(NameStr(s).is_inline());
  EXPECT_EQ(NameStr(s).view(), s);
  // 24 bytes ending in a lead byte (not UTF-8) cannot live in place but keep their bytes.
  std::string bad(23, 'a');
  bad += '\xC3';
  EXPECT_EQ(NameStr(bad).view(), bad);
}

TEST(NameStrTest, EmptyDiffersFromAbsent) {
  std::optional<NameStr> absent, empty = NameStr("");
  EXPECT_NE(absent, empty);
}

TEST(NameStrTest, OrderingFormattingDebug) {
  EXPECT_LT(NameStr("a"), NameStr("b"));
  EXPECT_LT(NameStr("a"), NameStr("ab"));
  EXPECT_LT(NameStr("z"), NameStr("\xC3\xA9"));  // unsigned byte order
  std::map<NameStr, int> m{{"b", 1}, {"a", 2}};
  EXPECT_EQ(m.begin()->first, "a");
  EXPECT_EQ(fmt::format("[{:>5}]", NameStr("ab")), "[   ab]");
  EXPECT_EQ(fmt::format("[{:*<4.1}]", NameStr("xyz")), "[x***]");
  EXPECT_EQ(NameStr("a\"b").debug(), "\"a\\\"b\"");
  EXPECT_EQ(std::hash<NameStr>()(NameStr(std::string(30, 'q'))),
            std::hash<NameStr>()(NameStr::from_static(std::string_view("qqqqqqqqqqqqqqqqqqqqqqqqqqqqqq"))));
}

}  // namespace
}  // namespace vexil
