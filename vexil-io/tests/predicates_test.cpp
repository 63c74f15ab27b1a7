/// Tests of the statistics records: column lookup by name and the summed null count.
#include "vexil-io/predicates.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "vexil-arrow/array/primitive/primitive.h"
#include "vexil-testing/testing.h"

namespace vexil::io {
namespace {

template <class T>
arrow::SharedArray counts(std::vector<std::optional<T>> values) {
  return std::make_shared<arrow::PrimitiveArray<T>>(arrow::PrimitiveArray<T>::from_options(values));
}

TEST(PredicatesTest, ColumnLookupFollowsTheSchemaOrder) {
  BatchStats stats;
  stats.schema = std::make_shared<const Schema>(
      schema_from_fields({Field{"a", DataType::int32()}, Field{"b", DataType::string()}}));
  stats.stats = {ColumnStats{Field{"a", DataType::int32()}, nullptr, nullptr, nullptr},
                 ColumnStats{Field{"b", DataType::string()}, nullptr, nullptr, nullptr}};
  ASSERT_OK_AND_ASSIGN(const ColumnStats* b, batch_stats_column(stats, "b"));
  EXPECT_EQ(b, &stats.stats[1]);
  EXPECT_ENGINE_ERROR(ColumnNotFound, "unable to find column \"c\"; valid columns: [\"a\", \"b\"]",
                      batch_stats_column(stats, "c"));
  // Statistics shorter than the schema do not describe the missing entries.
  stats.stats.pop_back();
  EXPECT_ENGINE_ERROR(ColumnNotFound, "unable to find column \"b\"", batch_stats_column(stats, "b"));
  EXPECT_ENGINE_ERROR(ColumnNotFound, "valid columns: []", batch_stats_column(BatchStats{}, "a"));
}

TEST(PredicatesTest, NullCountSumsTheValidCounts) {
  ColumnStats s{Field{"a", DataType::int32()}, nullptr, nullptr, nullptr};
  EXPECT_EQ(column_stats_null_count(s), std::nullopt);
  s.null_count = counts<uint64_t>({0, 3});
  EXPECT_EQ(column_stats_null_count(s), 3u);
  s.null_count = counts<int64_t>({2, std::nullopt, 5});
  EXPECT_EQ(column_stats_null_count(s), 7u);
  s.null_count = counts<uint32_t>({std::nullopt, std::nullopt});
  EXPECT_EQ(column_stats_null_count(s), std::nullopt);
  s.null_count = counts<int32_t>({4});
  EXPECT_EQ(column_stats_null_count(s), 4u);
  // Counts of another value type are no statistics.
  s.null_count = counts<double>({1.0});
  EXPECT_EQ(column_stats_null_count(s), std::nullopt);
}

}  // namespace
}  // namespace vexil::io
