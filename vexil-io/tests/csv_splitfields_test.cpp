/// Tests of the field and line splitters, the line counter and the safe line-start search.
#include "vexil-io/csv/read/splitfields.h"

#include <gmock/gmock.h>

#include <random>
#include <string>

namespace vexil::io {
namespace {

std::span<const uint8_t> as_bytes(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

std::vector<std::string> fields_of(std::string_view line, std::optional<uint8_t> quote = '"') {
  auto b = as_bytes(line);
  FieldSplitter s(b.data(), b.data() + b.size(), ',', quote, '\n');
  std::vector<std::string> out;
  CsvField f;
  while (s.next(f)) {
    out.push_back((f.needs_escaping ? "Q:" : "") +
                  std::string(reinterpret_cast<const char*>(f.data), f.len));
  }
  return out;
}

using ::testing::ElementsAre;

TEST(SplitFieldsTest, FieldSplitter) {
  EXPECT_THAT(fields_of("a,,b,"), ElementsAre("a", "", "b", ""));
  EXPECT_THAT(fields_of(""), ElementsAre(""));
  EXPECT_THAT(fields_of("x,\"a,b\"\r\nnext"), ElementsAre("x", "Q:\"a,b\"\r"));
  EXPECT_THAT(fields_of("ab\"c,d"), ElementsAre("ab\"c", "d"));
  EXPECT_THAT(fields_of("\"open,never\nclosed"), ElementsAre("Q:\"open,never\nclosed"));
  EXPECT_THAT(fields_of("\"a,b\"", std::nullopt), ElementsAre("\"a", "b\""));
}

TEST(SplitFieldsTest, LineSplitterAndCounterAgreeWithNaiveScan) {
  // Random texts over the structural bytes, compared with a byte-by-byte reference.
  std::mt19937 rng(7);
  const char alphabet[] = {'a', ',', '"', '\n', '#'};
  for (int iter = 0; iter < 300; ++iter) {
    SCOPED_TRACE(iter);
    std::string text;
    size_t len = rng() % 40;
    for (size_t i = 0; i < len; ++i) text.push_back(alphabet[rng() % 5]);
    std::vector<std::string> expected;
    uint64_t eols = 0;
    bool in_q = false;
    std::string cur;
    for (char c : text) {
      if (c == '"') in_q = !in_q;
      if (c == '\n' && !in_q) {
        expected.push_back(cur);
        cur.clear();
        ++eols;
      } else {
        cur.push_back(c);
      }
    }
    if (!cur.empty()) expected.push_back(cur);
    auto b = as_bytes(text);
    LineSplitter ls(b.data(), b.data() + b.size(), '"', '\n', nullptr);
    std::vector<std::string> got;
    std::span<const uint8_t> line;
    while (ls.next(line)) got.emplace_back(reinterpret_cast<const char*>(line.data()), line.size());
    EXPECT_EQ(got, expected);
    EXPECT_EQ(LineCounter('"', '\n').count(b).first, eols);
  }
}

TEST(SplitFieldsTest, BlockScansAgreeWithNaiveScanAcrossBlocks) {
  // Long texts cross several 64-byte blocks and end in a partial one; the quote byte equal to the
  // line end must always toggle and never end a line.
  std::mt19937 rng(9);
  SCOPED_TRACE("seed 9");
  const char alphabet[] = {'a', 'a', 'a', 'a', ',', '"', '\n'};
  for (int iter = 0; iter < 400; ++iter) {
    SCOPED_TRACE(iter);
    std::string text;
    const size_t len = rng() % 300;
    for (size_t i = 0; i < len; ++i) text.push_back(alphabet[rng() % 7]);
    for (const auto& [quote, eol] : {std::pair<char, char>{'"', '\n'}, {'\n', '\n'}}) {
      uint64_t eols = 0;
      size_t last = 0;
      bool in_q = false;
      for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == quote) {
          in_q = !in_q;
        } else if (text[i] == eol && !in_q) {
          ++eols;
          last = i;
        }
      }
      auto b = as_bytes(text);
      EXPECT_EQ(LineCounter(static_cast<uint8_t>(quote), static_cast<uint8_t>(eol)).count(b),
                std::make_pair(eols, last));
    }
    // The stop scanner from increasing positions, as the line loop calls it.
    auto b = as_bytes(text);
    detail::StopScanner scanner(b.data(), b.data() + b.size(), ',', '\n');
    for (size_t from = 0; from <= text.size(); from += 1 + rng() % 70) {
      const size_t want = text.find_first_of(",\n", from);
      const uint8_t* got = scanner.next(b.data() + from);
      EXPECT_EQ(static_cast<size_t>(got - b.data()), want == std::string::npos ? text.size() : want);
    }
  }
}

TEST(SplitFieldsTest, CommentLinesInLineSplitter) {
  CsvCommentPrefix hash = CsvCommentPrefix::single('#');
  auto b = as_bytes("#a\"b\nx\n#last\n");
  LineSplitter ls(b.data(), b.data() + b.size(), '"', '\n', &hash);
  std::vector<std::string> got;
  std::span<const uint8_t> line;
  while (ls.next(line)) got.emplace_back(reinterpret_cast<const char*>(line.data()), line.size());
  // The quote inside a comment is ignored; a final comment keeps its line end.
  EXPECT_THAT(got, ElementsAre("#a\"b", "x", "#last\n"));
}

TEST(SplitFieldsTest, FindLineStart) {
  EXPECT_EQ(find_line_start(as_bytes("abc\n"), std::nullopt, ',', '"', '\n'), std::nullopt);
  EXPECT_EQ(find_line_start(as_bytes(""), std::nullopt, ',', '"', '\n'), std::nullopt);
  EXPECT_EQ(find_line_start(as_bytes("bc\nd,e\n"), std::nullopt, ',', '"', '\n'), 3u);
  // A candidate line two fields short is rejected and the search moves on.
  std::string text = "x\n1\n4,5,6\n7,8,9\n1,2,3\n";
  auto pos = find_line_start(as_bytes(text), 3, ',', '"', '\n');
  ASSERT_TRUE(pos.has_value());
  EXPECT_EQ(text.substr(*pos, 6), "4,5,6\n");
}

TEST(SplitFieldsTest, SkipRestOfLineHonoursQuotes) {
  auto b = as_bytes(",\"a\nb\",c\nnext");
  const uint8_t* after = skip_rest_of_line(b.data(), b.data() + b.size(), '"', '\n');
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(after)), "next");
}

}  // namespace
}  // namespace vexil::io
