/// Hive partitions whose segments are dates and datetimes: typed columns, filters by temporal literals.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "vexil-core/fmt/value_text.h"
#include "vexil-lazy/collect.h"
#include "vexil-lazy/frame.h"
#include "vexil-plan/dsl/builders.h"
#include "vexil-testing/testing.h"

namespace vexil::lazy {
namespace {

// A temporary directory tree that holds one Parquet file per partition and is deleted with the
// object.
class HiveDir {
 public:
  HiveDir() {
    std::string tmpl = ::testing::TempDir() + "vexil_hive_XXXXXX";
    // mkdtemp fills in the X characters within tmpl and returns a pointer into it; root_ takes a
    // copy before tmpl goes away.
    root_ = ::mkdtemp(tmpl.data());
  }
  ~HiveDir() { (void)std::system(("rm -rf '" + root_ + "'").c_str()); }
  const std::string& root() const { return root_; }

  // Writes `csv` as the Parquet file `segments`/f.parquet under the root.
  void write(const std::string& segments, const std::string& csv) {
    const std::string dir = root_ + "/" + segments;
    // The quotes matter: a datetime segment such as "ts=2024-01-05 10:00:00" contains a space.
    ASSERT_EQ(std::system(("mkdir -p '" + dir + "'").c_str()), 0);
    std::ofstream(dir + "/in.csv", std::ios::binary) << csv;
    ASSERT_OK_AND_ASSIGN(LazyFrame lf, CsvScanBuilder(dir + "/in.csv").finish());
    ASSERT_OK(sink_parquet(std::move(lf), dir + "/f.parquet", io::ParquetWriteOptions{}));
    // The scan is lazy and reads in.csv only while the sink runs, so the file can be removed no
    // earlier than here.
    std::remove((dir + "/in.csv").c_str());
  }

 private:
  std::string root_;
};

// No dtype is given for the partition columns; the tests check what the directory names alone lead
// to.
LazyFrame scan(const std::string& glob) {
  plan::ParquetScanArgs args;
  args.hive_options = plan::HiveOptions{true, 0, nullptr, true};
  return scan_parquet(plan::ScanInputs::paths({glob}), std::move(args));
}

// Every column as its dtype and its values' texts, row by row.
std::vector<std::string> frame_texts(const DataFrame& df) {
  std::vector<std::string> out;
  for (const Column& c : df.columns()) {
    const Series& s = c.materialized_series();
    std::string text = std::string(s.name().view()) + ":" + s.dtype().debug();
    for (size_t i = 0; i < s.len(); ++i) {
      auto t = value_text(s.get_value_unchecked(i), kNoCut);
      // A value that cannot be formatted puts its error text into the result, so it shows up in
      // the comparison instead of being lost.
      text += "|" + (t ? *t : t.error().display());
    }
    out.push_back(std::move(text));
  }
  return out;
}

TEST(HiveTemporalTest, DateAndDatetimeSegmentsAreTypedAndFilter) {
  HiveDir dir;
  dir.write("day=2024-01-05", "x\n1\n2\n");
  dir.write("day=2024-01-06", "x\n3\n");
  ASSERT_OK_AND_ASSIGN(DataFrame all, scan(dir.root() + "/**/*.parquet").collect());
  // The partition column follows the file's own column and is repeated for each row of its file:
  // twice for the first day, once for the second.
  EXPECT_EQ(frame_texts(all),
            (std::vector<std::string>{"x:Int64|1|2|3", "day:Date|2024-01-05|2024-01-05|2024-01-06"}));

  // Filtered by a Date literal in the scan, or after the whole read: the same rows.
  auto on_day = [] { return plan::binary_expr(plan::col("day"), plan::Operator::Eq, plan::lit(plan::LitValue{plan::litv::Date{19728}})); };
  ASSERT_OK_AND_ASSIGN(DataFrame pushed, scan(dir.root() + "/**/*.parquet").filter(on_day()).collect());
  ASSERT_OK_AND_ASSIGN(DataFrame after, scan(dir.root() + "/**/*.parquet").collect());
  // Taken before the frame is moved into the plan node below.
  const SchemaRef schema = after.schema();
  // The source is now a frame in memory, so the filter cannot reach the Parquet scan. This gives
  // the reference answer for the filter that sits directly on the scan.
  LazyFrame whole = LazyFrame::from_plan(plan::QueryPlan{plan::qp::DataFrameScan{std::make_shared<const DataFrame>(std::move(after)), schema}});
  ASSERT_OK_AND_ASSIGN(DataFrame late, std::move(whole).filter(on_day()).collect());
  EXPECT_EQ(frame_texts(pushed), frame_texts(late));
  EXPECT_EQ(frame_texts(pushed), (std::vector<std::string>{"x:Int64|3", "day:Date|2024-01-06"}));
}

TEST(HiveTemporalTest, DatetimeSegmentAgainstADatetimeLiteral) {
  HiveDir dir;
  dir.write("ts=2024-01-05 10:00:00/n=7/s=abc", "x\n1\n");
  dir.write("ts=2024-01-06 11:30:00/n=8/s=def", "x\n2\n");
  ASSERT_OK_AND_ASSIGN(DataFrame all, scan(dir.root() + "/**/*.parquet").collect());
  const std::vector<std::string> texts = frame_texts(all);
  // One file column plus one per directory level, in path order; the checks below index into that
  // order.
  ASSERT_EQ(texts.size(), 4u);
  EXPECT_EQ(texts[1], "ts:Datetime(Microseconds, None)|2024-01-05 10:00:00|2024-01-06 11:30:00");
  EXPECT_EQ(texts[2], "n:Int64|7|8");
  EXPECT_EQ(texts[3], "s:String|abc|def");
  const int64_t at = 1704448800000000;  // 2024-01-05 10:00:00 in microseconds
  auto lit_ts = plan::lit(plan::LitValue{plan::litv::Datetime{at, TimeUnit::Microseconds, std::nullopt}});
  // The literal equals the first partition's instant, so LtEq has to keep that row at the boundary
  // and drop the one from the next day.
  ASSERT_OK_AND_ASSIGN(DataFrame first, scan(dir.root() + "/**/*.parquet")
                                            .filter(plan::binary_expr(plan::col("ts"), plan::Operator::LtEq, lit_ts))
                                            .collect());
  EXPECT_EQ(frame_texts(first)[0], "x:Int64|1");
}

}  // namespace
}  // namespace vexil::lazy
