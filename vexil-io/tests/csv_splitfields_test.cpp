/// Tests of the field and line splitters, the line counter and the safe line-start search.
#include "vexil-io/csv/read/splitfields.h"

#include <gmock/gmock.h>

#include <random>
#include <string>

#include "vexil-io/tests/support/csv_line_reference.h"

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

// Structural settings the walks are checked under: the common one, other bytes, no quoting, and
// a quote byte equal to the separator or the line end (the field walk's own special cases).
struct Settings {
  uint8_t sep;
  std::optional<uint8_t> quote;
  uint8_t eol;
};
constexpr Settings kSettings[] = {
    {',', '"', '\n'}, {';', '\'', '\n'}, {',', std::nullopt, '\n'}, {'"', '"', '\n'},
    {',', '\n', '\n'}, {',', '"', ','},
};

// Returns the lines of `text` by the reference walk, without their line ends.
std::vector<std::string> reference_lines(const std::string& text, const Settings& st,
                                         const CsvCommentPrefix* comment = nullptr) {
  std::vector<std::string> out;
  size_t from = 0;
  for (size_t e : testing::reference_line_ends(text, st.sep, st.quote, st.eol, comment)) {
    out.push_back(text.substr(from, e - from));
    from = e + 1;
  }
  if (from < text.size()) out.push_back(text.substr(from));
  return out;
}

TEST(SplitFieldsTest, LineSplitterCounterAndSkipAgreeWithTheFieldWalk) {
  // Random texts over the structural bytes, compared with the byte-by-byte reference; long ones
  // cross several 64-byte blocks and end in a partial one.
  std::mt19937 rng(7);
  SCOPED_TRACE("seed 7");
  const char alphabet[] = {'a', 'a', 'a', ',', ';', '"', '\'', '\n', '#'};
  const CsvCommentPrefix hash = CsvCommentPrefix::single('#');
  for (int iter = 0; iter < 1500; ++iter) {
    SCOPED_TRACE(iter);
    std::string text;
    const size_t len = iter % 3 == 0 ? rng() % 400 : rng() % 40;
    for (size_t i = 0; i < len; ++i) text.push_back(alphabet[rng() % 9]);
    auto b = as_bytes(text);
    for (const Settings& st : kSettings) {
      SCOPED_TRACE(std::string("sep ") + static_cast<char>(st.sep) + " quote " +
                   (st.quote ? std::string(1, static_cast<char>(*st.quote)) : "none") + " eol " +
                   static_cast<char>(st.eol));
      for (const CsvCommentPrefix* comment : {static_cast<const CsvCommentPrefix*>(nullptr), &hash}) {
        const std::vector<size_t> ends =
            testing::reference_line_ends(text, st.sep, st.quote, st.eol, comment);
        LineSplitter ls(b.data(), b.data() + b.size(), st.sep, st.quote, st.eol, comment);
        std::vector<std::string> got;
        std::span<const uint8_t> line;
        while (ls.next(line)) got.emplace_back(reinterpret_cast<const char*>(line.data()), line.size());
        std::vector<std::string> want = reference_lines(text, st, comment);
        // A final comment line keeps its line end in the splitter.
        if (comment != nullptr && !want.empty() && !ends.empty() && ends.back() + 1 == text.size() &&
            comment->matches(reinterpret_cast<const uint8_t*>(want.back().data()), want.back().size())) {
          want.back().push_back(static_cast<char>(st.eol));
        }
        EXPECT_EQ(got, want);
        const size_t last = ends.empty() ? 0 : ends.back();
        EXPECT_EQ(LineCounter(st.sep, st.quote, st.eol, comment).count(b),
                  std::make_pair(static_cast<uint64_t>(ends.size()), last));
      }
      // The rest of the line from a field start, as the line loop skips unread fields.
      const std::vector<size_t> ends = testing::reference_line_ends(text, st.sep, st.quote, st.eol);
      const uint8_t* after = skip_rest_of_line(b.data(), b.data() + b.size(), st.sep, st.quote, st.eol);
      EXPECT_EQ(static_cast<size_t>(after - b.data()), ends.empty() ? text.size() : ends[0] + 1);
    }
    // The stop scanner from increasing positions, as the line loop calls it.
    detail::StopScanner scanner(b.data(), b.data() + b.size(), ',', '\n');
    for (size_t from = 0; from <= text.size(); from += 1 + rng() % 70) {
      const size_t want = text.find_first_of(",\n", from);
      const uint8_t* got = scanner.next(b.data() + from);
      EXPECT_EQ(static_cast<size_t>(got - b.data()), want == std::string::npos ? text.size() : want);
    }
  }
}

TEST(SplitFieldsTest, QuotesOpenOnlyAtFieldStarts) {
  // A quote inside an unquoted field is a plain byte; in a quoted field every quote toggles, also
  // after the closing one; a line end inside quotes does not end the line.
  const std::string text = "1,x\"y\n2,\"p\nq\"\n3,\"a\"b\"c\nd\"\n4,\"\"\n5,\"un\nclosed";
  EXPECT_THAT(reference_lines(text, kSettings[0]),
              ElementsAre("1,x\"y", "2,\"p\nq\"", "3,\"a\"b\"c\nd\"", "4,\"\"", "5,\"un\nclosed"));
  auto b = as_bytes(text);
  LineSplitter ls(b.data(), b.data() + b.size(), ',', '"', '\n', nullptr);
  std::vector<std::string> got;
  std::span<const uint8_t> line;
  while (ls.next(line)) got.emplace_back(reinterpret_cast<const char*>(line.data()), line.size());
  EXPECT_EQ(got, reference_lines(text, kSettings[0]));
  EXPECT_EQ(LineCounter(',', '"', '\n').count(b).first, 4u);
  // The fields of those lines, as the field parser reads them.
  EXPECT_THAT(fields_of("1,x\"y,z"), ElementsAre("1", "x\"y", "z"));
  EXPECT_THAT(fields_of("\"a\"b\"c,d\",e"), ElementsAre("Q:\"a\"b\"c,d\"", "e"));
}

TEST(SplitFieldsTest, CommentLinesInLineSplitter) {
  CsvCommentPrefix hash = CsvCommentPrefix::single('#');
  auto b = as_bytes("#a\"b\nx\n#last\n");
  LineSplitter ls(b.data(), b.data() + b.size(), ',', '"', '\n', &hash);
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
  auto b = as_bytes("\"a\nb\",c\nnext");
  const uint8_t* after = skip_rest_of_line(b.data(), b.data() + b.size(), ',', '"', '\n');
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(after)), "next");
  // A quote inside an unquoted field opens nothing.
  b = as_bytes("x\"y\n2,z\n");
  after = skip_rest_of_line(b.data(), b.data() + b.size(), ',', '"', '\n');
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(after)), "2,z\n");
}

}  // namespace
}  // namespace vexil::io
