/// Tests of the data-start search and projection resolution.
#include "vexil-io/csv/read/data_start.h"

#include <gtest/gtest.h>

#include "vexil-testing/testing.h"

namespace vexil::io {
namespace {

std::span<const uint8_t> as_bytes(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

TEST(DataStartTest, SkipsInOrder) {
  CsvCommentPrefix hash = CsvCommentPrefix::single('#');
  struct Case {
    const char* name;
    std::string_view text;
    CsvDataStartOptions opts;
    size_t expected;
  };
  const Case cases[] = {
      {"plain header", "a,b\n1,2\n", {.schema_len = 2}, 4},
      {"bom and leading line ends", "\xEF\xBB\xBF\r\n\na,b\n1,2\n", {.schema_len = 2}, 10},
      {"one column keeps empty lines", "\n\nx\n", {.schema_len = 1, .has_header = false}, 0},
      {"skip_lines without header", "a\nb\n", {.schema_len = 1, .skip_lines = 1, .has_header = false}, 2},
      {"quoted header line end", "\"a\nb\",c\n1,2\n", {.schema_len = 2}, 8},
      {"comments before header",
       "#x\n#y\na,b\n1,2\n",
       {.schema_len = 2, .comment_prefix = &hash},
       10},
      {"skip rows quote-aware", "\"x\ny\"\na,b\n1,2\n", {.schema_len = 2, .skip_rows = 1}, 10},
      {"header only without line end", "a,b", {.schema_len = 2}, 3},
      {"rows after header", "a\n1\n2\n", {.schema_len = 1, .skip_rows_after_header = 1}, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = find_data_start(as_bytes(c.text), c.opts);
    ASSERT_OK(r);
    EXPECT_EQ(*r, c.expected);
  }
}

TEST(DataStartTest, Errors) {
  EXPECT_ENGINE_ERROR(InvalidOperation, "only one of 'skip_rows'/'skip_lines' may be set",
                      find_data_start(as_bytes("a\n"), {.skip_lines = 1, .skip_rows = 1}));
  EXPECT_ENGINE_ERROR(NoData, "not enough lines to skip",
                      find_data_start(as_bytes("a\n1\n"), {.schema_len = 1,
                                                           .skip_rows_after_header = 2}));
  EXPECT_ENGINE_ERROR(NoData, "not enough lines to skip",
                      find_data_start(as_bytes("a\n"), {.schema_len = 1, .skip_rows = 2}));
}

TEST(DataStartTest, ResolveProjection) {
  auto all = resolve_projection(std::nullopt, 3);
  ASSERT_OK(all);
  EXPECT_EQ(*all, (std::vector<uint64_t>{0, 1, 2}));
  auto sorted = resolve_projection(std::vector<uint64_t>{1, 0}, 3);
  ASSERT_OK(sorted);
  EXPECT_EQ(*sorted, (std::vector<uint64_t>{0, 1}));
  auto dup = resolve_projection(std::vector<uint64_t>{2, 2}, 3);
  ASSERT_OK(dup);
  EXPECT_EQ(*dup, (std::vector<uint64_t>{2, 2}));
  EXPECT_ENGINE_ERROR(OutOfBounds,
                      "projection index: 3 is out of bounds for csv schema with length: 3",
                      resolve_projection(std::vector<uint64_t>{3}, 3));
}

}  // namespace
}  // namespace vexil::io
