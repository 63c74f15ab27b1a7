/// Hive partition segments of paths and the typed per-file values.
#include "vexil-plan/dsl/hive_partitions.h"

#include <gtest/gtest.h>

#include "vexil-testing/testing.h"

namespace vexil::plan {
namespace {

// A segment splits only when it holds exactly one equals sign, and an empty key is allowed. A
// percent escape that is invalid (%ZZ) or cut short (%2) stays as written.
TEST(HivePartitionsTest, SegmentsNeedOneEqualsSignAndDecode) {
  using P = std::pair<std::string, std::string>;
  EXPECT_EQ(split_hive_segment("a=1"), (P{"a", "1"}));
  EXPECT_EQ(split_hive_segment("=5"), (P{"", "5"}));
  // The escaped asterisk is accepted and decoded, while the raw one in a=x* below is refused, so
  // the ban on an asterisk applies to the text before decoding. The byte check comes after it: %FF
  // decodes to a byte that can't occur in UTF-8, and the segment is refused.
  EXPECT_EQ(split_hive_segment("a=%2A"), (P{"a", "*"}));
  EXPECT_EQ(split_hive_segment("a=%ZZ"), (P{"a", "%ZZ"}));
  EXPECT_EQ(split_hive_segment("a=%2"), (P{"a", "%2"}));
  EXPECT_FALSE(split_hive_segment("a=1=2"));
  EXPECT_FALSE(split_hive_segment("a"));
  EXPECT_FALSE(split_hive_segment("a=x*"));
  EXPECT_FALSE(split_hive_segment("a=%FF"));
}

// The paths carry a and b, the reader schema x and b. Only columns found in the paths come out, so
// x is absent and each file has two.
TEST(HivePartitionsTest, ValuesAreTypedAndOrderedByTheReaderSchema) {
  Schema reader;
  reader.insert("x", DataType::int64());
  reader.insert("b", DataType::string());
  // The value 1 alone would fit an integer, but 2.5 in the second path makes a Float64 for both
  // files. The default partition name stands for null.
  const std::vector<std::string> paths = {"root/a=1/b=u/f.parquet", "root/a=2.5/b=__HIVE_DEFAULT_PARTITION__/f.parquet"};
  ASSERT_OK_AND_ASSIGN(auto parts, parse_hive_partitions(paths, 0, nullptr, reader, true));
  ASSERT_TRUE(parts);
  ASSERT_EQ(parts->size(), 2u);
  // b is a reader column and comes first; a is inferred over both paths as Float64.
  const auto& first = (*parts)[0].stats;
  ASSERT_EQ(first.stats.size(), 2u);
  EXPECT_EQ(first.stats[0].field.name.view(), "b");
  EXPECT_EQ(first.stats[1].field.dtype, DataType::float64());
  // Columns follow the order of the stats, so index 0 is b, which is null for this file, and index
  // 1 is a.
  ASSERT_OK_AND_ASSIGN(std::vector<Series> second, hive_partition_columns((*parts)[1]));
  EXPECT_EQ(second[0].null_count(), 1u);
  EXPECT_EQ(any_value_debug(second[1].get_value_unchecked(0)), "Float64(2.5)");
  // The file name and the skipped prefix never count; no segment gives no partitions.
  ASSERT_OK_AND_ASSIGN(auto none, parse_hive_partitions({"d/a=1/f.parquet"}, 4, nullptr, reader, true));
  // Skipping 4 bytes drops "d/a=" and leaves "1/f.parquet", where no directory holds an equals
  // sign.
  EXPECT_FALSE(none);
  ASSERT_OK_AND_ASSIGN(auto plain, parse_hive_partitions({"/tmp/x.parquet"}, 0, nullptr, reader, true));
  EXPECT_FALSE(plain);
  // The first path fixes the set of columns. A later path with an extra one (c) is reported by
  // column and path, whereas the reverse case at the end, a later path that lacks c, is a
  // ComputeError.
  EXPECT_ENGINE_ERROR(SchemaFieldNotFound,
                      "path contains column not present in the given Hive schema: \"c\", path = \"r/a=1/c=3/f\"",
                      parse_hive_partitions({"r/a=1/f", "r/a=1/c=3/f"}, 0, nullptr, reader, true));
  // A path that is not UTF-8 shows its bytes escaped: the message stays valid text.
  EXPECT_ENGINE_ERROR(SchemaFieldNotFound, "path = \"r\\xe9/a=1/c=3/f\"",
                      parse_hive_partitions({"r\xE9/a=1/f", "r\xE9/a=1/c=3/f"}, 0, nullptr, reader, true));
  EXPECT_ENGINE_ERROR(ComputeError, "hive partitions differ between paths",
                      parse_hive_partitions({"r/a=1/c=2/f", "r/a=1/f"}, 0, nullptr, reader, true));
}

// Each case merges the file columns with the hive columns by their reference positions. For a, b
// (0, 2) and year, month (1, 3) the smaller position goes first each time, which gives a, year, b,
// month.
TEST(HivePartitionsTest, MergeInSchemaOrder) {
  struct Case {
    const char* name;
    std::vector<const char*> first;
    std::vector<const char*> second;
    const char* expected;
  };
  // Reference order a, year, b, month; x is absent from it.
  const Case cases[] = {
      {"interleaved", {"a", "b"}, {"year", "month"}, "a,year,b,month"},
      {"no hive columns", {"a", "b"}, {}, "a,b"},
      {"no file columns", {}, {"year", "month"}, "year,month"},
      {"a tie goes to the file side", {"year"}, {"year2"}, "year,year2"},
      {"an unpositioned hive column ends the interleaving", {"a", "b"}, {"year", "x"}, "a,year,b,x"},
      {"an unpositioned first file column counts as 0", {"x", "a"}, {"year"}, "x,a,year"},
      {"a name on both sides is inserted once", {"a", "year"}, {"year"}, "a,year"},
  };
  const std::vector<std::string> reference = {"a", "year", "b", "month"};
  // The name year2 is given the position of year, 1, so that a tie arises between two different
  // names. A name outside the reference has no position.
  auto position = [&](std::string_view n) -> std::optional<size_t> {
    if (n == "year2") return 1;
    for (size_t i = 0; i < reference.size(); ++i) {
      if (reference[i] == n) return i;
    }
    return std::nullopt;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Field> first;
    std::vector<Field> second;
    for (const char* n : c.first) first.push_back(Field{NameStr(n), DataType::int64()});
    for (const char* n : c.second) second.push_back(Field{NameStr(n), DataType::string()});
    Schema out;
    merge_in_schema_order(std::move(first), std::move(second), out, position);
    std::string names;
    for (const auto& [n, t] : out) names += (names.empty() ? "" : ",") + std::string(n.view());
    EXPECT_EQ(names, c.expected);
  }
  // The last insertion decides the type of a name met twice.
  Schema out;
  // The file side's year goes in first as Int64 and the hive side's year follows as String, so the
  // name stays single and the type becomes String.
  merge_in_schema_order({Field{NameStr("year"), DataType::int64()}}, {Field{NameStr("year"), DataType::string()}}, out,
                        position);
  EXPECT_EQ(*out.get("year"), DataType::string());
}

}  // namespace
}  // namespace vexil::plan
