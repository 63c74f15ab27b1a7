/// Whole-frame functions collected end to end (row index, rename, drop, explode, statistics)
/// against hand-written frames, optimised and plain; and the fast row count of CSV and Parquet
/// sources against the height of a full read.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "vexil-core/chunked_array/chunked_array.h"
#include "vexil-core/frame/frame.h"
#include "vexil-io/parquet/write/batched_writer.h"
#include "vexil-lazy/collect.h"
#include "vexil-lazy/frame.h"
#include "vexil-lazy/tests/both_ways.h"
#include "vexil-lazy/tests/row_text.h"
#include "vexil-lazy/tests/temp_dir.h"
#include "vexil-parquet-format/thrift/protocol/byte_sink.h"
#include "vexil-plan/dsl/builders.h"
#include "vexil-plan/plans/functions/count.h"
#include "vexil-plan/plans/functions/plan_function.h"
#include "vexil-testing/testing.h"

namespace vexil::lazy {
namespace {

using test_support::column_names;
using test_support::expect_same_both_ways;
using test_support::row_texts;
using test_support::rows_in_order;
using Rows = std::vector<std::string>;
using Names = std::vector<std::string>;

// Collects whole-frame operations on a small in-memory frame with the optimiser's usual flags and
// with plain flags, and compares the rows with literal texts. The second half asks the fast count
// for the number of rows in CSV and Parquet sources, given as paths and as memory buffers. CSV
// counts are held against the height of a real collect with the same options, Parquet counts
// against the known sizes of the files written here. The last checks look at the running Parquet
// sum itself, after an error and near the 32-bit limit.
Column int_col(std::string_view name, std::vector<std::optional<int64_t>> v) {
  return wrap_column_as_series(Int64Column::from_options(NameStr(name), v));
}
Column float_col(std::string_view name, std::vector<std::optional<double>> v) {
  return wrap_column_as_series(Float64Column::from_options(NameStr(name), v));
}

// The null in the middle of b shows how an operation treats missing values; a has distinct values
// and so can serve as a key.
DataFrame abc() {
  return DataFrame(3, {int_col("a", {1, 2, 3}), int_col("b", {10, std::nullopt, 30}),
                       float_col("c", {0.5, 1.5, 2.5})});
}

TEST(FrameFunctionsTest, ColumnEditsCollectBothWays) {
  // The index column goes in front and counts from the offset, so three rows get 5, 6 and 7.
  DataFrame indexed = expect_same_both_ways(
      [] { return LazyFrame::from_frame(abc()).with_row_index(NameStr("i"), 5); });
  EXPECT_EQ(column_names(indexed), (Names{"i", "a", "b", "c"}));
  EXPECT_EQ(row_texts(indexed), (Rows{"5|1|10|0.5|", "6|2|null|1.5|", "7|3|30|2.5|"}));

  // The two names trade places, so the renames must apply together: done one after the other, a
  // would first collide with the existing c. The type check below shows that the first column is
  // still the integer one under its new name.
  DataFrame renamed = expect_same_both_ways([] {
    return LazyFrame::from_frame(abc()).rename({NameStr("a"), NameStr("c")},
                                               {NameStr("c"), NameStr("a")});
  });
  EXPECT_EQ(column_names(renamed), (Names{"c", "b", "a"}));
  EXPECT_EQ(renamed.columns()[0].dtype(), DataType::int64());

  DataFrame dropped = expect_same_both_ways([] {
    return LazyFrame::from_frame(abc())
        .drop({NameStr("b")})
        .select({plan::col("c"), plan::col("a")});
  });
  EXPECT_EQ(row_texts(dropped), (Rows{"0.5|1|", "1.5|2|", "2.5|3|"}));

  // The maximum skips the null in b and gives 30, and the result is a single row.
  DataFrame maxima = expect_same_both_ways(
      [] { return LazyFrame::from_frame(abc()).stats(plan::Statistic::max()); });
  EXPECT_EQ(row_texts(maxima), (Rows{"3|30|2.5|"}));

  // A rename onto a column that keeps its name fails, optimised or not.
  for (OptFlags flags : {OptFlags{}, test_support::plain_flags()}) {
    EXPECT_ENGINE_ERROR(Duplicate, "'b' has more than one occurrence",
                        collect_lazy(LazyFrame::from_frame(abc()).with_flags(flags).rename(
                            {NameStr("a")}, {NameStr("b")})));
  }
}

TEST(FrameFunctionsTest, ExplodeCollectsBothWays) {
  // Each value of a is distinct, so each group holds a list of one c value, and the sort fixes the
  // row order. The filter compares c with a number, which fits only after the explode; an
  // optimiser that moved it below would compare lists. It drops the row with 0.5.
  auto lists = [] {
    return LazyFrame::from_frame(abc())
        .group_by_agg({plan::col("a")}, plan::col("c"), true)
        .sort({plan::col("a")}, SortMultipleOptions{})
        .explode({NameStr("c")})
        .filter(plan::gt_eq(plan::col("c"), plan::lit(plan::LitValue{plan::litv::DynFloat{1.5}})));
  };
  DataFrame exploded = expect_same_both_ways(lists);
  EXPECT_EQ(row_texts(exploded), (Rows{"2|1.5|", "3|2.5|"}));
}

// ---- Fast row counts ---------------------------------------------------------------------------

uint64_t fast_count(plan::ScanInputs sources, plan::ScanKind kind) {
  // The count comes from the sources inside the function, so the input frame can be empty.
  auto r =
      plan::PlanFunction(plan::pf::FastCount{std::move(sources), std::move(kind), std::nullopt})
          .evaluate(DataFrame());
  EXPECT_TRUE(r.has_value()) << r.error().display();
  // After a failed count this value matches no height the tests expect, so the caller's comparison
  // fails too and the missing result is not read.
  if (!r) return UINT64_MAX;
  // The count column is 32 bits wide; the value is widened below to compare it with a frame's
  // height.
  EXPECT_EQ(r->columns()[0].dtype(), DataType::uint32());
  return *any_value_extract<uint64_t>(r->columns()[0].materialized_series().get_value_unchecked(0));
}

TEST(FrameFunctionsTest, CsvFastCountEqualsTheHeightOfAFullRead) {
  test_files::TempDir dir;
  struct Case {
    const char* label;
    std::string text;
    bool comments = false;
  };
  // These are texts where line breaks and rows differ in number. The first has five line breaks
  // after its header but three rows, as two of the breaks lie inside quotes. The last has one
  // break after its header but two rows, as the final row ends with the file.
  const std::vector<Case> cases = {
      {"quoted line ends", "a,b\n\"x\ny\",1\n\"p\r\nq\",2\n3,4\n"},
      {"comments", "a,b\n#skip\n1,2\n# more\n3,4\n", true},
      {"byte order mark",
       "\xEF\xBB\xBF"
       "a,b\n1,2\n3,4\n"},
      {"header only", "a,b\n"},
      {"no final line end", "a,b\n1,2\n3,4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string path = dir.file(std::string(c.label) + ".csv");
    test_files::write_text(path, c.text);
    io::CsvReadOptions options;
    if (c.comments) {
      // The options are copied, changed and put back as a new const object, so the ones pointed to
      // before stay as they were.
      io::CsvParseOptions parse = *options.parse_options;
      parse.comment_prefix = io::CsvCommentPrefix::single('#');
      options.parse_options = std::make_shared<const io::CsvParseOptions>(std::move(parse));
    }
    // The scan and the fast count get the same options; otherwise the lines starting with # would
    // be rows for one of them.
    Result<LazyFrame> scan = CsvScanBuilder(path).with_options(options).finish();
    ASSERT_TRUE(scan.has_value()) << scan.error().display();
    ASSERT_OK_AND_ASSIGN(DataFrame full, collect_lazy(std::move(*scan)));
    EXPECT_EQ(fast_count(plan::ScanInputs::paths({path}),
                         plan::ScanKind{plan::ScanKind::Csv{options, {}}}),
              full.height());
    // The same bytes as a buffer count alike.
    auto bytes = std::make_shared<std::string>(c.text);
    // The buffer carries the shared owner next to the view of its bytes.
    io::SharedBytes buffer{bytes, {reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size()}};
    EXPECT_EQ(fast_count(plan::ScanInputs::buffers({buffer}),
                         plan::ScanKind{plan::ScanKind::Csv{options, {}}}),
              full.height());
  }
}

std::vector<uint8_t> parquet_bytes(size_t rows) {
  std::vector<std::optional<int64_t>> v(rows, 1);
  DataFrame df(rows, {int_col("x", v)});
  std::vector<uint8_t> bytes;
  auto writer = io::ParquetBatchedWriter::try_new(std::make_unique<parquet::format::VecSink>(bytes),
                                                  *df.schema(), io::ParquetWriteOptions{});
  EXPECT_TRUE(writer.has_value());
  auto groups = (*writer)->encode_frame(df);
  EXPECT_TRUE(groups.has_value());
  EXPECT_TRUE((*writer)->write_row_groups(std::move(*groups)).has_value());
  // Finishing writes the footer, where a Parquet file keeps its row counts, so it must come after
  // the row groups and before the bytes are used.
  EXPECT_TRUE((*writer)->finish().has_value());
  return bytes;
}

TEST(FrameFunctionsTest, ParquetFastCountSumsFootersOfFilesAndBuffers) {
  test_files::TempDir dir;
  std::vector<std::string> paths;
  std::vector<io::SharedBytes> buffers;
  // The empty file in the middle must add nothing and must not end the sum: 10 + 0 + 5 = 15.
  for (size_t rows : {10u, 0u, 5u}) {
    auto bytes = std::make_shared<std::vector<uint8_t>>(parquet_bytes(rows));
    paths.push_back(dir.file(std::to_string(rows) + ".parquet"));
    // The temporary stream closes at the end of this statement, so the file is complete before it
    // is counted.
    std::ofstream(paths.back(), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes->data()), std::streamsize(bytes->size()));
    buffers.push_back(io::SharedBytes{bytes, {bytes->data(), bytes->size()}});
  }
  const plan::ScanKind pq{plan::ScanKind::Parquet{}};
  EXPECT_EQ(fast_count(plan::ScanInputs::paths(paths), pq), 15u);
  EXPECT_EQ(fast_count(plan::ScanInputs::buffers(buffers), pq), 15u);

  // A missing second file ends the sum with its open error; the cursor stands past it.
  plan::ParquetRowSum sum;
  EXPECT_FALSE(plan::sum_parquet_rows(
                   plan::ScanInputs::paths({paths[0], dir.file("missing.parquet"), paths[2]}), sum)
                   .has_value());
  EXPECT_EQ(sum.cursor, 2u);
  // Just the first file's 10 rows are in the total; the 5 rows of the third path are not reached.
  EXPECT_EQ(sum.total, 10u);
  // A cloud path in second place is opened as a local path (and is missing).
  EXPECT_ENGINE_ERROR(IO, "",
                      plan::count_scan_rows(plan::ScanInputs::paths({paths[0], "s3://b/x.parquet"}),
                                            pq, std::nullopt));
  // Near the 32-bit limit the accumulated count is refused.
  plan::ParquetRowSum near{0, 4294967290u};
  // The sum starts from the given total and itself succeeds: 4294967290 + 15 = 4294967305, which
  // is above the 32-bit maximum of 4294967295. The refusal comes when that total is turned into a
  // count frame.
  ASSERT_OK(plan::sum_parquet_rows(plan::ScanInputs::buffers(buffers), near));
  EXPECT_ENGINE_ERROR(ComputeError, "count of 4294967305 exceeded maximum row size",
                      plan::row_count_frame(near.total, std::nullopt));
}

}  // namespace
}  // namespace vexil::lazy
