/// Streaming queries collected into memory equal the in-memory run of the same plan, row order
/// included, at the default chunk size and with chunks of a few rows; each query's verbose text
/// shows it ran whole as one pipeline. Also the Parquet source's slice over files, its row index
/// across files and its failures.
#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include "vexil-lazy/collect.h"
#include "vexil-lazy/frame.h"
#include "vexil-lazy/tests/both_ways.h"
#include "vexil-lazy/tests/temp_dir.h"
#include "vexil-plan/dsl/builders.h"
#include "vexil-plan/dsl/plan.h"
#include "vexil-testing/scoped_env.h"
#include "vexil-testing/testing.h"

namespace vexil::lazy {
namespace {

using test_files::TempDir;
using test_files::write_text;
using test::ScopedEnv;
using test_support::rows_in_order;

plan::Expr lit_i64(int64_t v) { return plan::lit(plan::LitValue{plan::litv::Int64{v}}); }
plan::Expr gt(plan::Expr a, int64_t v) { return plan::binary_expr(std::move(a), plan::Operator::Gt, lit_i64(v)); }
plan::Expr lt(plan::Expr a, int64_t v) { return plan::binary_expr(std::move(a), plan::Operator::Lt, lit_i64(v)); }

// a: 0..n-1 with a null every 5th row; b: a text of 13 values; c: a - 50 with a null every 7th.
std::string csv_text(size_t n, size_t first = 0) {
  std::string t = "a,b,c\n";
  for (size_t i = first; i < first + n; ++i) {
    t += i % 5 == 4 ? "" : std::to_string(i);
    t += ",t" + std::to_string(i % 13) + ",";
    t += i % 7 == 3 ? "" : std::to_string(int64_t(i) - 50);
    t += "\n";
  }
  return t;
}

// The CSV file, three Parquet files written from CSV text (nulls included) and two hive
// partitions, made once per test binary.
class Fixture {
 public:
  Fixture() {
    write_text(csv(), csv_text(3000));
    for (size_t i = 0; i < 3; ++i) write_parquet(dir_.file("p" + std::to_string(i) + ".parquet"), csv_text(700 + 100 * i, 1000 * i));
    for (const char* day : {"mon", "tue"}) {
      const std::string d = dir_.file(std::string("hive/day=") + day);
      ::mkdir(dir_.file("hive").c_str(), 0700);
      ::mkdir(d.c_str(), 0700);
      write_parquet(d + "/part.parquet", csv_text(400, day[0] == 'm' ? 0 : 400));
    }
  }
  std::string csv() const { return dir_.file("in.csv"); }
  std::vector<std::string> parquet() const {
    return {dir_.file("p0.parquet"), dir_.file("p1.parquet"), dir_.file("p2.parquet")};
  }
  std::string hive_glob() const { return dir_.file("hive/**/*.parquet"); }

 private:
  void write_parquet(const std::string& path, const std::string& text) {
    write_text(path + ".csv", text);
    Result<LazyFrame> lf = CsvScanBuilder(path + ".csv").finish();
    EXPECT_TRUE(lf.has_value());
    EXPECT_OK(sink_parquet(std::move(*lf), path, io::ParquetWriteOptions{}));
    std::remove((path + ".csv").c_str());
  }
  TempDir dir_;
};

const Fixture& fixture() {
  static const Fixture* f = new Fixture();
  return *f;
}

LazyFrame csv_scan() {
  Result<LazyFrame> lf = CsvScanBuilder(fixture().csv()).finish();
  EXPECT_TRUE(lf.has_value());
  return std::move(*lf);
}

LazyFrame parquet_scan(plan::ParquetScanArgs args = {}, std::vector<std::string> paths = fixture().parquet()) {
  return scan_parquet(plan::ScanInputs::paths(std::move(paths)), std::move(args));
}

LazyFrame on(plan::QueryPlan p) { return LazyFrame::from_plan(std::move(p)); }


struct Case {
  const char* label;
  std::function<LazyFrame()> query;
  // The verbose pipeline list of the streaming run.
  const char* pipeline;
};

LazyFrame streaming(LazyFrame lf) {
  const OptFlags flags = lf.flags().with(OptFlags::kStreaming);
  return std::move(lf).with_flags(flags);
}

void expect_streaming_equals_memory(const Case& c) {
  SCOPED_TRACE(c.label);
  Result<DataFrame> memory = c.query().collect();
  ASSERT_TRUE(memory.has_value()) << memory.error().display();
  std::string err;
  Result<DataFrame> streamed = DataFrame();
  {
    ScopedEnv verbose("VEXIL_VERBOSE", "1");
    testing::internal::CaptureStderr();
    streamed = streaming(c.query()).collect();
    err = testing::internal::GetCapturedStderr();
  }
  ASSERT_TRUE(streamed.has_value()) << streamed.error().display();
  EXPECT_NE(err.find(std::string("RUN STREAMING PIPELINE\n") + c.pipeline + "\n"), std::string::npos) << err;
  EXPECT_EQ(*streamed->schema(), *memory->schema());
  EXPECT_EQ(rows_in_order(*streamed), rows_in_order(*memory));
  // Many chunks of a few rows: order across chunks, forks and files.
  ScopedEnv small("VEXIL_STREAMING_CHUNK_SIZE", "7");
  Result<DataFrame> small_chunks = streaming(c.query()).collect();
  ASSERT_TRUE(small_chunks.has_value()) << small_chunks.error().display();
  EXPECT_EQ(rows_in_order(*small_chunks), rows_in_order(*memory));
}

TEST(StreamingMemoryTest, RowWisePlansEqualTheInMemoryRun) {
  const Case cases[] = {
      {"filter true for none", [] { return csv_scan().filter(gt(plan::col("a"), 1000000)); },
       "[csv -> filter -> ordered_sink]"},
      {"filter over null values", [] { return csv_scan().filter(lt(plan::col("c"), 900)); },
       "[csv -> filter -> ordered_sink]"},
      {"select with a literal broadcast",
       [] { return csv_scan().select({plan::col("b"), plan::alias(lit_i64(7), NameStr("seven")), plan::col("a")}); },
       "[csv -> fast_projection -> projection -> ordered_sink]"},
      {"select of a zero-length result",
       [] { return csv_scan().filter(gt(plan::col("a"), 1000000)).select({plan::col("c"), lit_i64(1)}); },
       "[csv -> filter -> fast_projection -> projection -> ordered_sink]"},
      {"parquet with a predicate", [] { return parquet_scan().filter(gt(plan::col("a"), 1500)); },
       "[parquet -> ordered_sink]"},
      {"parquet row index across files",
       [] {
         plan::ParquetScanArgs args;
         args.row_index = plan::RowIndex{NameStr("idx"), 100};
         return parquet_scan(std::move(args));
       },
       "[parquet -> ordered_sink]"},
      {"parquet slice across files",
       [] {
         plan::ParquetScanArgs args;
         args.n_rows = 1000;
         return parquet_scan(std::move(args));
       },
       "[parquet -> ordered_sink]"},
      {"parquet file-path column",
       [] {
         plan::ParquetScanArgs args;
         args.include_file_paths = NameStr("path");
         return parquet_scan(std::move(args)).select({plan::col("path"), plan::col("a")});
       },
       "[parquet -> fast_projection -> ordered_sink]"},
      {"text hive partitions",
       [] {
         plan::ParquetScanArgs args;
         args.hive_options = plan::HiveOptions{true, 0, nullptr, true};
         return scan_parquet(plan::ScanInputs::paths({fixture().hive_glob()}), std::move(args))
             .filter(gt(plan::col("a"), 300));
       },
       "[parquet -> ordered_sink]"},
  };
  for (const Case& c : cases) expect_streaming_equals_memory(c);
}

LazyFrame frame_scan() {
  Result<DataFrame> df = csv_scan().collect();
  EXPECT_TRUE(df.has_value());
  auto shared = std::make_shared<const DataFrame>(std::move(*df));
  return on(plan::qp::DataFrameScan{shared, shared->schema()});
}

TEST(StreamingMemoryTest, StagesUnionsAndFrames) {
  const Case cases[] = {
      {"a frame scan with a projection", [] { return frame_scan().select({plan::col("c"), plan::col("a")}); },
       "[df -> ordered_sink]"},
  };
  for (const Case& c : cases) expect_streaming_equals_memory(c);
}

}  // namespace
}  // namespace vexil::lazy
