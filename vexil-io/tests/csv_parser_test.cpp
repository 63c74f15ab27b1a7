/// Tests of the CSV line loop: splitting, quoting, line ends, comments, nulls, ragged lines, errors.
#include "vexil-io/csv/read/parser.h"

#include <gmock/gmock.h>

#include <random>

#include "vexil-testing/io/vector_field_buffer.h"
#include "vexil-testing/testing.h"

namespace vexil::io {
namespace {

using testing::VectorFieldBuffer;
using Kind = VectorFieldBuffer::Kind;

std::span<const uint8_t> as_bytes(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

struct Parsed {
  std::vector<VectorFieldBuffer> buffers;
  Result<size_t> consumed = size_t{0};
};

// Parses all of `text` (looping as the chunk reader does) into buffers of `kinds` for `projection`.
Parsed parse_all(std::string_view text, std::vector<Kind> kinds, const CsvParseOptions& opts = {},
                 std::vector<uint64_t> projection = {}, size_t schema_len = 0,
                 const CompiledNullValues* nulls = nullptr, bool ignore_errors = false,
                 uint32_t n_lines = UINT32_MAX) {
  if (projection.empty()) {
    for (size_t i = 0; i < kinds.size(); ++i) projection.push_back(i);
  }
  if (schema_len == 0) schema_len = kinds.size();
  std::vector<std::string> names;
  for (size_t i = 0; i < schema_len; ++i) names.push_back("c" + std::to_string(i));
  std::vector<std::string_view> views(names.begin(), names.end());
  Parsed out;
  for (Kind k : kinds) out.buffers.emplace_back(k, opts.quote_char.value_or('"'));
  auto bytes = as_bytes(text);
  size_t read = 0;
  while (read < bytes.size()) {
    auto r = parse_csv_lines<VectorFieldBuffer>(bytes.subspan(read), opts, read, ignore_errors,
                                                nulls, projection, out.buffers, n_lines, views);
    if (!r) {
      out.consumed = r;
      return out;
    }
    if (*r == 0) break;
    read += *r;
  }
  out.consumed = read;
  return out;
}

using ::testing::ElementsAre;

TEST(CsvParserTest, SplitsQuotedFieldsLineEndsAndMissingFinalLineFeed) {
  auto p = parse_all("a,\"x,\"\"y\"\"\nz\"\r\nb,c", {Kind::String, Kind::String});
  ASSERT_OK(p.consumed);
  EXPECT_THAT(p.buffers[0].texts(), ElementsAre("a", "b"));
  EXPECT_THAT(p.buffers[1].texts(), ElementsAre("x,\"y\"\nz", "c"));
}

TEST(CsvParserTest, GeneratedRowsRoundTrip) {
  // Rows of text values (some long enough to cross scan blocks, some holding separators, quotes,
  // line ends and carriage returns) written as CSV and parsed back.
  std::mt19937 rng(3);
  SCOPED_TRACE("seed 3");
  const char alphabet[] = {'a', 'b', 'c', 'x', ',', '"', '\n', '\r', ' '};
  for (int iter = 0; iter < 60; ++iter) {
    SCOPED_TRACE(iter);
    const size_t n_cols = 1 + rng() % 5;
    const size_t n_rows = 1 + rng() % 40;
    const bool crlf = rng() % 2 == 0;
    std::string text;
    std::vector<std::vector<std::string>> expected(n_cols);
    for (size_t r = 0; r < n_rows; ++r) {
      for (size_t c = 0; c < n_cols; ++c) {
        std::string v;
        const size_t len = 1 + (rng() % 8 == 0 ? rng() % 150 : rng() % 10);
        for (size_t i = 0; i < len; ++i) v.push_back(alphabet[rng() % 9]);
        const bool plain = v.find_first_of(",\"\n") == std::string::npos && v.back() != '\r';
        if (plain && rng() % 3 != 0) {
          text += v;
        } else {
          text += '"';
          for (char ch : v) text += ch == '"' ? std::string("\"\"") : std::string(1, ch);
          text += '"';
        }
        expected[c].push_back(v);
        if (c + 1 < n_cols) text += ',';
      }
      // The last line sometimes has no line end.
      if (r + 1 < n_rows || rng() % 2 == 0) text += crlf ? "\r\n" : "\n";
    }
    auto p = parse_all(text, std::vector<Kind>(n_cols, Kind::String));
    ASSERT_OK(p.consumed);
    for (size_t c = 0; c < n_cols; ++c) EXPECT_EQ(p.buffers[c].texts(), expected[c]);
  }
}

TEST(CsvParserTest, RaggedLinesFailUnlessTruncatedOrProjected) {
  auto p = parse_all("1,2,3\n", {Kind::Int64, Kind::Int64});
  EXPECT_ENGINE_ERROR(ComputeError,
                      "found more fields than defined in 'Schema'\n\nConsider setting "
                      "'truncate_ragged_lines=true'.",
                      p.consumed);
  // The error tells where the line starts, so that the file's line can be named.
  auto later = parse_all("1,2\n3,4\n5,6,7\n", {Kind::Int64, Kind::Int64});
  EXPECT_ENGINE_ERROR(ComputeError, "The current offset in the file is 8 bytes.", later.consumed);
  CsvParseOptions trunc;
  trunc.truncate_ragged_lines = true;
  auto t = parse_all("1,2,\"3\n4\"\n5,6\n", {Kind::Int64, Kind::Int64}, trunc);
  ASSERT_OK(t.consumed);
  EXPECT_THAT(t.buffers[1].texts(), ElementsAre("2", "6"));
  // A projection of one column never looks past it, even across a quoted line end.
  auto pr = parse_all("1,2,\"3\n4\"\n5,6,7\n", {Kind::Int64}, {}, {1}, 3);
  ASSERT_OK(pr.consumed);
  EXPECT_THAT(pr.buffers[0].texts(), ElementsAre("2", "6"));
  // A trailing separator at the very end of the input is not ragged.
  auto end = parse_all("x,y,", {Kind::String, Kind::String});
  ASSERT_OK(end.consumed);
  EXPECT_THAT(end.buffers[1].texts(), ElementsAre("y"));
}

TEST(CsvParserTest, MissingColumnsAndEmptyLines) {
  auto p = parse_all("1\n\n", {Kind::Int64, Kind::String, Kind::Int64});
  ASSERT_OK(p.consumed);
  EXPECT_THAT(p.buffers[0].texts(), ElementsAre("1", "null"));
  EXPECT_THAT(p.buffers[1].texts(), ElementsAre("null", "null"));
  CsvParseOptions keep;
  keep.missing_is_null = false;
  auto k = parse_all("1\n", {Kind::Int64, Kind::String}, keep);
  ASSERT_OK(k.consumed);
  EXPECT_THAT(k.buffers[1].texts(), ElementsAre(""));
}

TEST(CsvParserTest, CommentLinesAndLineLimit) {
  CsvParseOptions opts;
  opts.comment_prefix = CsvCommentPrefix::multi("//");
  auto p = parse_all("// c\n1\n/ x\n// end", {Kind::String}, opts);
  ASSERT_OK(p.consumed);
  EXPECT_EQ(*p.consumed, 17u);  // the final comment line without a line end ends the range
  EXPECT_THAT(p.buffers[0].texts(), ElementsAre("1", "/ x"));

  // n_lines = 0 parses exactly one line and reports where the next begins.
  std::vector<VectorFieldBuffer> bufs{VectorFieldBuffer(Kind::Int64)};
  std::vector<uint64_t> proj{0};
  std::vector<std::string_view> names{"a"};
  auto r = parse_csv_lines<VectorFieldBuffer>(as_bytes("1\n2\n3\n"), CsvParseOptions{}, 0, false,
                                              nullptr, proj, bufs, 0, names);
  ASSERT_OK(r);
  EXPECT_EQ(*r, 2u);
  EXPECT_EQ(bufs[0].size(), 1u);

  // A byte limit ends the parse after the first line reaching it, a quoted line break included;
  // (limit, consumed bytes).
  const std::string text = "1\n\"2\n2\"\n3\n";
  for (auto [limit, want] : {std::pair<size_t, size_t>{0, 2}, {2, 2}, {3, 8}, {7, 8}, {8, 8},
                             {9, 10}, {100, 10}}) {
    SCOPED_TRACE(limit);
    std::vector<VectorFieldBuffer> b{VectorFieldBuffer(Kind::String)};
    auto used = parse_csv_lines<VectorFieldBuffer>(as_bytes(text), CsvParseOptions{}, 0, false,
                                                   nullptr, proj, b, UINT32_MAX, names, limit);
    ASSERT_OK(used);
    EXPECT_EQ(*used, want);
  }
}

TEST(CsvParserTest, NullMarkersMatchWholeFieldWithoutQuotes) {
  auto compiled = CompiledNullValues(CompiledNullValues::AllColumnsSingle{"NA"});
  auto p = parse_all("NA\n\"NA\"\n NA\nna\n", {Kind::String}, {}, {}, 0, &compiled);
  ASSERT_OK(p.consumed);
  EXPECT_THAT(p.buffers[0].texts(), ElementsAre("null", "null", " NA", "na"));
}

TEST(CsvParserTest, DuplicateProjectionFillsEveryBuffer) {
  auto p = parse_all("1,2,3\n", {Kind::Int64, Kind::Int64}, {}, {2, 2}, 3);
  ASSERT_OK(p.consumed);
  EXPECT_THAT(p.buffers[0].texts(), ElementsAre("3"));
  EXPECT_THAT(p.buffers[1].texts(), ElementsAre("3"));
}

TEST(CsvParserTest, PushErrorCarriesHelpTextAndOffset) {
  auto p = parse_all("1,2\n3,x\n", {Kind::Int64, Kind::Int64});
  EXPECT_ENGINE_ERROR(ComputeError,
                      "could not parse `x` as dtype `Int64` at column 'c1' (column number 2)\n\n"
                      "The current offset in the file is 6 bytes.",
                      p.consumed);
  EXPECT_ENGINE_ERROR(ComputeError, "adding `x` to the `null_values` list.\n\nOriginal error: "
                                    "```remaining bytes non-empty```",
                      p.consumed);
  // A badly quoted String field fails; ignore_errors turns numbers into nulls.
  auto q = parse_all("\"", {Kind::String});
  EXPECT_ENGINE_ERROR(ComputeError, "is not properly escaped.", q.consumed);
  auto ig = parse_all("x\n", {Kind::Int64}, {}, {}, 0, nullptr, true);
  ASSERT_OK(ig.consumed);
  EXPECT_THAT(ig.buffers[0].texts(), ElementsAre("null"));
}

TEST(CsvParserTest, HighStructuralBytesRequireFieldUtf8Check) {
  // 0xA9 is the second byte of U+00E9; splitting on it cuts a valid text into invalid fields.
  CsvParseOptions opts;
  opts.separator = 0xA9;
  EXPECT_TRUE(opts.fields_need_utf8_check());
  auto p = parse_all("x\xC3\xA9y\n", {Kind::String, Kind::String}, opts);
  EXPECT_ENGINE_ERROR(ComputeError, "invalid utf-8 sequence", p.consumed);
  EXPECT_FALSE(CsvParseOptions{}.fields_need_utf8_check());
}

TEST(CsvParserTest, EmptyProjectionPanics) {
  std::vector<VectorFieldBuffer> bufs;
  std::vector<uint64_t> proj;
  std::vector<std::string_view> names{"a"};
  EXPECT_PANIC("at least one column should be projected",
               (void)parse_csv_lines<VectorFieldBuffer>(as_bytes("1\n"), CsvParseOptions{}, 0,
                                                        false, nullptr, proj, bufs, 1, names));
}

}  // namespace
}  // namespace vexil::io
