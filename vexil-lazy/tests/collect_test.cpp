/// End-to-end tests: lazy queries over small CSV files collected by the in-memory engine.
#include "vexil-lazy/collect.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "vexil-lazy/tests/both_ways.h"
#include "vexil-plan/dsl/builders.h"
#include "vexil-testing/testing.h"

namespace vexil::lazy {
namespace {

// The file name depends only on the process id, so a test keeps one instance alive at a time; a
// second would overwrite the first one's file.
class TempCsv {
 public:
  explicit TempCsv(const std::string& text) {
    path_ = testing::TempDir() + "collect_" + std::to_string(::getpid()) + ".csv";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before a scan reads it. Binary mode keeps each "\n" as written on every platform.
    std::ofstream(path_, std::ios::binary) << text;
  }
  ~TempCsv() { std::remove(path_.c_str()); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

Result<LazyFrame> scan(const std::string& path, std::optional<uint64_t> n_rows = std::nullopt) {
  io::CsvReadOptions options = io::csv_read_options_default();
  options.n_rows = n_rows;
  return CsvScanBuilder(path).with_options(std::move(options)).finish();
}

TEST(CollectTest, WholeFileAndSelection) {
  TempCsv f("a,b,c\n1,x,1.5\n2,y,2.5\n3,z,3.5\n");
  ASSERT_OK_AND_ASSIGN(LazyFrame all, scan(f.path()));
  ASSERT_OK_AND_ASSIGN(DataFrame df, collect_lazy(std::move(all)));
  EXPECT_EQ(df.height(), 3u);
  EXPECT_EQ(df.width(), 3u);

  // Collecting consumed the first LazyFrame, so the selection starts from a new scan.
  ASSERT_OK_AND_ASSIGN(LazyFrame lf, scan(f.path()));
  LazyFrame sel = std::move(lf).select({plan::col("c"), plan::col("a")});
  ASSERT_OK_AND_ASSIGN(DataFrame picked, collect_lazy(std::move(sel)));
  ASSERT_EQ(picked.width(), 2u);
  // The output follows the order of the select list, c before a, not the order in the file.
  EXPECT_EQ(picked.columns()[0].name(), "c");
  EXPECT_EQ(picked.columns()[1].name(), "a");
  EXPECT_EQ(picked.height(), 3u);
}

TEST(CollectTest, RowLimits) {
  TempCsv f("a,b\n1,x\n2,y\n3,z\n");
  // Zero must give an empty frame rather than mean no limit, 2 cuts the three rows short, and 10
  // runs past the end and gives all 3.
  for (auto [limit, expected] : {std::pair<uint64_t, size_t>{0, 0}, {2, 2}, {10, 3}}) {
    SCOPED_TRACE(limit);
    ASSERT_OK_AND_ASSIGN(LazyFrame lf, scan(f.path(), limit));
    ASSERT_OK_AND_ASSIGN(DataFrame df, collect_lazy(std::move(lf)));
    EXPECT_EQ(df.height(), expected);
  }
}

TEST(CollectTest, MissingColumn) {
  TempCsv f("a,b\n1,x\n");
  ASSERT_OK_AND_ASSIGN(LazyFrame lf, scan(f.path()));
  // Selecting an unknown name does not fail here; the error comes out of the collect.
  LazyFrame sel = std::move(lf).select({plan::col("zz")});
  // The lowering's own text for an unknown column, with the report of the plan resolved so far.
  Result<DataFrame> r = collect_lazy(std::move(sel));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind(), ErrorKind::ColumnNotFound);
  EXPECT_EQ(r.error().display(),
            "not found: zz\n\nResolved plan until failure:\n\n\t---> FAILED HERE RESOLVING 'select' <---\n"
            "Csv SCAN [" + f.path() + "]\nPROJECT */2 COLUMNS");
}


TEST(CollectTest, ColumnSelectedTwiceIsADuplicate) {
  TempCsv f("a,b\n1,x\n2,y\n");
  ASSERT_OK_AND_ASSIGN(LazyFrame lf, scan(f.path()));
  LazyFrame sel = std::move(lf).select({plan::col("a"), plan::col("a")});
  Result<DataFrame> r = collect_lazy(std::move(sel));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind(), ErrorKind::Duplicate) << r.error().display();
}

TEST(CollectTest, OptimisedAndPlainPlansAgree) {
  TempCsv f("a,b,c\n1,x,1.5\n2,y,2.5\n3,z,3.5\n");
  auto query = [&] {
    Result<LazyFrame> lf = scan(f.path());
    // ASSERT_TRUE would not compile here, since it expands to a bare return and this lambda
    // returns a LazyFrame.
    EXPECT_TRUE(lf.has_value());
    return std::move(*lf)
        .filter(plan::binary_expr(plan::col("a"), plan::Operator::Gt,
                                  plan::lit(plan::LitValue{plan::litv::DynInt{1}})))
        .select({plan::col("c"), plan::col("b")});
  };
  DataFrame df = test_support::expect_same_both_ways(query);
  // The filter a > 1 drops the row 1,x,1.5; the other two keep their file order and show c before
  // b, though a itself is not selected.
  EXPECT_EQ(test_support::rows_in_order(df),
            (std::vector<std::string>{"Float64(2.5)|String(\"y\")|", "Float64(3.5)|String(\"z\")|"}));
}

}  // namespace
}  // namespace vexil::lazy
