/// Streaming queries collected into memory equal the in-memory run of the same plan, row order
/// included, at the default chunk size and with chunks of a few rows; each query's verbose text
/// shows it ran whole as one pipeline. Also the Parquet source's slice over files, its row index
/// across files and its failures.
#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include "vexil-core/chunked_array/builder/list/typed.h"
#include "vexil-core/frame/stack.h"
#include "vexil-core/series/downcast.h"
#include "vexil-io/parquet/read/file_reader.h"
#include "vexil-lazy/collect.h"
#include "vexil-lazy/frame.h"
#include "vexil-lazy/tests/both_ways.h"
#include "vexil-lazy/tests/temp_dir.h"
#include "vexil-pipe/executors/sources/parquet.h"
#include "vexil-plan/dsl/builders.h"
#include "vexil-plan/dsl/plan.h"
#include "vexil-plan/dsl/query_function.h"
#include "vexil-plan/plans/functions/plan_function.h"
#include "vexil-testing/scoped_env.h"
#include "vexil-testing/testing.h"

namespace vexil::lazy {
namespace {

using test::ScopedEnv;
using test_files::TempDir;
using test_files::write_text;
using test_support::rows_in_order;

plan::Expr lit_i64(int64_t v) { return plan::lit(plan::LitValue{plan::litv::Int64{v}}); }
plan::Expr gt(plan::Expr a, int64_t v) {
  return plan::binary_expr(std::move(a), plan::Operator::Gt, lit_i64(v));
}
plan::Expr lt(plan::Expr a, int64_t v) {
  return plan::binary_expr(std::move(a), plan::Operator::Lt, lit_i64(v));
}

// a: 0..n-1 with a null every 5th row; b: a text of 13 values; c: a - 50 with a null every 7th.
std::string csv_text(size_t n, size_t first = 0) {
  // Empty fields become the nulls. Both tests use the absolute row number i, so a file starting at
  // first = 1000 follows the same pattern. Row 3 gives "3,t3,", row 4 gives ",t4,-46", and row 24
  // gives ",t11," with a and c both null.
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
    // The files differ in length and leave gaps in a: 700 rows from 0, 800 from 1000 and 900 from
    // 2000. A row taken from the wrong file or in the wrong order therefore shows in its value.
    for (size_t i = 0; i < 3; ++i)
      write_parquet(dir_.file("p" + std::to_string(i) + ".parquet"),
                    csv_text(700 + 100 * i, 1000 * i));
    // mkdir makes one level at a time, so the parent comes first. On the second pass the parent
    // already exists, and the ignored result lets that pass go on. The mon partition holds rows
    // 0..399 and tue rows 400..799.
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
  // Goes through the library's own CSV scan and Parquet sink, so column types are those the CSV
  // reader settles on. The CSV file must stay in place until the sink has finished, because the
  // scan only describes the read.
  void write_parquet(const std::string& path, const std::string& text) {
    write_text(path + ".csv", text);
    Result<LazyFrame> lf = CsvScanBuilder(path + ".csv").finish();
    EXPECT_TRUE(lf.has_value());
    EXPECT_OK(sink_parquet(std::move(*lf), path, io::ParquetWriteOptions{}));
    std::remove((path + ".csv").c_str());
  }
  TempDir dir_;
};

// Built on the first call and held through a pointer that is not deleted, so the paths stay usable
// by each later test whatever the order of static destruction.
const Fixture& fixture() {
  static const Fixture* f = new Fixture();
  return *f;
}

LazyFrame csv_scan() {
  Result<LazyFrame> lf = CsvScanBuilder(fixture().csv()).finish();
  EXPECT_TRUE(lf.has_value());
  return std::move(*lf);
}

// The default for paths is evaluated on each call that omits it, so a test passing its own files
// does not build the fixture.
LazyFrame parquet_scan(plan::ParquetScanArgs args = {},
                       std::vector<std::string> paths = fixture().parquet()) {
  return scan_parquet(plan::ScanInputs::paths(std::move(paths)), std::move(args));
}

struct Case {
  const char* label;
  // A function and not a plan, because collecting consumes the plan: the check below calls it
  // three times and gets a fresh LazyFrame each time.
  std::function<LazyFrame()> query;
  // The verbose pipeline list of the streaming run.
  const char* pipeline;
};

// Adds the streaming flag to those the plan already has. The flags are read before the move, since
// lf must not be read after it.
LazyFrame streaming(LazyFrame lf) {
  const OptFlags flags = lf.flags().with(OptFlags::kStreaming);
  return std::move(lf).with_flags(flags);
}

// Runs the query in memory as the reference, then streaming with verbose output, then streaming
// with small chunks. A failed ASSERT returns from this function only, so the loops over the cases
// still go on to the next one, and the trace label names the case at fault.
void expect_streaming_equals_memory(const Case& c) {
  SCOPED_TRACE(c.label);
  Result<DataFrame> memory = c.query().collect();
  ASSERT_TRUE(memory.has_value()) << memory.error().display();
  std::string err;
  // Declared outside the block so that it outlives the verbose setting and the capture; the empty
  // frame is only a placeholder.
  Result<DataFrame> streamed = DataFrame();
  {
    ScopedEnv verbose("VEXIL_VERBOSE", "1");
    testing::internal::CaptureStderr();
    streamed = streaming(c.query()).collect();
    // The capture has to end before any ASSERT can return: googletest allows one stderr capture at
    // a time, and one left open would abort the next case.
    err = testing::internal::GetCapturedStderr();
  }
  ASSERT_TRUE(streamed.has_value()) << streamed.error().display();
  // Equal rows alone would also come from a run that fell back to the in-memory engine, so the
  // text must show the pipeline. The header just before it and the newline just after it make the
  // match cover the entire list, so an extra stage at either end fails.
  EXPECT_NE(err.find(std::string("RUN STREAMING PIPELINE\n") + c.pipeline + "\n"),
            std::string::npos)
      << err;
  // Cases that return no rows still have their column names and types compared here.
  EXPECT_EQ(*streamed->schema(), *memory->schema());
  EXPECT_EQ(rows_in_order(*streamed), rows_in_order(*memory));
  // Many chunks of a few rows: order across chunks, forks and files.
  ScopedEnv small("VEXIL_STREAMING_CHUNK_SIZE", "7");
  // The reference stays the in-memory result from above; only the chunking changes, so a
  // difference here points at how chunks are split or put back in order.
  Result<DataFrame> small_chunks = streaming(c.query()).collect();
  ASSERT_TRUE(small_chunks.has_value()) << small_chunks.error().display();
  EXPECT_EQ(rows_in_order(*small_chunks), rows_in_order(*memory));
}

TEST(StreamingMemoryTest, RowWisePlansEqualTheInMemoryRun) {
  // In the CSV file the largest a is 2998, as row 2999 has a null, so a > 1000000 keeps nothing. c
  // < 900 can hold only up to row 949, where c is 899.
  const Case cases[] = {
      {"filter true for none", [] { return csv_scan().filter(gt(plan::col("a"), 1000000)); },
       "[csv -> filter -> ordered_sink]"},
      {"filter over null values", [] { return csv_scan().filter(lt(plan::col("c"), 900)); },
       "[csv -> filter -> ordered_sink]"},
      {"select with a literal broadcast",
       [] {
         return csv_scan().select(
             {plan::col("b"), plan::alias(lit_i64(7), NameStr("seven")), plan::col("a")});
       },
       "[csv -> fast_projection -> projection -> ordered_sink]"},
      {"select of a zero-length result",
       [] {
         // The filter leaves no rows, so the literal meets a column of length 0 and has to shrink
         // to it instead of adding a row.
         return csv_scan().filter(gt(plan::col("a"), 1000000)).select({plan::col("c"), lit_i64(1)});
       },
       "[csv -> filter -> fast_projection -> projection -> ordered_sink]"},
      {"parquet with a predicate", [] { return parquet_scan().filter(gt(plan::col("a"), 1500)); },
       "[parquet -> ordered_sink]"},
      {"parquet row index across files",
       [] {
         plan::ParquetScanArgs args;
         // The index starts at 100 and must carry on over file ends: with 700 and 800 rows in the
         // first two files, the second starts at 800 and the third at 1600.
         args.row_index = plan::RowIndex{NameStr("idx"), 100};
         return parquet_scan(std::move(args));
       },
       "[parquet -> ordered_sink]"},
      {"parquet slice across files",
       [] {
         plan::ParquetScanArgs args;
         // 1000 rows are the 700 of the first file and 300 of the second, so the limit falls
         // inside a file and the third adds nothing.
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
         // a > 300 cuts into the mon partition and spares the non-null rows of tue, so both
         // partitions reach the result. The expected pipeline has no filter stage: the source
         // applies the predicate itself.
         return scan_parquet(plan::ScanInputs::paths({fixture().hive_glob()}), std::move(args))
             .filter(gt(plan::col("a"), 300));
       },
       "[parquet -> ordered_sink]"},
  };
  for (const Case& c : cases) expect_streaming_equals_memory(c);
}

// Collects the CSV first and plans over the resulting frame, so the pipeline starts from a df
// source instead of a file.
LazyFrame frame_scan() {
  Result<DataFrame> df = csv_scan().collect();
  EXPECT_TRUE(df.has_value());
  return LazyFrame::from_frame(std::move(*df));
}

// Key k (0..29) with a list of 10 values per row, an empty list for k 7 and a null list for k 11.
LazyFrame lists() {
  std::vector<std::optional<int64_t>> k;
  // The sizes cover 30 lists of up to 10 values each; 280 values are really pushed, as keys 7 and
  // 11 add none.
  PrimitiveListBuilder<Int64Type> v(NameStr("v"), 30, 300, DataType::int64());
  for (int64_t key = 0; key < 30; ++key) {
    k.push_back(key);
    // k has already been pushed, so the null list keeps both columns at 30 entries.
    if (key == 11) {
      v.push_null_list();
      continue;
    }
    std::vector<std::optional<int64_t>> values;
    // For key 7 the loop does not run and an empty series is pushed, which is a valid list of
    // length 0 and not a null one. Nulls also sit inside the lists at j 3 and 7: key 2 gives 20,
    // 21, 22, null, 24, 25, 26, null, 28, 29.
    for (int64_t j = 0; key != 7 && j < 10; ++j)
      values.push_back(j % 4 == 3 ? std::nullopt : std::optional(10 * key + j));
    EXPECT_OK(v.push_series(wrap_column_as_series(Int64Column::from_options("v", values))));
  }
  std::vector<Column> cols;
  cols.emplace_back(wrap_column_as_series(Int64Column::from_options("k", k)));
  cols.emplace_back(wrap_column_as_series(v.finish_list()));
  // The height is passed by hand, so it must match the 30 entries pushed to each column above.
  return LazyFrame::from_frame(frame_new_unchecked(30, std::move(cols)));
}

TEST(StreamingMemoryTest, StagesUnionsFramesAndPlanFunctions) {
  // The slices run over 3000 rows: one lies inside, one starts beyond the end and one has length
  // 0. In the slice followed by a filter the order matters, since filtering first would make the
  // slice count matching rows instead of file rows.
  const Case cases[] = {
      {"with_columns replacing and adding",
       [] {
         return csv_scan().with_columns(
             {plan::alias(plan::binary_expr(plan::col("a"), plan::Operator::Plus, lit_i64(1)),
                          NameStr("a")),
              plan::alias(lit_i64(3), NameStr("n"))});
       },
       "[csv -> hstack -> ordered_sink]"},
      {"slice inside", [] { return csv_scan().slice(100, 50); },
       "[csv -> slice_sink -> ordered_sink]"},
      {"slice past the end", [] { return csv_scan().slice(5000, 50); },
       "[csv -> slice_sink -> ordered_sink]"},
      {"slice of length 0", [] { return csv_scan().slice(10, 0); },
       "[csv -> slice_sink -> ordered_sink]"},
      {"slice then filter",
       [] { return csv_scan().slice(10, 900).filter(gt(plan::col("c"), 100)); },
       "[csv -> slice_sink -> filter -> ordered_sink]"},
      {"a union of scans filtered alike",
       [] {
         // With the same predicate on both inputs, the expected pipeline holds one filter after
         // the union.
         return LazyFrame::concat({csv_scan().filter(gt(plan::col("a"), 2500)),
                                   csv_scan().filter(gt(plan::col("a"), 2500))});
       },
       "[union -> filter -> ordered_sink]"},
      {"a union of scans filtered differently",
       [] {
         // Different predicates cannot be merged above the union, so each stays with its own input
         // and no filter stage is listed.
         return LazyFrame::concat({csv_scan().filter(gt(plan::col("a"), 2500)),
                                   csv_scan().filter(lt(plan::col("a"), 100))});
       },
       "[union -> ordered_sink]"},
      {"a union of CSV and Parquet scans filtered differently",
       [] {
         return LazyFrame::concat({csv_scan().filter(gt(plan::col("a"), 2500)),
                                   parquet_scan().filter(lt(plan::col("c"), 100))});
       },
       "[union -> ordered_sink]"},
      {"a union of projected inputs",
       [] {
         // A lambda, because each select takes its own expression vector.
         auto doubled = [] {
           return std::vector<plan::Expr>{
               plan::alias(plan::binary_expr(plan::col("a"), plan::Operator::Multiply, lit_i64(2)),
                           NameStr("a2"))};
         };
         // The Parquet pipeline is listed first although it is the second input. The rows must
         // still come out CSV first, as in the in-memory run.
         return LazyFrame::concat({csv_scan().select(doubled()), parquet_scan().select(doubled())});
       },
       "[parquet -> projection -> union -> ordered_sink, csv -> projection -> union -> "
       "ordered_sink]"},
      {"a frame scan with a projection",
       [] {
         // The columns are picked in reverse order, and the expected pipeline has no projection
         // stage: the frame source does it.
         return frame_scan().select({plan::col("c"), plan::col("a")});
       },
       "[df -> ordered_sink]"},
      {"rename",
       [] {
         // Swaps two names, so both renames have to apply at once; one after the other would pass
         // through a frame with two columns called b.
         return csv_scan().rename({NameStr("a"), NameStr("b")}, {NameStr("b"), NameStr("a")});
       },
       "[csv -> function -> ordered_sink]"},
      {"explode: lists growing 10 times, empty and null lists",
       [] { return lists().explode({NameStr("v")}); }, "[df -> function -> ordered_sink]"},
      {"fast count",
       [] {
         auto count = std::make_shared<const plan::PlanFunction>(plan::pf::FastCount{
             plan::ScanInputs::paths({fixture().csv()}),
             plan::ScanKind{plan::ScanKind::Csv{io::CsvReadOptions{}, {}}}, std::nullopt});
         // The input frame is empty and only gives the function something to run on; what is
         // counted comes from the paths held in the function.
         return LazyFrame::from_frame(DataFrame())
             .map_plan_function(std::make_shared<const plan::QueryFunction>(plan::qf::Plan{count}));
       },
       "[df -> function -> ordered_sink]"},
  };
  for (const Case& c : cases) expect_streaming_equals_memory(c);
}

// Three Parquet files of 8 rows each (a = 0..23 over the files).
struct EightRowFiles {
  EightRowFiles() {
    // File i holds a from 8 * i to 8 * i + 7 without nulls, so a slice over the files can be
    // checked against a plain run of integers.
    for (size_t i = 0; i < 3; ++i) {
      const std::string path = dir.file("f" + std::to_string(i) + ".parquet");
      std::string text = "a,b\n";
      for (size_t r = 8 * i; r < 8 * i + 8; ++r)
        text += std::to_string(r) + ",x" + std::to_string(r) + "\n";
      write_text(path + ".csv", text);
      Result<LazyFrame> lf = CsvScanBuilder(path + ".csv").finish();
      EXPECT_TRUE(lf.has_value());
      EXPECT_OK(sink_parquet(std::move(*lf), path, io::ParquetWriteOptions{}));
      std::remove((path + ".csv").c_str());
      paths.push_back(path);
    }
  }
  TempDir dir;
  std::vector<std::string> paths;
};

// The cast comes first because the downcast needs an int64 series; it also lets the row index and
// the data columns be compared with the same kind of vector.
std::vector<std::optional<int64_t>> int_values(const DataFrame& f, std::string_view name) {
  const Column* c = frame_column(f, name).value();
  const Series s = series_cast_strict(c->materialized_series(), DataType::int64()).value();
  return downcast_series<Int64Type>(s).to_options();
}

// The end is excluded: iota(100, 124) has 24 values, one per row of the three files.
std::vector<std::optional<int64_t>> iota(int64_t from, int64_t to) {
  std::vector<std::optional<int64_t>> out;
  for (int64_t i = from; i < to; ++i) out.push_back(i);
  return out;
}

TEST(StreamingParquetSourceTest, SliceOverFilesRowIndexAndFilesAtTheirTurn) {
  EightRowFiles files;
  // Each call builds a new plan over the same paths, since collecting uses one up.
  auto scan = [&](std::optional<plan::RowIndex> row_index = std::nullopt,
                  std::optional<uint64_t> n_rows = {}) {
    plan::ParquetScanArgs args;
    args.row_index = std::move(row_index);
    args.n_rows = n_rows;
    return parquet_scan(std::move(args), files.paths);
  };
  // A row index from 100 runs on across files: the second file's starts at 108.
  ASSERT_OK_AND_ASSIGN(DataFrame indexed,
                       streaming(scan(plan::RowIndex{NameStr("idx"), 100})).collect());
  EXPECT_EQ(int_values(indexed, "idx"), iota(100, 124));
  EXPECT_EQ(int_values(indexed, "a"), iota(0, 24));
  // Prefetching 0 files still reads them all, one at a time.
  {
    ScopedEnv none("VEXIL_PREFETCH_SIZE", "0");
    ASSERT_OK_AND_ASSIGN(DataFrame all, streaming(scan()).collect());
    EXPECT_EQ(int_values(all, "a"), iota(0, 24));
  }
  // The slice (0, 10) ends in the second file: the third is never opened, so its removal after
  // planning goes unnoticed; without the slice it is the IO error naming it.
  ASSERT_OK_AND_ASSIGN(DataFrame first_ten, streaming(scan({}, 10)).collect());
  EXPECT_EQ(int_values(first_ten, "a"), iota(0, 10));
  // Both plans are made while the third file still exists and collected after its removal, so what
  // differs between them is whether the run needs that file.
  LazyFrame limited = streaming(scan({}, 10));
  LazyFrame whole = streaming(scan());
  std::remove(files.paths[2].c_str());
  ASSERT_OK_AND_ASSIGN(DataFrame still_ten, std::move(limited).collect());
  EXPECT_EQ(int_values(still_ten, "a"), iota(0, 10));
  EXPECT_ENGINE_ERROR(IO, "f2.parquet", std::move(whole).collect());
}

TEST(StreamingParquetSourceTest, AsyncModeAndMissingColumnsFailBeforeAnyRead) {
  EightRowFiles files;
  {
    // The setting ends with this block, so the sources made further down are not affected by it.
    ScopedEnv async("VEXIL_FORCE_ASYNC", "1");
    EXPECT_ENGINE_ERROR(ComputeError, "activate 'async' feature",
                        streaming(parquet_scan({}, files.paths)).collect());
  }
  // A selected column the first file lacks.
  io::ParquetFileReader reader(std::make_shared<const File>(open_file(files.paths[0]).value()));
  ASSERT_OK_AND_ASSIGN(auto arrow_schema, reader.file_schema());
  plan::FileInfo info;
  // Only the first file's schema is read, and the same info serves each source made below.
  info.reader_schema = std::shared_ptr<const ArrowSchema>(arrow_schema);
  plan::FileScanOptions options;
  options.with_columns = std::make_shared<const std::vector<NameStr>>(
      std::vector<NameStr>{NameStr("a"), NameStr("zz")});
  // The error has to come from make itself, before any batch is asked for, and name the column
  // that is absent, not the valid a beside it.
  EXPECT_ENGINE_ERROR(
      ColumnNotFound, "zz not found",
      pipe::ParquetPipeSource::make(plan::ScanInputs::paths(files.paths), {}, nullptr, options,
                                    info, nullptr, false, nullptr));
  EXPECT_ENGINE_ERROR(ComputeError, "not yet implemented: Streaming scanning of in-memory buffers",
                      pipe::ParquetPipeSource::make(plan::ScanInputs::buffers({}), {}, nullptr, {},
                                                    info, nullptr, false, nullptr));

  // The slice (5, 10) over three files of 8 rows: (5, 3) of the first, (0, 7) of the second; the
  // third is never opened (it is gone), and the row index counts file rows from 108 in the second.
  plan::FileScanOptions sliced;
  sliced.slice = std::pair<int64_t, uint64_t>{5, 10};
  sliced.row_index = plan::RowIndex{NameStr("idx"), 100};
  // Removed before the source is made, so neither make nor the polling may touch the third file.
  std::remove(files.paths[2].c_str());
  ASSERT_OK_AND_ASSIGN(
      pipe::PipeSourcePtr source,
      pipe::ParquetPipeSource::make(plan::ScanInputs::paths(files.paths), {}, nullptr, sliced, info,
                                    nullptr, false, nullptr));
  EXPECT_EQ(source->kind_name(), "parquet");
  expr::RunState state;
  pipe::PipeContext context{state, false};
  std::vector<DataFrame> frames;
  uint32_t last = 0;
  bool first = true;
  // One poll can return several chunks, so the loop goes on until the source reports that it is
  // exhausted. An error from a poll ends the test.
  while (true) {
    ASSERT_OK_AND_ASSIGN(pipe::SourcePoll poll, source->next_batches(context));
    if (poll.is_exhausted()) break;
    for (pipe::ChunkBatch& c : poll.chunks()) {
      if (!first) {
        // Chunk numbers must rise strictly, across polls as well as within one. The first chunk
        // has nothing to be compared with, and without the flag a first number of 0 would fail
        // against the initial last of 0.
        EXPECT_GT(c.chunk_no, last);
      }
      first = false;
      last = c.chunk_no;
      frames.push_back(std::move(c.frame));
    }
  }
  // Frames are joined in the order they arrived, without sorting, so the value checks also prove
  // the order of the rows.
  ASSERT_OK_AND_ASSIGN(DataFrame rows, accumulate_frames_vertical(std::move(frames)));
  EXPECT_EQ(int_values(rows, "a"), iota(5, 15));
  // The row with a = 5 has index 105, not 100: the rows skipped by the slice still count. The
  // second file's first row, a = 8, gets 108.
  EXPECT_EQ(int_values(rows, "idx"), iota(105, 115));
}

}  // namespace
}  // namespace vexil::lazy
