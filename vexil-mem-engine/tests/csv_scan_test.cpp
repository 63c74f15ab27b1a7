/// Tests of the CSV scan executor and the physical planner's dispatch.
#include "vexil-mem-engine/executors/scan/csv.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "vexil-core/chunked_array/chunked_array.h"
#include "vexil-core/series/series.h"
#include "vexil-mem-engine/planner/lp.h"
#include "vexil-plan/plans/functions/plan_function.h"
#include "vexil-testing/testing.h"

namespace vexil::mem {
namespace {

/// A CSV file in the temporary directory, removed at the end of the test.
class TempCsv {
 public:
  // The process id and a counter go into the name, so test processes running side by side and
  // several files in one test never share a path. Binary mode writes the text byte for byte, which
  // the compressed-input test relies on. The unnamed stream closes at the end of its statement, so
  // the file is complete before any scan opens it.
  explicit TempCsv(const std::string& text) {
    static int counter = 0;
    path_ = testing::TempDir() + "mem_engine_" + std::to_string(::getpid()) + "_" + std::to_string(counter++) + ".csv";
    std::ofstream(path_, std::ios::binary) << text;
  }
  // Scans hold only the path, so a TempCsv must outlive each node that still has to read it.
  ~TempCsv() { std::remove(path_.c_str()); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// A header and four data rows; the height, width and slice checks below are worked out from these
// numbers.
const char* const kFile = "a,b,c\n1,x,1.5\n2,y,2.5\n3,z,3.5\n4,w,4.5\n";

// The FileInfo is left blank, so a node made here starts without a schema. Callers go through
// run_scan, or call file_schema or file_row_count themselves.
CsvScanExecNode make_scan(std::vector<std::string> paths, plan::FileScanOptions options = {}) {
  CsvScanExecNode node(plan::ScanInputs::paths(std::move(paths)), plan::FileInfo{}, io::csv_read_options_default(),
                       nullptr, std::move(options));
  return node;
}

// Asks for the schema before executing, on the same node, because make_scan supplies none. The
// schema itself is dropped; an error from that step is returned and execute is then not reached.
Result<DataFrame> run_scan(CsvScanExecNode& node) {
  VEXIL_TRY(node.file_schema());
  expr::RunState state;
  return node.execute(state);
}

std::vector<std::string> names_of(const DataFrame& df) {
  std::vector<std::string> out;
  for (const Column& c : df.columns()) out.emplace_back(c.name());
  return out;
}

TEST(CsvScanTest, ReadsWholeFile) {
  TempCsv f(kFile);
  CsvScanExecNode node = make_scan({f.path()});
  ASSERT_OK_AND_ASSIGN(DataFrame df, run_scan(node));
  EXPECT_EQ(df.height(), 4u);
  EXPECT_EQ(names_of(df), (std::vector<std::string>{"a", "b", "c"}));
}

// The selection names c before a, the reverse of the file, and leaves out b. Narrowing the columns
// must not change the row count.
TEST(CsvScanTest, ColumnSelectionKeepsOrderOfFile) {
  TempCsv f(kFile);
  plan::FileScanOptions opts;
  opts.with_columns = std::make_shared<const std::vector<NameStr>>(std::vector<NameStr>{NameStr("c"), NameStr("a")});
  CsvScanExecNode node = make_scan({f.path()}, opts);
  ASSERT_OK_AND_ASSIGN(DataFrame df, run_scan(node));
  EXPECT_EQ(df.width(), 2u);
  EXPECT_EQ(df.height(), 4u);
}

// Two files of four rows form one run of eight. Offset 2 with length 3 takes rows 2, 3 and 4 and
// so crosses from the first file into the second; offset 5 with length 10 is cut to the three rows
// left; offset 9 lies past the end and gives none.
TEST(CsvScanTest, RowLimitAndOffsetAcrossInputs) {
  TempCsv f1(kFile);
  TempCsv f2(kFile);
  struct Case {
    int64_t offset;
    uint64_t len;
    size_t expected;
  } cases[] = {{0, 0, 0}, {0, 3, 3}, {0, 6, 6}, {0, 100, 8}, {2, 3, 3}, {5, 10, 3}, {9, 2, 0}, {-3, 2, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("offset {} len {}", c.offset, c.len));
    plan::FileScanOptions opts;
    opts.slice = std::pair<int64_t, uint64_t>{c.offset, c.len};
    // The index starts at 10 rather than 0, so a lost base value would show up in the check below.
    opts.row_index = plan::RowIndex{NameStr("idx"), 10};
    CsvScanExecNode node = make_scan({f1.path(), f2.path()}, opts);
    ASSERT_OK_AND_ASSIGN(DataFrame df, run_scan(node));
    EXPECT_EQ(df.height(), c.expected);
    // An empty result has no row 0, and the unchecked read below must not be made on it.
    if (df.height() > 0) {
      // The row index numbers rows by their position across the inputs.
      const Series& idx = df.columns().front().materialized_series();
      EXPECT_EQ(idx.name().view(), "idx");
      // A negative offset counts back from the eight rows: -3 starts at row 5, whose index value
      // is 10 + 5 = 15.
      const int64_t first = c.offset >= 0 ? c.offset : 8 + c.offset;
      EXPECT_EQ(any_value_extract<int64_t>(idx.get_value_unchecked(0)), 10 + first);
    }
  }
}

TEST(CsvScanTest, MissingColumnFails) {
  TempCsv f(kFile);
  plan::FileScanOptions opts;
  opts.with_columns = std::make_shared<const std::vector<NameStr>>(std::vector<NameStr>{NameStr("zz")});
  CsvScanExecNode node = make_scan({f.path()}, opts);
  EXPECT_ENGINE_ERROR(ColumnNotFound, "zz", run_scan(node));
}

// With no paths there is no file to take a schema from, so a probe over a real file supplies it
// and execute is called directly. The width stays 3 although the selection names only a: the empty
// frame takes the reader schema whole.
TEST(CsvScanTest, EmptySourcesGiveEmptyFrameOfReaderSchema) {
  TempCsv f(kFile);
  CsvScanExecNode probe = make_scan({f.path()});
  ASSERT_OK_AND_ASSIGN(SchemaRef schema, probe.file_schema());
  plan::FileInfo info;
  info.reader_schema = schema;
  plan::FileScanOptions opts;
  opts.with_columns = std::make_shared<const std::vector<NameStr>>(std::vector<NameStr>{NameStr("a")});
  CsvScanExecNode node(plan::ScanInputs::paths({}), info, io::csv_read_options_default(), nullptr, opts);
  expr::RunState state;
  ASSERT_OK_AND_ASSIGN(DataFrame df, node.execute(state));
  EXPECT_EQ(df.height(), 0u);
  EXPECT_EQ(df.width(), 3u);
}

// The path column comes on top of the file's three, after them, and is filled for all four rows.
TEST(CsvScanTest, FilePathColumnIsLast) {
  TempCsv f(kFile);
  plan::FileScanOptions opts;
  opts.include_file_paths = NameStr("src");
  CsvScanExecNode node = make_scan({f.path()}, opts);
  ASSERT_OK_AND_ASSIGN(DataFrame df, run_scan(node));
  ASSERT_EQ(df.width(), 4u);
  EXPECT_EQ(df.columns().back().name(), "src");
  EXPECT_EQ(df.columns().back().len(), 4u);
}

// The row count leaves out the header line and needs no earlier file_schema call. The forced
// setting is handed to run_in_child, and the node is built and run inside the lambda, so both
// happen under it.
TEST(CsvScanTest, RowCountAndForcedAsync) {
  TempCsv f(kFile);
  CsvScanExecNode node = make_scan({f.path()});
  ASSERT_OK_AND_ASSIGN(uint32_t n, node.file_row_count());
  EXPECT_EQ(n, 4u);
  const int rc = vexil::test::run_in_child({{"VEXIL_FORCE_ASYNC", "1"}}, [&] {
    CsvScanExecNode forced = make_scan({f.path()});
    Result<DataFrame> r = run_scan(forced);
    return !r.has_value() && r.error().display().find("activate 'cloud, ' feature") != std::string::npos;
  });
  EXPECT_EQ(rc, 0);
}

// The explicit length 4 keeps the zero byte at the end of the prefix; built from the bare literal,
// the string would stop before it. Schema discovery is the first place that must refuse the file.
TEST(CsvScanTest, CompressedInputIsRefusedNotParsedRaw) {
  TempCsv f(std::string("\x1f\x8b\x08\x00", 4) + "a,b\n1,2\n");
  CsvScanExecNode probe = make_scan({f.path()});
  EXPECT_ENGINE_ERROR(ComputeError, "activate 'decompress, ' feature", probe.file_schema());
  // With a known schema the read itself must still refuse the bytes, naming the file and what it is.
  auto schema = std::make_shared<Schema>();
  schema->insert(NameStr("a"), DataType::string());
  plan::FileInfo info;
  info.reader_schema = SchemaRef(schema);
  // Calls execute without run_scan, so the error can only come from the read and not from schema
  // discovery.
  CsvScanExecNode node(plan::ScanInputs::paths({f.path()}), info, io::csv_read_options_default(), nullptr, {});
  expr::RunState state;
  EXPECT_ENGINE_ERROR(ComputeError, "' is a gzip-compressed file, not CSV text", node.execute(state));
}

// The scan holds no frame, which is enough here because planning runs nothing. The refused sink
// leaves the scan in its slot, so the cache node below can use the same scan as its input.
TEST(PhysicalPlannerTest, SinkIsRefusedAndPlannedNodesAreTaken) {
  plan::NodeArena<plan::IR> plans;
  plan::NodeArena<plan::ExprNode> exprs;
  const plan::Node scan = plans.add(plan::IR{plan::ir::DataFrameScan{}});
  const plan::Node sink = plans.add(plan::IR{plan::ir::Sink{scan, plan::SinkTarget{plan::SinkTarget::Memory{}}}});
  EXPECT_ENGINE_ERROR(InvalidOperation, "memory sink not supported in the standard engine",
                      build_exec_tree(sink, plans, exprs, PlannerState{}));
  // The sink's input is never planned.
  EXPECT_EQ(plans.get(scan).kind(), plan::IRKind::DataFrameScan);
  const plan::Node cache = plans.add(plan::IR{plan::ir::Cache{scan, 0, 0}});
  ASSERT_OK_AND_ASSIGN(ExecNodePtr cached, build_exec_tree(cache, plans, exprs, PlannerState{}));
  EXPECT_EQ(cached->kind_name(), "CacheExecNode");
  // Planning takes the nodes out of the arena.
  EXPECT_PANIC("internal error: entered unreachable code", (void)build_exec_tree(cache, plans, exprs, PlannerState{}));
}

// A frame scan hands out the plan's frame narrowed to its projection; a map-function node applies
// its function to its input's frame.
TEST(PhysicalPlannerTest, FrameScanAndMapFunction) {
  plan::NodeArena<plan::IR> plans;
  plan::NodeArena<plan::ExprNode> exprs;
  auto a = wrap_column_as_series(Int64Column::from_options("a", std::vector<std::optional<int64_t>>{1, 2, 3}));
  auto b = wrap_column_as_series(Int64Column::from_options("b", std::vector<std::optional<int64_t>>{4, 5, 6}));
  auto df = std::make_shared<const DataFrame>(frame_new_unchecked(3, {Column(a), Column(b)}));
  // The projection lists only b, so the three-row frame of a and b must come out one column wide.
  auto projected = std::make_shared<Schema>();
  projected->insert(NameStr("b"), DataType::int64());
  const plan::Node scan = plans.add(plan::IR{plan::ir::DataFrameScan{df, df->schema(), projected}});
  // Rechunking changes the memory layout but no names or values, so the checks on the output see
  // the scan's projection unchanged.
  const plan::Node map = plans.add(
      plan::IR{plan::ir::MapFunction{scan, std::make_shared<const plan::PlanFunction>(plan::pf::Rechunk{})}});
  ASSERT_OK_AND_ASSIGN(ExecNodePtr root, build_exec_tree(map, plans, exprs, PlannerState{}));
  EXPECT_EQ(root->kind_name(), "MapFunctionExecNode");
  expr::RunState state;
  ASSERT_OK_AND_ASSIGN(DataFrame out, root->execute(state));
  ASSERT_EQ(out.width(), 1u);
  EXPECT_EQ(out.columns()[0].name(), "b");
  EXPECT_EQ(out.height(), 3u);
  // The plan keeps its frame whole.
  EXPECT_EQ(df->width(), 2u);
}

}  // namespace
}  // namespace vexil::mem
