/// Tests of group-and-aggregate through the engine: the scan reads only the key and the aggregated column, and
/// the collected groups hold the right values over a file of many chunks.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "vexil-core/series/downcast.h"
#include "vexil-lazy/collect.h"
#include "vexil-plan/dsl/builders.h"
#include "vexil-plan/plans/ir/tree_format.h"
#include "vexil-plan/plans/optimizer/optimizer.h"
#include "vexil-plan/utils/text_sink.h"
#include "vexil-testing/testing.h"

namespace vexil::lazy {
namespace {

// Owns one CSV file and removes it at the end. The tag separates the tests of this process, the
// process id separates processes.
class TempCsv {
 public:
  TempCsv(const std::string& tag, const std::string& text) {
    path_ = ::testing::TempDir() + "group_by_" + tag + "_" + std::to_string(::getpid()) + ".csv";
    std::ofstream(path_, std::ios::binary) << text;
  }
  ~TempCsv() { std::remove(path_.c_str()); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

LazyFrame scan(const std::string& path, uint64_t chunk_size = 0) {
  io::CsvReadOptions options = io::csv_read_options_default();
  // Zero means that the reader's default chunk size is kept.
  if (chunk_size != 0) options.chunk_size = chunk_size;
  Result<LazyFrame> lf = CsvScanBuilder(path).with_options(std::move(options)).finish();
  EXPECT_TRUE(lf.has_value());
  return std::move(*lf);
}

LazyFrame sum_by_k(LazyFrame lf) {
  std::vector<plan::Expr> keys;
  keys.push_back(plan::col("k"));
  return std::move(lf).group_by_agg(std::move(keys), plan::alias(plan::sum(plan::col("x")), NameStr("x_sum")), false);
}

std::string optimized_plan_text(LazyFrame lf) {
  // Flags and arenas have to be taken while lf still holds its plan; into_plan below moves the
  // plan out.
  const OptFlags flags = lf.flags();
  Arenas arenas = lf.get_arenas();
  std::vector<plan::Node> scratch;
  // The callback that would turn a filter into a reader predicate returns null, which is enough
  // here because the plan has no filter.
  Result<plan::Node> top =
      plan::run_optimizer(std::move(lf).into_plan(), flags.bits, arenas.first, arenas.second, scratch,
                          [](const plan::ExprIR&, plan::NodeArena<plan::ExprNode>&, const Schema&)
                              -> std::shared_ptr<const plan::IoPredicate> { return nullptr; });
  EXPECT_TRUE(top.has_value()) << top.error().display();
  plan::StringSink sink;
  EXPECT_TRUE(plan::format_ir_tree(arenas.first, arenas.second, *top, false, sink));
  return sink.str();
}

TEST(GroupByTest, TheScanReadsOnlyTheKeyAndTheAggregatedColumn) {
  TempCsv f("plan", "a,k,b,x\n1,p,2.5,3\n4,q,5.5,6\n");
  const std::string text = optimized_plan_text(sum_by_k(scan(f.path())));
  // The file has the columns a, k, b and x, and the query needs only k and x, hence 2 of 4.
  EXPECT_NE(text.find("PROJECT 2/4 COLUMNS"), std::string::npos) << text;
}

TEST(GroupByTest, SumsByKeyOverManyChunks) {
  std::string text = "k,x\n";
  std::map<std::optional<int64_t>, int64_t> want;
  for (int i = 0; i < 6000; ++i) {
    // 37 and 53 share no factor, so neighbouring rows get different keys and each of the 53 keys
    // is spread over the whole file. Row 1 is "37,1", row 7 is "47," with a null value, and row 0
    // has both fields empty.
    const int k = (i * 37) % 53;
    const std::optional<int64_t> key = i % 29 == 0 ? std::nullopt : std::optional<int64_t>(k);
    text += (key ? std::to_string(*key) : std::string()) + "," + (i % 7 == 0 ? std::string() : std::to_string(i)) + "\n";
    // A null value adds 0 but still creates its key, and the null key is a group of its own, so 54
    // groups are expected.
    want[key] += i % 7 == 0 ? 0 : i;
  }
  TempCsv f("many", text);
  ASSERT_OK_AND_ASSIGN(DataFrame df, sum_by_k(scan(f.path(), 512)).collect());
  ASSERT_EQ(df.width(), 2u);
  EXPECT_EQ(df.columns()[1].name(), "x_sum");
  const auto keys = downcast_series<Int64Type>(df.columns()[0].materialized_series()).to_options();
  const auto sums = downcast_series<Int64Type>(df.columns()[1].materialized_series()).to_options();
  std::map<std::optional<int64_t>, int64_t> got;
  // Assigning instead of adding means that a key returned in two rows is not quietly summed up
  // here. The map also makes the comparison independent of group order.
  for (size_t i = 0; i < keys.size(); ++i) got[keys[i]] = *sums[i];
  EXPECT_EQ(got, want);
}

}  // namespace
}  // namespace vexil::lazy
