/*
 * Checks what a LazyFrame and the scan builders carry before anything is collected. The first test
 * follows the optimiser flags through moved-from builder calls and looks at the plan node on top
 * and at fresh arenas. The others check that editing one builder leaves its copy alone, and that a
 * Parquet row index changes both the flags and the scan node.
 */
#include "vexil-lazy/frame.h"

#include <gtest/gtest.h>

#include "vexil-plan/dsl/builders.h"
#include "vexil-testing/testing.h"

namespace vexil::lazy {
namespace {

TEST(LazyFrameTest, FlagsAndBuilders) {
  ASSERT_OK_AND_ASSIGN(LazyFrame lf, CsvScanBuilder("x.csv").finish());
  EXPECT_EQ(lf.flags().bits, 0x3E3FDu);
  LazyFrame streaming = std::move(lf).with_flags(OptFlags{}.with(OptFlags::kStreaming));
  LazyFrame selected = std::move(streaming).select({plan::col("a")}).filter(plan::col("b"));
  EXPECT_TRUE(selected.flags().contains(OptFlags::kStreaming));
  EXPECT_EQ(selected.plan().kind(), plan::PlanKind::Filter);
  auto [ir_arena, expr_arena] = selected.get_arenas();
  EXPECT_EQ(ir_arena.len(), 0u);
  // Only the difference is checked, so it holds whatever version the plan arena gets.
  EXPECT_EQ(expr_arena.version(), ir_arena.version() + 1);
}

TEST(LazyFrameTest, ParseOptionsAreCopiedOnWrite) {
  CsvScanBuilder a("x.csv");
  CsvScanBuilder b = a;  // shares the parse options block
  // b still holds the shared block when a is edited, so the setter has to detach its own copy;
  // writing in place would change b's separator too.
  CsvScanBuilder a2 = std::move(a).with_separator(';').with_null_values(
      io::CsvNullValues{io::CsvNullValues::AllColumns{{"NA", ""}}});
  EXPECT_EQ(a2.options().parse_options->separator, ';');
  EXPECT_EQ(b.options().parse_options->separator, ',');
  EXPECT_FALSE(b.options().parse_options->null_values.has_value());
}

TEST(LazyFrameTest, ParquetRowIndexSetsTheCachingBit) {
  plan::ParquetScanArgs args;
  args.row_index = plan::RowIndex{"idx", 0};
  LazyFrame lf = scan_parquet(plan::ScanInputs::paths({"f.parquet"}), std::move(args));
  EXPECT_TRUE(lf.flags().contains(OptFlags::kFileCaching));
  EXPECT_TRUE(std::get<plan::qp::Scan>(lf.plan().v).file_options.row_index.has_value());
}

}  // namespace
}  // namespace vexil::lazy
