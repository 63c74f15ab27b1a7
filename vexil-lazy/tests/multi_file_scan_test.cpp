/// The multi-file scan (VEXIL_NEW_MULTIFILE=1) against the per-format scans and against slices of
/// the whole read, over the same CSV and Parquet files: slices from the top and from the end, the
/// row index across skipped files, missing and extra columns, hive columns with a predicate on them
/// and the file-path column.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "vexil-core/chunked_array/chunked_array.h"
#include "vexil-core/frame/frame.h"
#include "vexil-core/frame/rows.h"
#include "vexil-io/parquet/write/batched_writer.h"
#include "vexil-lazy/collect.h"
#include "vexil-lazy/frame.h"
#include "vexil-lazy/tests/both_ways.h"
#include "vexil-lazy/tests/row_text.h"
#include "vexil-lazy/tests/temp_dir.h"
#include "vexil-parquet-format/thrift/protocol/byte_sink.h"
#include "vexil-plan/dsl/builders.h"
#include "vexil-testing/scoped_env.h"
#include "vexil-testing/testing.h"

namespace vexil::lazy {
namespace {

using test_support::column_names;
using test_support::row_texts;
using test_support::rows_in_order;
using Rows = std::vector<std::string>;
using Names = std::vector<std::string>;

Column int_col(std::string_view name, std::vector<std::optional<int64_t>> v) {
  return wrap_column_as_series(Int64Column::from_options(NameStr(name), v));
}

// Encodes the frame into `bytes` through the sink and writes the file only at the end. finish()
// has to come before that, because a Parquet file ends with its footer. An ASSERT that fails here
// leaves this helper only, with no file written, and the calling test goes on.
void write_parquet(const DataFrame& df, const std::string& path) {
  std::vector<uint8_t> bytes;
  auto writer = io::ParquetBatchedWriter::try_new(std::make_unique<parquet::format::VecSink>(bytes),
                                                  *df.schema(), io::ParquetWriteOptions{});
  ASSERT_TRUE(writer.has_value());
  auto groups = (*writer)->encode_frame(df);
  ASSERT_TRUE(groups.has_value());
  ASSERT_TRUE((*writer)->write_row_groups(std::move(*groups)).has_value());
  ASSERT_TRUE((*writer)->finish().has_value());
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// File k holds a = 10k .. 10k + 9 and b = -a.
DataFrame file_frame(int64_t k) {
  std::vector<std::optional<int64_t>> a, b;
  for (int64_t i = 0; i < 10; ++i) {
    a.push_back(10 * k + i);
    b.push_back(-(10 * k + i));
  }
  return DataFrame(10, {int_col("a", a), int_col("b", b)});
}

// Turns the row texts into CSV: "7|-7|" loses its last bar and becomes "7,-7". Nothing is quoted
// or escaped, which is enough for the plain integers of file_frame.
std::string csv_text(const DataFrame& df) {
  std::string out;
  for (size_t c = 0; c < df.width(); ++c)
    out += (c ? "," : "") + std::string(df.columns()[c].name());
  out += "\n";
  for (const std::string& row : rows_in_order(df)) {
    std::string line = row;
    line.pop_back();
    for (char& ch : line)
      if (ch == '|') ch = ',';
    out += line + "\n";
  }
  return out;
}

// Each test starts with three files per format, where file k of either format holds the same ten
// rows. The expected rows can therefore be the same for CSV and Parquet.
class MultiFileScanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int64_t k = 0; k < 3; ++k) {
      const DataFrame df = file_frame(k);
      csv_.push_back(dir_.file("f" + std::to_string(k) + ".csv"));
      test_files::write_text(csv_.back(), csv_text(df));
      parquet_.push_back(dir_.file("f" + std::to_string(k) + ".parquet"));
      write_parquet(df, parquet_.back());
    }
  }

  // A scan of the files with its slice and row index set on the scan itself.
  plan::QueryPlan scan(bool csv, std::optional<plan::SliceArgs> slice, bool row_index,
                       size_t files = 3) const {
    // Takes the first `files` paths in the order SetUp added them, so rows come in the order 0, 1,
    // 2 and so on; `files` can be at most 3.
    std::vector<std::string> paths(csv ? csv_.begin() : parquet_.begin(),
                                   (csv ? csv_.begin() : parquet_.begin()) + files);
    plan::QueryPlan p = [&] {
      if (csv) {
        io::CsvReadOptions options;
        return plan::plan_scan_csv(plan::ScanInputs::paths(paths), options, true, std::nullopt,
                                   true, std::nullopt);
      }
      return plan::plan_scan_parquet(plan::ScanInputs::paths(paths), plan::ParquetScanArgs{});
    }();
    // A reference into the plan, so the settings below change `p` itself. std::get throws if the
    // plan's root is not a scan.
    auto& s = std::get<plan::qp::Scan>(p.v);
    s.file_options.slice = slice;
    // The index starts at 100, so the row at position 12 carries 112. A scan that skips whole
    // files still has to count their rows: the slice {10, 5} must give 110 to 114.
    if (row_index) s.file_options.row_index = plan::RowIndex{NameStr("i"), 100};
    return p;
  }

  static Result<DataFrame> collect(plan::QueryPlan p, bool multi) {
    // The variable has to stay set while the query runs. The result is computed before `env` is
    // destroyed, so the setting covers the whole collect and is undone after it.
    test::ScopedEnv env("VEXIL_NEW_MULTIFILE", multi ? "1" : nullptr);
    return collect_lazy(LazyFrame::from_plan_with_flags(std::move(p), test_support::plain_flags()));
  }

  test_files::TempDir dir_;
  std::vector<std::string> csv_, parquet_;
};

TEST_F(MultiFileScanTest, SlicesAndRowIndexEqualSlicesOfTheWholeRead) {
  for (bool csv : {true, false}) {
    SCOPED_TRACE(csv ? "csv" : "parquet");
    for (bool row_index : {false, true}) {
      // The reference is a per-format read of all the rows without a slice; slicing that frame in
      // memory gives what the multi-file scan must return.
      ASSERT_OK_AND_ASSIGN(DataFrame whole, collect(scan(csv, std::nullopt, row_index), false));
      ASSERT_EQ(whole.height(), 30u);
      // Over 30 rows these start exactly at the second file, run from row 15 to 24 across two
      // files, reach past the end (five rows remain), ask for nothing, and start beyond the last
      // row.
      for (plan::SliceArgs slice :
           {plan::SliceArgs{10, 5}, plan::SliceArgs{-15, 10}, plan::SliceArgs{25, 10},
            plan::SliceArgs{0, 0}, plan::SliceArgs{40, 3}}) {
        SCOPED_TRACE(std::to_string(slice.first) + "," + std::to_string(slice.second) +
                     (row_index ? " indexed" : ""));
        ASSERT_OK_AND_ASSIGN(DataFrame multi, collect(scan(csv, slice, row_index), true));
        const DataFrame expected = frame_slice(whole, slice.first, slice.second);
        // Also matters for the empty slices, where the columns must still be there although no row
        // is read.
        EXPECT_EQ(column_names(multi), column_names(whole));
        EXPECT_EQ(rows_in_order(multi), rows_in_order(expected));
      }
    }
    // Over two files, slices from the end running past the first row.
    ASSERT_OK_AND_ASSIGN(DataFrame two, collect(scan(csv, std::nullopt, false, 2), false));
    // Two files hold 20 rows, so -25 starts five rows before the first one. Of the ten rows asked
    // for, five fall before the start and only rows 0 to 4 remain.
    ASSERT_OK_AND_ASSIGN(DataFrame past,
                         collect(scan(csv, plan::SliceArgs{-25, 10}, false, 2), true));
    EXPECT_EQ(rows_in_order(past), rows_in_order(frame_slice(two, 0, 5)));
    // This window ends at -31, wholly before the first of the 20 rows, so it is empty rather than
    // moved to the start.
    ASSERT_OK_AND_ASSIGN(DataFrame none,
                         collect(scan(csv, plan::SliceArgs{-40, 10}, false, 2), true));
    EXPECT_EQ(none.height(), 0u);
    EXPECT_EQ(column_names(none), (Names{"a", "b"}));
    // Without a slice the per-format scan and the multi-file scan agree.
    ASSERT_OK_AND_ASSIGN(DataFrame per_format, collect(scan(csv, std::nullopt, true), false));
    ASSERT_OK_AND_ASSIGN(DataFrame multi, collect(scan(csv, std::nullopt, true), true));
    EXPECT_EQ(rows_in_order(multi), rows_in_order(per_format));
  }
}

TEST_F(MultiFileScanTest, FilePathsNameEachRowsSource) {
  for (bool csv : {true, false}) {
    plan::QueryPlan p = scan(csv, std::nullopt, false, 2);
    auto& s = std::get<plan::qp::Scan>(p.v);
    // Set before the plan is passed on; collect takes its plan by value, so both runs get the same
    // setting.
    s.file_options.include_file_paths = NameStr("path");
    ASSERT_OK_AND_ASSIGN(DataFrame per_format, collect(p, false));
    ASSERT_OK_AND_ASSIGN(DataFrame multi, collect(p, true));
    EXPECT_EQ(column_names(multi), (Names{"a", "b", "path"}));
    EXPECT_EQ(rows_in_order(multi), rows_in_order(per_format));
    // The last row comes from the second file, so its path has to be that file's and not the first
    // one's.
    EXPECT_NE(rows_in_order(multi).back().find(csv ? csv_[1] : parquet_[1]), std::string::npos);
  }
}

TEST_F(MultiFileScanTest, MissingColumnsAreNullAndExtraColumnsFail) {
  // The second file lacks b; a third file adds c.
  const std::string lacking = dir_.file("lacking.parquet");
  write_parquet(DataFrame(2, {int_col("a", {7, 8})}), lacking);
  const std::string extra = dir_.file("extra.parquet");
  write_parquet(DataFrame(1, {int_col("a", {1}), int_col("b", {2}), int_col("c", {3})}), extra);
  plan::ParquetScanArgs args;
  // Permits columns that a later file lacks, which are filled with nulls. It does not permit added
  // ones: the last check uses the same arguments and still expects an error.
  args.allow_missing_columns = true;
  ASSERT_OK_AND_ASSIGN(
      DataFrame multi,
      collect(plan::plan_scan_parquet(plan::ScanInputs::paths({parquet_[0], lacking}), args),
              true));
  ASSERT_OK_AND_ASSIGN(
      DataFrame per_format,
      collect(plan::plan_scan_parquet(plan::ScanInputs::paths({parquet_[0], lacking}), args),
              false));
  EXPECT_EQ(rows_in_order(multi), rows_in_order(per_format));
  // The last row comes from the file without `b`: its own `a` is kept and the missing cell is
  // null.
  EXPECT_EQ(row_texts(multi).back(), "8|null|");
  EXPECT_ENGINE_ERROR(
      SchemaMismatch, "contains column(s) 'c', which are not present in the first scanned file",
      collect(plan::plan_scan_parquet(plan::ScanInputs::paths({parquet_[0], extra}), args), true));
}

// The value of `k` stands only in the directory names, not in the files, so the scan has to add it
// to each row and apply the predicate to the added column.
TEST_F(MultiFileScanTest, HiveColumnsAndAPredicateOnThem) {
  for (int k = 0; k < 2; ++k) {
    // Directory k=1 gets file_frame(0) and k=2 gets file_frame(1), so the filter on 2 leaves the
    // ten rows whose `a` runs from 10 to 19.
    const std::string d = dir_.file("hive/k=" + std::to_string(k + 1));
    ASSERT_EQ(std::system(("mkdir -p '" + d + "'").c_str()), 0);
    write_parquet(file_frame(k), d + "/part.parquet");
  }
  auto query = [&](bool multi, bool filtered) -> Result<DataFrame> {
    plan::ParquetScanArgs args;
    args.hive_options = plan::HiveOptions{true, 0, nullptr, true};
    // Lives until the lambda returns, so the setting holds both while the scan is built and while
    // it is collected.
    test::ScopedEnv env("VEXIL_NEW_MULTIFILE", multi ? "1" : nullptr);
    LazyFrame lf =
        scan_parquet(plan::ScanInputs::paths({dir_.file("hive/**/*.parquet")}), std::move(args));
    if (filtered) {
      lf = std::move(lf).filter(plan::binary_expr(
          plan::col("k"), plan::Operator::Eq, plan::lit(plan::LitValue{plan::litv::DynInt{2}})));
    }
    return collect_lazy(std::move(lf));
  };
  for (bool filtered : {false, true}) {
    SCOPED_TRACE(filtered);
    ASSERT_OK_AND_ASSIGN(DataFrame multi, query(true, filtered));
    ASSERT_OK_AND_ASSIGN(DataFrame per_format, query(false, filtered));
    // The hive column comes after the columns read from the files.
    EXPECT_EQ(column_names(multi), (Names{"a", "b", "k"}));
    EXPECT_EQ(rows_in_order(multi), rows_in_order(per_format));
    EXPECT_EQ(multi.height(), filtered ? 10u : 20u);
  }
}

}  // namespace
}  // namespace vexil::lazy
