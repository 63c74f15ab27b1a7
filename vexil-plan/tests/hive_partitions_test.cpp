/// Hive partition segments of paths and the typed per-file values.
#include "vexil-plan/dsl/hive_partitions.h"

#include <gtest/gtest.h>

#include "vexil-testing/testing.h"

namespace vexil::plan {
namespace {

TEST(HivePartitionsTest, SegmentsNeedOneEqualsSignAndDecode) {
  using P = std::pair<std::string, std::string>;
  EXPECT_EQ(split_hive_segment("a=1"), (P{"a", "1"}));
  EXPECT_EQ(split_hive_segment("=5"), (P{"", "5"}));
  EXPECT_EQ(split_hive_segment("a=%2A"), (P{"a", "*"}));
  EXPECT_EQ(split_hive_segment("a=%ZZ"), (P{"a", "%ZZ"}));
  EXPECT_EQ(split_hive_segment("a=%2"), (P{"a", "%2"}));
  EXPECT_FALSE(split_hive_segment("a=1=2"));
  EXPECT_FALSE(split_hive_segment("a"));
  EXPECT_FALSE(split_hive_segment("a=x*"));
  EXPECT_FALSE(split_hive_segment("a=%FF"));
}

TEST(HivePartitionsTest, ValuesAreTypedAndOrderedByTheReaderSchema) {
  Schema reader;
  reader.insert("x", DataType::int64());
  reader.insert("b", DataType::string());
  const std::vector<std::string> paths = {"root/a=1/b=u/f.parquet", "root/a=2.5/b=__HIVE_DEFAULT_PARTITION__/f.parquet"};
  ASSERT_OK_AND_ASSIGN(auto parts, parse_hive_partitions(paths, 0, nullptr, reader, true));
  ASSERT_TRUE(parts);
  ASSERT_EQ(parts->size(), 2u);
  // b is a reader column and comes first; a is inferred over both paths as Float64.
  const auto& first = (*parts)[0].stats;
  ASSERT_EQ(first.stats.size(), 2u);
  EXPECT_EQ(first.stats[0].field.name.view(), "b");
  EXPECT_EQ(first.stats[1].field.dtype, DataType::float64());
  ASSERT_OK_AND_ASSIGN(std::vector<Series> second, hive_partition_columns((*parts)[1]));
  EXPECT_EQ(second[0].null_count(), 1u);
  EXPECT_EQ(any_value_debug(second[1].get_value_unchecked(0)), "Float64(2.5)");
  // The file name and the skipped prefix never count; no segment gives no partitions.
  ASSERT_OK_AND_ASSIGN(auto none, parse_hive_partitions({"d/a=1/f.parquet"}, 4, nullptr, reader, true));
  EXPECT_FALSE(none);
  ASSERT_OK_AND_ASSIGN(auto plain, parse_hive_partitions({"/tmp/x.parquet"}, 0, nullptr, reader, true));
  EXPECT_FALSE(plain);
  EXPECT_ENGINE_ERROR(SchemaFieldNotFound,
                      "path contains column not present in the given Hive schema: \"c\", path = \"r/a=1/c=3/f\"",
                      parse_hive_partitions({"r/a=1/f", "r/a=1/c=3/f"}, 0, nullptr, reader, true));
  EXPECT_ENGINE_ERROR(ComputeError, "hive partitions differ between paths",
                      parse_hive_partitions({"r/a=1/c=2/f", "r/a=1/f"}, 0, nullptr, reader, true));
}

}  // namespace
}  // namespace vexil::plan
