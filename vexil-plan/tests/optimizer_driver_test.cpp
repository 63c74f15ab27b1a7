/// End-to-end tests of the optimizer driver: lowering, passes and the rule list, on small CSV scans.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "vexil-plan/dsl/builders.h"
#include "vexil-plan/dsl/plan_builders.h"
#include "vexil-plan/plans/ir/tree_format.h"
#include "vexil-plan/plans/optimizer/optimizer.h"
#include "vexil-testing/testing.h"

namespace vexil::plan {
namespace {

class OptimizerDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = (std::filesystem::temp_directory_path() /
             ("vexil_optimizer_driver_" + std::to_string(::getpid()) + ".csv"))
                .string();
    std::ofstream(path_) << "a,b,c\n1,x,1.5\n2,y,2.5\n";
  }
  void TearDown() override { std::filesystem::remove(path_); }

  QueryPlan scan() const {
    return plan_scan_csv(ScanInputs::paths({path_}), io::CsvReadOptions{}, true, std::nullopt, true,
                         std::nullopt);
  }
  // A Parquet scan with a given schema needs no file access while it is planned.
  QueryPlan parquet_scan() const {
    ParquetScanArgs args;
    auto schema = std::make_shared<Schema>();
    schema->insert(NameStr("a"), DataType::int64());
    schema->insert(NameStr("b"), DataType::string());
    schema->insert(NameStr("c"), DataType::float64());
    args.schema = schema;
    return plan_scan_parquet(ScanInputs::paths({"data.parquet"}), args);
  }
  Result<std::string> optimized_text(QueryPlan plan, uint32_t flags = OptimizationFlags::kDefault) {
    std::vector<Node> scratch;
    VEXIL_ASSIGN_OR_RETURN(Node root, run_optimizer(std::move(plan), flags, ir_, ex_, scratch, {}));
    EXPECT_TRUE(scratch.empty());
    return plan_text(PlanRef{root, ir_, ex_});
  }

  std::string path_;
  NodeArena<IR> ir_;
  NodeArena<ExprNode> ex_;
};

TEST_F(OptimizerDriverTest, ColumnSelectionReachesTheScan) {
  ASSERT_OK_AND_ASSIGN(std::string text,
                       optimized_text(plan_select(scan(), {col("c"), col("a")}, ProjectionOptions{})));
  EXPECT_EQ(text, "simple \xCF\x80 2/2 [\"c\", \"a\"]\n  Csv SCAN [" + path_ +
                      "]\n  PROJECT 2/3 COLUMNS");
}

TEST_F(OptimizerDriverTest, ColumnSelectionReachesTheParquetScan) {
  ASSERT_OK_AND_ASSIGN(std::string text, optimized_text(plan_select(
                                             parquet_scan(), {col("c"), col("a")}, ProjectionOptions{})));
  // Parquet scans produce the requested order, so no projection is left above the scan.
  EXPECT_EQ(text, "Parquet SCAN [data.parquet]\nPROJECT 2/3 COLUMNS");
}

TEST_F(OptimizerDriverTest, FilterReachesTheScan) {
  auto r = optimized_text(plan_filter(parquet_scan(), gt_eq(col("a"), lit(LitValue{litv::Int64{2}}))));
  ASSERT_OK_AND_ASSIGN(std::string text, std::move(r));
  EXPECT_EQ(text.find("FILTER"), std::string::npos) << text;
  EXPECT_NE(text.find("SELECTION"), std::string::npos) << text;
}

TEST_F(OptimizerDriverTest, FilterReachesTheCsvScan) {
  ASSERT_OK_AND_ASSIGN(std::string text,
                       optimized_text(plan_filter(scan(), gt_eq(col("a"), lit(LitValue{litv::Int64{2}})))));
  EXPECT_EQ(text.find("FILTER"), std::string::npos) << text;
  EXPECT_NE(text.find("Csv SCAN"), std::string::npos) << text;
  EXPECT_NE(text.find("SELECTION"), std::string::npos) << text;
}

TEST_F(OptimizerDriverTest, NoPassesWithOnlyEagerBit) {
  ASSERT_OK_AND_ASSIGN(std::string text,
                       optimized_text(plan_select(parquet_scan(), {col("c")}, ProjectionOptions{}),
                                      OptimizationFlags::kEager));
  // Nothing is pushed down and no rule runs: the Select stays over a scan of every column.
  EXPECT_NE(text.find("SELECT [col(\"c\")]"), std::string::npos) << text;
  EXPECT_NE(text.find("PROJECT */3 COLUMNS"), std::string::npos) << text;
}

TEST_F(OptimizerDriverTest, MissingColumnFails) {
  auto r = optimized_text(plan_select(parquet_scan(), {col("zz")}, ProjectionOptions{}));
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().display().find("zz"), std::string::npos) << r.error().display();
}

TEST_F(OptimizerDriverTest, DeepFilterChain) {
  QueryPlan p = parquet_scan();
  for (int i = 0; i < 100'000; ++i) p = plan_filter(std::move(p), gt_eq(col("a"), lit(LitValue{litv::Int64{i % 7}})));
  std::vector<Node> scratch;
  ASSERT_OK_AND_ASSIGN(Node root, run_optimizer(std::move(p), OptimizationFlags::kDefault, ir_, ex_,
                                                scratch, {}));
  const auto* s = ir_.get(root).get_if<ir::Scan>();
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(s->predicate.has_value());
}

TEST_F(OptimizerDriverTest, DeepAliasChain) {
  Expr e = col("a");
  for (int i = 0; i < 100'000; ++i) e = alias(std::move(e), NameStr(i % 2 ? "x" : "y"));
  std::vector<Node> scratch;
  ASSERT_OK_AND_ASSIGN(Node root, run_optimizer(plan_select(parquet_scan(), {std::move(e)},
                                                            ProjectionOptions{}),
                                                OptimizationFlags::kDefault, ir_, ex_, scratch, {}));
  ASSERT_OK_AND_ASSIGN(SchemaRef schema, ir_output_schema(root, ir_));
  EXPECT_EQ(schema->len(), 1u);
}

}  // namespace
}  // namespace vexil::plan
