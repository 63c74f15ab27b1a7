/// Tests of the file metadata model: row groups, chunk validation, lookup, byte ranges, column
/// orders and the key-value map.
#include "vexil-parquet/parquet/metadata/file_metadata.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "vexil-parquet/parquet/metadata/key_value.h"
#include "vexil-parquet/parquet/statistics/statistics.h"
#include "vexil-testing/testing.h"

namespace vexil::parquet {
namespace {

namespace f = format;

// A group gives a child count and no type, a leaf a type and no child count.
f::SchemaElement element(std::string name, std::optional<int32_t> children, std::optional<f::Type> type = {},
                         f::FieldRepetitionType rep = f::FieldRepetitionType::OPTIONAL) {
  f::SchemaElement e;
  e.name = std::move(name);
  e.num_children = children;
  e.type = type;
  e.repetition_type = rep;
  return e;
}

// root { s { a: int32, b: int32 }, c: int96 }
std::vector<f::SchemaElement> struct_schema() {
  // The tree is flattened depth first, and each child count says how many of the following
  // subtrees belong to the element: root takes s and c, s takes a and b. The leaves are therefore
  // a, b, c in that order, and a valid row group has three chunks in the same order.
  return {element("root", 2), element("s", 2), element("a", {}, f::Type::INT32), element("b", {}, f::Type::INT32),
          element("c", {}, f::Type::INT96)};
}

// The chunk says INT32 whichever leaf it is placed under, also for c, whose schema type is INT96.
// Without `dict` the chunk has no dictionary page.
f::ColumnChunk chunk(int64_t data_page_offset, int64_t compressed, std::optional<int64_t> dict = std::nullopt) {
  f::ColumnMetaData m;
  m.type_ = f::Type::INT32;
  m.codec = f::CompressionCodec::SNAPPY;
  m.num_values = 3;
  m.data_page_offset = data_page_offset;
  m.dictionary_page_offset = dict;
  m.total_compressed_size = compressed;
  f::ColumnChunk c;
  c.meta_data = std::move(m);
  return c;
}

f::RowGroup row_group(std::vector<f::ColumnChunk> columns, int64_t rows) {
  f::RowGroup g;
  g.columns = std::move(columns);
  g.num_rows = rows;
  g.total_byte_size = 100;
  return g;
}

f::FileMetaData file(std::vector<f::RowGroup> groups) {
  f::FileMetaData m;
  m.version = 2;
  m.schema = struct_schema();
  // The file's count is its row groups' (a footer that says otherwise is refused).
  uint64_t rows = 0;  // unsigned: the cases of huge counts wrap here, and are given their own count
  // For example, groups of INT64_MAX, INT64_MAX and 2 rows sum to 2^64, which wraps to 0. A signed
  // sum would overflow, which is undefined.
  for (const f::RowGroup& g : groups) rows += uint64_t(g.num_rows);
  m.num_rows = int64_t(rows);
  m.row_groups = std::move(groups);
  return m;
}

template <class T>
std::string error_text(const ParquetResult<T>& r) {
  // A success turns into "<ok>", so a case that should have failed shows up as a text mismatch
  // instead of reading an error that is not there. text() leaves out the category prefix, so the
  // expected messages below have none.
  return r.has_value() ? std::string("<ok>") : r.error().text();
}

TEST(FileMetadataTest, RowGroupsLookupAndRanges) {
  // Chunks out of file order; the first with a dictionary page before its data page.
  f::FileMetaData m = file({row_group({chunk(500, 100, 4), chunk(50, 10), chunk(1000, 20)}, 4),
                            row_group({chunk(2000, 1), chunk(2001, 1), chunk(2002, 1)}, 3)});
  m.created_by = "me";
  m.column_orders = std::vector<f::ColumnOrder>(2);
  ASSERT_OK_AND_ASSIGN(FileMetadata md, FileMetadata::try_from_thrift(std::move(m)));
  EXPECT_EQ(md.version, 2);
  EXPECT_EQ(md.num_rows, 7u);
  EXPECT_EQ(md.max_row_group_height, 4u);
  EXPECT_EQ(md.created_by, "me");
  ASSERT_EQ(md.row_groups.size(), 2u);
  const RowGroupMetadata& g = md.row_groups[0];
  // The range starts at the dictionary page, 4, not at the data page, 500, and its length is the
  // total compressed size: 4 + 100 = 104.
  EXPECT_EQ(g.columns()[0].byte_range(), std::make_pair(uint64_t(4), uint64_t(104)));
  // From the lowest start to the highest end over the chunks, here 1000 + 20, with the gaps
  // between them included.
  EXPECT_EQ(g.full_byte_range(), std::make_pair(uint64_t(4), uint64_t(1020)));
  EXPECT_EQ(g.columns()[1].compression(), PageCodec::Snappy);
  // Chunks are matched to leaves by position, so the third chunk gets leaf c.
  EXPECT_EQ(g.columns()[2].descriptor().path_in_schema.front(), "c");
  auto s = g.columns_under_root("s");
  ASSERT_TRUE(s.has_value());
  ASSERT_EQ(s->size(), 2u);
  // The lookup returns pointers to the row group's own chunks, in leaf order.
  EXPECT_EQ((*s)[0], &g.columns()[0]);
  EXPECT_EQ((*s)[1], &g.columns()[1]);
  EXPECT_EQ(g.columns_under_root("c")->size(), 1u);
  // Only fields directly under the root can be looked up; a is nested in s.
  EXPECT_FALSE(g.columns_under_root("a").has_value());
  // Copies share the chunks.
  RowGroupMetadata copy = g;
  EXPECT_EQ(&copy.columns(), &g.columns());
  // Two stored orders for three leaves: two orders, from the leaves' types.
  ASSERT_TRUE(md.column_orders.has_value());
  ASSERT_EQ(md.column_orders->size(), 2u);
  EXPECT_EQ((*md.column_orders)[0].sort_order, StatsSortOrder::Signed);
  // The last chunk covers 2002..2003, so a file of 2003 bytes just holds it and one of 2002 does
  // not.
  EXPECT_OK(md.check_chunk_ranges(2003));
  EXPECT_EQ(error_text(md.check_chunk_ranges(2002)), "Column chunk byte range 2002..2003 lies outside the file of 2002 bytes");

  // No row groups and no orders.
  ASSERT_OK_AND_ASSIGN(FileMetadata empty, FileMetadata::try_from_thrift(file({})));
  EXPECT_EQ(empty.max_row_group_height, 0u);
  EXPECT_FALSE(empty.column_orders.has_value());
  // A row group without columns in a schema without leaves.
  f::FileMetaData nothing = file({row_group({}, 0)});
  // Zero chunks match zero leaves, so the column count check passes and the full range is the
  // empty 0..0.
  nothing.schema = {element("root", {})};
  ASSERT_OK_AND_ASSIGN(FileMetadata no_leaves, FileMetadata::try_from_thrift(std::move(nothing)));
  EXPECT_EQ(no_leaves.row_groups[0].full_byte_range(), std::make_pair(uint64_t(0), uint64_t(0)));
  EXPECT_TRUE(no_leaves.row_groups[0].column_lookup().empty());
}

TEST(FileMetadataTest, Failures) {
  const char* neg = "Number must be zero or positive: out of range integral type conversion attempted";
  auto no_meta = [] {
    f::ColumnChunk c;
    c.file_offset = 4;
    return c;
  };
  // The cast lets a chunk carry a codec number the format does not define, as raw footer bytes
  // could.
  auto with_codec = [](int32_t codec) {
    f::ColumnChunk c = chunk(4, 10);
    c.meta_data->codec = f::CompressionCodec(codec);
    return c;
  };
  struct Case {
    const char* name;
    f::FileMetaData metadata;
    const char* message;
  };
  f::FileMetaData negative_rows = file({});
  negative_rows.num_rows = -1;
  // file() passes the group's -1 on to the file's count, since -1 goes through uint64_t and back
  // unchanged. Both counts are negative in this case.
  f::FileMetaData negative_group_rows = file({row_group({chunk(4, 1), chunk(5, 1), chunk(6, 1)}, -1)});
  // The codec, offset and size cases put the bad chunk at different positions, so the checks must
  // reach past the first chunk. Numbers 8 and -1 lie just outside the accepted codecs; 7 is
  // accepted at the end of this test.
  Case cases[] = {
      {"two chunks for three leaves", file({row_group({chunk(4, 1), chunk(5, 1)}, 1)}),
       "The number of columns in the row group (2) must be equal to the number of columns in the schema (3)"},
      {"first chunk without metadata", file({row_group({no_meta(), chunk(5, 1), chunk(6, 1)}, 1)}),
       "Column chunk requires metadata"},
      {"later chunk without metadata", file({row_group({chunk(5, 1), no_meta(), chunk(6, 1)}, 1)}),
       "Column chunk requires metadata"},
      {"codec 8", file({row_group({chunk(5, 1), with_codec(8), chunk(6, 1)}, 1)}), "Thrift out of range"},
      {"codec -1", file({row_group({chunk(5, 1), with_codec(-1), chunk(6, 1)}, 1)}), "Thrift out of range"},
      {"first data page offset -1", file({row_group({chunk(-1, 1), chunk(5, 1), chunk(6, 1)}, 1)}), neg},
      {"dictionary offset -1", file({row_group({chunk(5, 1), chunk(5, 1, -1), chunk(6, 1)}, 1)}), neg},
      {"negative compressed size", file({row_group({chunk(5, 1), chunk(5, -3), chunk(6, 1)}, 1)}), neg},
      {"negative file rows", std::move(negative_rows), neg},
      {"negative row-group rows", std::move(negative_group_rows), neg},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(error_text(FileMetadata::try_from_thrift(std::move(c.metadata))), c.message);
  }
  // The file's count must be its row groups' sum: a smaller one would return rows silently cut.
  struct Count {
    int64_t declared;
    std::vector<int64_t> groups;
    const char* message;
  };
  // INT64_MAX + 2 is 2^63 + 1, too large for a signed count but still printed exactly. INT64_MAX
  // twice plus 2 is 2^64, which no longer fits 64 bits, so the message gives only a bound. A
  // declared 0 is refused for the sum of 2^63 + 1, although it is accepted for the small sums
  // further down.
  const Count counts[] = {
      {20000, {20000, 20000, 20000}, "the file declares 20000 rows but its row groups hold 60000"},
      {0, {INT64_MAX, 2}, "the file declares 0 rows but its row groups hold 9223372036854775809"},
      {60000, {}, "the file declares 60000 rows but its row groups hold 0"},
      {5, {INT64_MAX, INT64_MAX, 2}, "the file declares 5 rows but its row groups hold 2^64 or more"},
  };
  for (const Count& k : counts) {
    SCOPED_TRACE(k.message);
    std::vector<f::RowGroup> groups;
    for (int64_t rows : k.groups) groups.push_back(row_group({chunk(4, 1), chunk(5, 1), chunk(6, 1)}, rows));
    f::FileMetaData m = file(std::move(groups));
    // Replaces the matching count that file() worked out from the groups.
    m.num_rows = k.declared;
    EXPECT_EQ(error_text(FileMetadata::try_from_thrift(std::move(m))), k.message);
  }
  // A count of 0 over row groups holding rows is an old writer's form: the row groups count.
  for (const std::vector<int64_t>& groups : {std::vector<int64_t>{6}, std::vector<int64_t>{2, 0, 4}}) {
    std::vector<f::RowGroup> rgs;
    for (int64_t rows : groups) rgs.push_back(row_group({chunk(4, 1), chunk(5, 1), chunk(6, 1)}, rows));
    f::FileMetaData m = file(std::move(rgs));
    m.num_rows = 0;
    ASSERT_OK_AND_ASSIGN(FileMetadata md, FileMetadata::try_from_thrift(std::move(m)));
    // Both lists sum to 6, and the group without rows in the second does no harm.
    EXPECT_EQ(md.num_rows, 6u);
  }
  // Codec 7 is accepted.
  EXPECT_OK(FileMetadata::try_from_thrift(file({row_group({with_codec(7), chunk(5, 1), chunk(6, 1)}, 1)})));
}

// A dictionary page after the data pages is refused, except in a chunk of no values whose data
// page offset is 0: it has no data page, as writers leave a table of no rows.
TEST(FileMetadataTest, DictionaryPageOffsetAfterTheDataPageOffset) {
  // Builds a chunk of 10 compressed bytes whose value count, data page offset and dictionary page
  // offset are chosen freely, as the exception depends on all three.
  const auto of_values = [](int64_t values, int64_t data, int64_t dict) {
    f::ColumnChunk c = chunk(data, 10, dict);
    c.meta_data->num_values = values;
    return c;
  };
  struct Case {
    const char* name;
    f::ColumnChunk chunk;
    const char* message;  // null: accepted
  };
  // The exception needs both conditions. Three values with offset 0 are refused, and so are no
  // values with offset 50, since a non-zero offset stands for a data page.
  Case cases[] = {
      {"no values, no data page", of_values(0, 0, 4), nullptr},
      {"values, data page offset 0", of_values(3, 0, 4),
       "The dictionary page offset 4 of column b lies after its data page offset 0"},
      {"no values, a data page offset", of_values(0, 50, 60),
       "The dictionary page offset 60 of column b lies after its data page offset 50"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto md = FileMetadata::try_from_thrift(
        file({row_group({chunk(100, 1), std::move(c.chunk), chunk(101, 1)}, 0)}));
    if (c.message == nullptr) {
      ASSERT_OK(md);
      // The accepted chunk still starts at its dictionary page: 4 plus 10 bytes gives 4..14, even
      // though the data page offset 0 is lower.
      EXPECT_EQ(md->row_groups[0].columns()[1].byte_range(),
                std::make_pair(uint64_t(4), uint64_t(14)));
    } else {
      EXPECT_EQ(error_text(md), c.message);
    }
  }
}

// Chunks of any row groups share no bytes and end before the footer; chunks of no bytes and
// chunks in other files are passed over.
TEST(FileMetadataTest, ChunkSpansShareNoBytesAndEndBeforeTheFooter) {
  // A file path marks the chunk's bytes as lying in another file, so its offsets say nothing about
  // this one.
  const auto elsewhere = [](f::ColumnChunk c) {
    c.file_path = "other.parquet";
    return c;
  };
  const auto group = [](std::vector<f::ColumnChunk> columns) {
    return row_group(std::move(columns), 1);
  };
  struct Case {
    const char* name;
    std::vector<f::RowGroup> groups;
    uint64_t footer_start;
    const char* message;  // null: accepted
  };
  // Ranges are half-open: 4..14 and 14..24 touch without sharing a byte, and a chunk ending at 34
  // fits before a footer starting at 34 but not at 33. chunk(20, 10, 8) starts at its dictionary
  // page and so covers 8..18, which meets 4..14. In the last case s.a is named first because it
  // comes first in the footer, although s.b starts earlier in the file. Messages count row groups
  // from 1.
  Case cases[] = {
      {"touching, up to the footer",
       {group({chunk(4, 10), chunk(14, 10), chunk(24, 10)})},
       34,
       nullptr},
      {"out of file order", {group({chunk(24, 10), chunk(4, 10), chunk(14, 10)})}, 34, nullptr},
      {"one byte into the footer",
       {group({chunk(4, 10), chunk(14, 10), chunk(24, 10)})},
       33,
       "The column chunk of c in row group 1 (bytes 24..34) runs into the footer, which starts at "
       "byte 33"},
      {"chunks of no bytes inside another and past the footer",
       {group({chunk(4, 10), chunk(8, 0), chunk(20, 0)})},
       14,
       nullptr},
      {"a chunk in another file",
       {group({chunk(4, 10), elsewhere(chunk(4, 10)), chunk(14, 10)})},
       24,
       nullptr},
      {"a dictionary page in another chunk",
       {group({chunk(4, 10), chunk(20, 10, 8), chunk(30, 10)})},
       40,
       "The column chunks of s.a in row group 1 (bytes 4..14) and of s.b in row group 1 (bytes "
       "8..18) share "
       "bytes"},
      {"one start",
       {group({chunk(4, 10), chunk(4, 10), chunk(14, 10)})},
       24,
       "The column chunks of s.a in row group 1 (bytes 4..14) and of s.b in row group 1 (bytes "
       "4..14) share "
       "bytes"},
      {"across row groups",
       {group({chunk(4, 10), chunk(14, 10), chunk(24, 10)}),
        group({chunk(34, 10), chunk(44, 10), chunk(20, 10)})},
       54,
       "The column chunks of s.b in row group 1 (bytes 14..24) and of c in row group 2 (bytes "
       "20..30) share "
       "bytes"},
      {"inside a long chunk, named in footer order",
       {group({chunk(50, 10), chunk(4, 100), chunk(104, 10)})},
       114,
       "The column chunks of s.a in row group 1 (bytes 50..60) and of s.b in row group 1 (bytes "
       "4..104) share "
       "bytes"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Overlapping chunks pass try_from_thrift; only check_chunk_spans refuses them, as it is the
    // one given the footer's start.
    ASSERT_OK_AND_ASSIGN(FileMetadata md, FileMetadata::try_from_thrift(file(std::move(c.groups))));
    auto checked = md.check_chunk_spans(c.footer_start);
    if (c.message == nullptr) {
      EXPECT_OK(checked);
    } else {
      EXPECT_EQ(error_text(checked), c.message);
    }
  }
}

TEST(FileMetadataTest, ChunkStatisticsAreTypedByTheLeaf) {
  f::FileMetaData m = file({row_group({chunk(4, 1), chunk(5, 1), chunk(6, 1)}, 1)});
  f::Statistics ints;
  ints.null_count = 2;
  // Bounds are plain encoded, for an INT32 leaf four bytes with the lowest first, so these are 1
  // and 9.
  ints.min_value = std::vector<uint8_t>{1, 0, 0, 0};
  ints.max_value = std::vector<uint8_t>{9, 0, 0, 0};
  ints.is_min_value_exact = false;
  m.row_groups[0].columns[1].meta_data->statistics = ints;
  f::Statistics wide;
  // Eight bytes would suit a 64-bit value, but this chunk belongs to the INT96 leaf.
  wide.max_value = std::vector<uint8_t>(8, 0);
  m.row_groups[0].columns[2].meta_data->statistics = wide;
  ASSERT_OK_AND_ASSIGN(FileMetadata md, FileMetadata::try_from_thrift(std::move(m)));
  // A chunk without statistics gives an empty optional, not an error.
  ASSERT_OK_AND_ASSIGN(auto none, md.row_groups[0].columns()[0].statistics());
  EXPECT_FALSE(none.has_value());
  ASSERT_OK_AND_ASSIGN(auto typed, md.row_groups[0].columns()[1].statistics());
  ASSERT_TRUE(typed.has_value());
  // The variant holds the type of leaf b, INT32, so asking for another alternative would throw.
  const auto& p = std::get<PrimitiveStatistics<int32_t>>((*typed)->base());
  EXPECT_EQ(p.null_count, 2);
  EXPECT_EQ(p.max_value, 9);
  EXPECT_FALSE(p.min_value.has_value());  // marked inexact
  // The INT96 leaf needs 12-byte bounds.
  EXPECT_EQ(error_text(md.row_groups[0].columns()[2].statistics()), "The max_value of statistics MUST be plain encoded");
}

TEST(KeyValueMetadataTest, OrderedMapLatestWins) {
  auto kv = [](std::string k, std::optional<std::string> v) { return f::KeyValue{std::move(k), std::move(v)}; };
  EXPECT_TRUE(key_value_metadata_map(std::nullopt).empty());
  // A key without a value adds no entry, so this map is as empty as the one from no list at all.
  EXPECT_TRUE(key_value_metadata_map(std::vector{kv("a", std::nullopt)}).empty());
  const std::string long_key(25, 'k');
  // Key a comes three times: "2" replaces "1", and the last one, having no value, does not remove
  // it. An empty string is a value, so e stays.
  arrow::FieldMetadata m = key_value_metadata_map(std::vector{
      kv("b", "1"), kv("ab", "2"), kv("a", "1"), kv("a", "2"), kv("a", std::nullopt), kv("e", ""), kv(long_key, "x"),
      kv(std::string(24, 'k'), "y")});
  std::vector<std::pair<std::string, std::string>> got;
  for (const auto& [k, v] : m) got.emplace_back(std::string(k.view()), std::string(v.view()));
  const std::vector<std::pair<std::string, std::string>> want = {
      {"a", "2"}, {"ab", "2"}, {"b", "1"}, {"e", ""}, {std::string(24, 'k'), "y"}, {long_key, "x"}};
  // Both sides are vectors, so the order counts too. The map yields its keys sorted by bytes with
  // a prefix first: a before ab, and 24 k's before 25 although they were given later.
  EXPECT_EQ(got, want);
}

}  // namespace
}  // namespace vexil::parquet
