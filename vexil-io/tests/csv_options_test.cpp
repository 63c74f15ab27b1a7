/// Tests of the CSV option defaults, option checks and null markers.
#include "vexil-io/csv/read/options.h"

#include <gtest/gtest.h>

#include "vexil-testing/testing.h"

namespace vexil::io {
namespace {

using namespace std::literals;

// Checks the CSV read options without parsing any rows: the default values, which settings and
// leading bytes are refused, and how null markers are compiled against column names and then
// matched by text and column index. as_bytes views text as the byte span the checks take. It
// borrows the text, and a plain literal passed to it ends at its first NUL, so heads that hold one
// are written with the sv suffix.
std::span<const uint8_t> as_bytes(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

TEST(CsvOptionsTest, Defaults) {
  CsvReadOptions o = csv_read_options_default();
  EXPECT_TRUE(o.has_header);
  EXPECT_EQ(o.chunk_size, 262144u);
  EXPECT_EQ(o.infer_schema_length, 100u);
  EXPECT_TRUE(o.raise_if_empty);
  EXPECT_FALSE(o.ignore_errors);
  // A count of 1 means the defaults come with a parse block that nobody else holds.
  EXPECT_EQ(o.parse_options.use_count(), 1);
  EXPECT_EQ(o.parse_options->separator, ',');
  EXPECT_EQ(o.parse_options->quote_char, '"');
  EXPECT_EQ(o.parse_options->eol_char, '\n');
  EXPECT_TRUE(o.parse_options->missing_is_null);
  EXPECT_FALSE(o.parse_options->null_values.has_value());
  // With this second owner, with_null_values works on a block that others still hold: it has to
  // give n one of its own, or the marker would show up in shared as well.
  auto shared = o.parse_options;
  CsvReadOptions n = std::move(o).with_null_values(CsvNullValues{CsvNullValues::AllColumnsSingle{"NA"}});
  EXPECT_FALSE(shared->null_values.has_value());  // the shared block of other copies is untouched
  EXPECT_TRUE(n.parse_options->null_values.has_value());
}

TEST(CsvOptionsTest, Checks) {
  CsvParseOptions dc;
  dc.decimal_comma = true;
  EXPECT_ENGINE_ERROR(InvalidOperation,
                      "'decimal_comma' argument cannot be combined with ',' separator",
                      check_csv_read_options(dc, std::nullopt, {}));
  dc.separator = ';';
  EXPECT_OK(check_csv_read_options(dc, std::nullopt, {}));
  // Three gzip bytes pass, and the same three with a fourth are refused. Without sv the last NUL
  // would be lost and both calls would get the same head.
  EXPECT_OK(check_csv_read_options({}, std::nullopt, as_bytes("\x1F\x8B\x08")));
  EXPECT_ENGINE_ERROR(ComputeError,
                      "cannot read compressed CSV file; compile with feature 'decompress'",
                      check_csv_read_options({}, std::nullopt, as_bytes("\x1F\x8B\x08\x00"sv)));
  EXPECT_EQ(detect_compression(as_bytes("\x28\xB5\x2F\xFD")), CompressionKind::Zstd);
  EXPECT_EQ(detect_compression(as_bytes("\x78\x9C\x00\x00"sv)), CompressionKind::Zlib);
  EXPECT_ENGINE_ERROR(InvalidOperation, "n_threads", check_csv_read_options({}, 0, {}));
  EXPECT_OK(check_dtype_overwrite_len(3, 3));
  EXPECT_ENGINE_ERROR(InvalidOperation, "The number of schema overrides",
                      check_dtype_overwrite_len(4, 3));
}

TEST(CsvOptionsTest, NullMarkers) {
  std::vector<std::string_view> names{"a", "b", "c"};
  CsvNullValues named{CsvNullValues::Named{{{"b", "x"}, {"b", "y"}}}};
  auto c = CompiledNullValues::compile(named, names);
  ASSERT_OK(c);
  // Column a has no pair of its own, and the empty text still counts as null there.
  EXPECT_TRUE(c->matches("", 0));
  EXPECT_TRUE(c->matches("y", 1));  // the later pair wins
  EXPECT_FALSE(c->matches("x", 1));
  CsvNullValues missing{CsvNullValues::Named{{{"z", "x"}}}};
  EXPECT_ENGINE_ERROR(ColumnNotFound, "unable to find column \"z\"; valid columns: [\"a\", \"b\", \"c\"]",
                      CompiledNullValues::compile(missing, names));
  CsvNullValues all{CsvNullValues::AllColumns{{"NA", ""}}};
  auto a = CompiledNullValues::compile(all, names);
  ASSERT_OK(a);
  EXPECT_TRUE(a->matches("NA", 2));
  EXPECT_TRUE(a->matches("", 0));
  EXPECT_FALSE(a->matches("na", 0));
  // The length pre-test must not hide long markers (63 bytes and more share one length bit) or a
  // marker whose length another column's marker has.
  const std::string long_a(63, 'a'), long_b(70, 'b');
  CsvNullValues lengths{CsvNullValues::AllColumns{{long_a, long_b, "N/A"}}};
  auto l = CompiledNullValues::compile(lengths, names);
  ASSERT_OK(l);
  EXPECT_TRUE(l->matches(long_a, 0));
  EXPECT_TRUE(l->matches(long_b, 1));
  // Seventy letters a have the length of long_b but not its bytes. Sixty-four letters b share the
  // length bit of both long markers yet equal neither, so a hit in the pre-test must still lead to
  // a comparison of the full text.
  EXPECT_FALSE(l->matches(std::string(70, 'a'), 1));
  EXPECT_FALSE(l->matches(std::string(64, 'b'), 1));
  EXPECT_TRUE(l->matches("N/A", 2));
  EXPECT_FALSE(l->matches("", 2));
  EXPECT_FALSE(l->matches("NA", 2));
  CsvNullValues single{CsvNullValues::AllColumnsSingle{"-"}};
  auto s = CompiledNullValues::compile(single, names);
  ASSERT_OK(s);
  EXPECT_TRUE(s->matches("-", 1));
  EXPECT_FALSE(s->matches("+", 1));
  EXPECT_FALSE(s->matches("--", 1));
}

}  // namespace
}  // namespace vexil::io
