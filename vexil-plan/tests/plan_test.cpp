/*
 * Exercises query plan values and the builders that create them. Plans are built in memory and
 * then inspected through the variant each one holds. Two points of ownership are covered: very
 * deep plans can be copied and released, and a shared input outlives a parent that used it. The
 * other tests check how row limits and defaults end up in the node options.
 */
#include "vexil-plan/dsl/plan.h"

#include <gtest/gtest.h>

#include "vexil-plan/dsl/builders.h"
#include "vexil-plan/dsl/plan_builders.h"

namespace vexil::plan {
namespace {

QueryPlan csv_scan(std::optional<uint64_t> n_rows = std::nullopt) {
  io::CsvReadOptions o = io::csv_read_options_default();
  o.n_rows = n_rows;
  return plan_scan_csv(ScanInputs::paths({"dir"}), std::move(o), true, std::nullopt, true, std::nullopt);
}

TEST(QueryPlanTest, DeepChainsCopyAndRelease) {
  QueryPlan p = csv_scan();
  // At this depth a copy or release that recursed once per node would run out of stack.
  for (int i = 0; i < 100000; ++i) p = plan_filter(std::move(p), col("a"));
  QueryPlan copy = p;
  EXPECT_EQ(copy.kind(), PlanKind::Filter);
  // Nesting through by-value input lists.
  QueryPlan u = csv_scan();
  for (int i = 0; i < 100000; ++i) {
    std::vector<QueryPlan> inputs;
    inputs.push_back(std::move(u));
    u = qp::Union{std::move(inputs), {}};
  }
  QueryPlan ucopy = u;
  EXPECT_EQ(ucopy.kind(), PlanKind::Union);
}

TEST(QueryPlanTest, SharedInputSurvivesItsParent) {
  // The filter in the inner block becomes a second holder of the scan, and the count must be back
  // at 1 once that filter is gone.
  QueryPlanRef scan = share(csv_scan());
  { QueryPlan f = qp::Filter{scan, col("a")}; }
  EXPECT_EQ(scan->kind(), PlanKind::Scan);
  EXPECT_EQ(scan.use_count(), 1);
}

TEST(QueryPlanTest, CsvScanOptions) {
  QueryPlan limited = csv_scan(10);
  const auto& s = std::get<qp::Scan>(limited.v);
  ASSERT_TRUE(s.file_options.slice.has_value());
  // The limit of 10 becomes a slice from offset 0, and the CSV options lose their own copy of it.
  EXPECT_EQ(*s.file_options.slice, (SliceArgs{0, 10}));
  EXPECT_FALSE(std::get<ScanKind::Csv>(s.scan_type.v).options.n_rows.has_value());
  EXPECT_EQ(s.file_options.hive_options.enabled, std::optional<bool>(false));
  EXPECT_TRUE(s.file_options.hive_options.try_parse_dates);
  EXPECT_FALSE(s.file_info.has_value());
  EXPECT_NE(s.cached_ir, nullptr);
  EXPECT_EQ(s.scan_type.name(), "Csv");
  EXPECT_FALSE(std::get<qp::Scan>(csv_scan().v).file_options.slice.has_value());
}

TEST(QueryPlanTest, NodeBuilders) {
  QueryPlan sorted = plan_sort(csv_scan(), {col("a")}, {});
  EXPECT_FALSE(std::get<qp::Sort>(sorted.v).slice.has_value());
  QueryPlan g = plan_group_by(csv_scan(), {col("k")}, sum(col("v")), std::nullopt, false);
  const auto& gb = std::get<qp::GroupBy>(g.v);
  EXPECT_EQ(gb.aggs.size(), 1u);
  EXPECT_FALSE(gb.apply.has_value());
  ASSERT_NE(gb.options, nullptr);
  EXPECT_FALSE(gb.options->slice.has_value());
  ParquetScanArgs args;
  args.n_rows = 3;
  QueryPlan pq = plan_scan_parquet(ScanInputs::paths({"f.parquet"}), std::move(args));
  EXPECT_EQ(*std::get<qp::Scan>(pq.v).file_options.slice, (SliceArgs{0, 3}));
}

}  // namespace
}  // namespace vexil::plan
