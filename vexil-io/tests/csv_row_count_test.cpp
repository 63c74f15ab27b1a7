/// Tests of the fast CSV row count.
#include "vexil-io/csv/read/row_count.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

#include "vexil-io/tests/support/csv_line_reference.h"
#include "vexil-testing/testing.h"

namespace vexil::io {
namespace {

// Checks the CSV row count on bytes in memory and on files. Small fixed texts pin the rules for
// empty lines, comments, quotes and the header, a generated text is counted through a task runner
// and compared with the rows built or with the reference walk, and paths then give errors or a
// count. The byte view made here borrows its memory, so the string has to outlive the count.
std::span<const uint8_t> as_bytes(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

TEST(CsvRowCountTest, CountsLinesQuoteAware) {
  CsvCommentPrefix hash = CsvCommentPrefix::single('#');
  struct Case {
    const char* name;
    std::string_view text;
    bool has_header;
    const CsvCommentPrefix* comment;
    uint64_t expected;
  };
  // In the first text four lines end and the header takes one away, so the empty line counts and 3
  // remain. With a comment prefix set, both the empty line and "#c" drop out, which leaves 2.
  const Case cases[] = {
      {"header, empty line, two rows", "h\n\n1\n2\n", true, nullptr, 3},
      {"empty line not counted with comments", "h\n\n1\n#c\n2\n", true, &hash, 2},
      {"leading line ends dropped", "\n\nh\n1\n\n", true, nullptr, 2},
      {"quoted line end", "h\n\"a\nb\"\n2\n", true, nullptr, 2},
      {"last line without line end", "h\n1\n2", true, nullptr, 2},
      {"only line ends", "\n\n\n", true, nullptr, 0},
      {"no header", "1\n2\n", false, nullptr, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CsvCountOptions o;
    o.has_header = c.has_header;
    o.comment_prefix = c.comment;
    EXPECT_EQ(count_csv_rows_in_bytes(as_bytes(c.text), o), c.expected);
  }
}

TEST(CsvRowCountTest, ParallelRangesMatchSequentialCount) {
  // Many lines with long quoted fields holding line ends, so range cuts fall inside quotes.
  std::mt19937 rng(5);
  std::string text = "a,b\n";
  uint64_t rows = 0;
  // The header is not in `rows`, which therefore ends at 30000.
  for (int i = 0; i < 30000; ++i, ++rows) {
    text += std::to_string(i) + ",";
    if (rng() % 3 == 0) {
      text += "\"" + std::string(rng() % 50, '\n') + "x\"";
    } else {
      text += "y";
    }
    text += "\n";
  }
  TaskRunner runner{8, nullptr};
  EXPECT_EQ(count_csv_rows_in_bytes(as_bytes(text), {}, runner), rows);

  // Quotes inside unquoted fields and text after closing quotes, in the first range or later:
  // parity alone would misread them, the count follows the field rule.
  for (size_t at : {size_t{10}, text.size() / 2, text.size() - 20}) {
    SCOPED_TRACE(at);
    std::string damaged = text;
    damaged.insert(at, "x\"y");
    // The reference gives one position per line end; a last line without one adds a row, and the
    // header takes one off.
    const uint64_t want = testing::reference_line_ends(damaged, ',', '"', '\n').size() +
                          (damaged.back() == '\n' ? 0 : 1) - 1;
    EXPECT_EQ(count_csv_rows_in_bytes(as_bytes(damaged), {}, runner), want);
  }
}

TEST(CsvRowCountTest, FileErrors) {
  EXPECT_ENGINE_ERROR(ComputeError, "activate 'cloud, ' feature",
                      count_csv_rows("s3://bucket/x.csv", {}));
  EXPECT_ENGINE_ERROR(IO, "/no/such/dir/x.csv", count_csv_rows("/no/such/dir/x.csv", {}));
  std::string path = ::testing::TempDir() + "/row_count_gz.csv";
  FILE* f = std::fopen(path.c_str(), "wb");
  // The length is given by hand because the literal holds a zero byte, where a string length would
  // stop.
  std::fwrite("\x1F\x8B\x08\x00zz", 1, 6, f);
  std::fclose(f);
  EXPECT_ENGINE_ERROR(ComputeError, "activate 'decompress, ' feature", count_csv_rows(path, {}));
  // Opening with "wb" empties the file, so none of the gzip bytes remain.
  f = std::fopen(path.c_str(), "wb");
  std::fwrite("a\n1\n2\n", 1, 6, f);
  std::fclose(f);
  auto n = count_csv_rows(path, {});
  ASSERT_OK(n);
  EXPECT_EQ(*n, 2u);
  std::remove(path.c_str());
}

}  // namespace
}  // namespace vexil::io
