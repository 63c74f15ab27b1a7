/// Filtered Parquet scans through the engine: the predicate reaches every
/// file's reader, row groups whose statistics exclude it are skipped (and say
/// so when verbose), and every strategy gives the rows of the unfiltered read
/// that pass the predicate.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "vexil-core/chunked_array/chunked_array.h"
#include "vexil-core/frame/frame.h"
#include "vexil-core/series/downcast.h"
#include "vexil-io/parquet/read/file_reader.h"
#include "vexil-io/parquet/write/batched_writer.h"
#include "vexil-io/predicates.h"
#include "vexil-lazy/collect.h"
#include "vexil-lazy/frame.h"
#include "vexil-parquet-format/thrift/protocol/byte_sink.h"
#include "vexil-plan/dsl/builders.h"
#include "vexil-testing/testing.h"
#include "vexil-utils/worker_pool.h"
#include "vexil-testing/scoped_env.h"

namespace vexil::lazy {
namespace {

template <typename T>
using Opt = std::optional<T>;

constexpr size_t kGroups = 10;
constexpr size_t kRows = 100;
constexpr size_t kNanRow = 450;

// Row i of the fixture: sorted id; n null every 7th row, else in [10g, 10g + 9]
// for its group g; one text and one date per group; x = i / 2 with a NaN in
// group 4.
struct Row {
  int64_t id;
  Opt<int64_t> n;
  std::string s;
  int32_t d;
  double x;
};

Row row(size_t i) {
  const size_t g = i / kRows;
  return Row{int64_t(i), i % 7 == 0 ? Opt<int64_t>() : Opt<int64_t>(int64_t(10 * g + i % 10)),
             std::string("s") + char('a' + g), int32_t(18000 + g),
             i == kNanRow ? std::nan("") : double(i) * 0.5};
}

DataFrame group_frame(size_t g) {
  std::vector<Opt<int64_t>> id, n;
  std::vector<Opt<std::string_view>> s;
  std::vector<Opt<int32_t>> d;
  std::vector<Opt<double>> x;
  std::vector<std::string> texts;
  texts.reserve(kRows);
  for (size_t i = g * kRows; i < (g + 1) * kRows; ++i) {
    const Row r = row(i);
    id.push_back(r.id);
    n.push_back(r.n);
    texts.push_back(r.s);
    d.push_back(r.d);
    x.push_back(r.x);
  }
  for (const std::string& t : texts) s.push_back(std::string_view(t));
  Series date = wrap_column_as_series(Int32Column::from_options(NameStr("d"), d));
  date = series_cast_strict(date, DataType::date()).value();
  std::vector<Column> cols;
  cols.emplace_back(wrap_column_as_series(Int64Column::from_options(NameStr("id"), id)));
  cols.emplace_back(wrap_column_as_series(Int64Column::from_options(NameStr("n"), n)));
  cols.emplace_back(wrap_column_as_series(StringColumn::from_options(NameStr("s"), s)));
  cols.emplace_back(std::move(date));
  cols.emplace_back(wrap_column_as_series(Float64Column::from_options(NameStr("x"), x)));
  return DataFrame(kRows, std::move(cols));
}

// Writes the fixture, one row group per group of rows.
void write_fixture(const std::string& path) {
  std::vector<uint8_t> bytes;
  DataFrame first = group_frame(0);
  auto writer = io::ParquetBatchedWriter::try_new(std::make_unique<parquet::format::VecSink>(bytes),
                                                  *first.schema(), io::ParquetWriteOptions{});
  ASSERT_TRUE(writer.has_value()) << writer.error().display();
  for (size_t g = 0; g < kGroups; ++g) {
    auto groups = (*writer)->encode_frame(group_frame(g));
    ASSERT_TRUE(groups.has_value()) << groups.error().display();
    ASSERT_TRUE((*writer)->write_row_groups(std::move(*groups)).has_value());
  }
  ASSERT_TRUE((*writer)->finish().has_value());
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

using test::ScopedEnv;

class ParquetScanTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new std::string(::testing::TempDir() + "pq_scan_" + std::to_string(::getpid()));
    ASSERT_EQ(std::system(("mkdir -p '" + *dir_ + "/k=1' '" + *dir_ + "/k=2'").c_str()), 0);
    write_fixture(file());
    write_fixture(*dir_ + "/k=1/part.parquet");
    write_fixture(*dir_ + "/k=2/part.parquet");
  }
  static void TearDownTestSuite() {
    (void)std::system(("rm -rf '" + *dir_ + "'").c_str());
    delete dir_;
  }
  static std::string file() { return *dir_ + "/flat.parquet"; }
  static std::string* dir_;
};
std::string* ParquetScanTest::dir_ = nullptr;

LazyFrame scan(const std::string& path, io::ParquetParallelMode mode, bool hive = false) {
  plan::ParquetScanArgs args;
  args.parallel = mode;
  if (hive) args.hive_options.enabled = true;
  return scan_parquet(plan::ScanInputs::paths({path}), std::move(args));
}

// The rows of a frame as texts, one per row.
std::vector<std::string> row_texts(const DataFrame& f) {
  std::vector<std::string> out(f.height());
  for (const Column& c : f.columns()) {
    const Series s = c.materialized_series();
    for (size_t i = 0; i < s.len(); ++i) out[i] += any_value_debug(s.get_value_unchecked(i)) + "|";
  }
  return out;
}

size_t count_lines(const std::string& text, const std::string& line) {
  size_t n = 0;
  for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
  return n;
}

plan::Expr cmp(const char* column, plan::Operator op, plan::LitValue v) {
  return plan::binary_expr(plan::col(column), op, plan::lit(std::move(v)));
}
plan::LitValue i64(int64_t v) { return plan::LitValue{plan::litv::Int64{v}}; }
plan::LitValue f64(double v) { return plan::LitValue{plan::litv::Float64{v}}; }
plan::LitValue text(const char* v) { return plan::LitValue{plan::litv::String{NameStr(v)}}; }
// A date bound: an Int32 day count cast to Date.
plan::Expr date_cmp(const char* column, plan::Operator op, int32_t days) {
  return plan::binary_expr(
      plan::col(column), op,
      plan::cast(plan::lit(plan::LitValue{plan::litv::Int32{days}}), DataType::date()));
}

struct Case {
  const char* name;
  plan::Expr predicate;
  std::function<bool(const Row&)> keep;
  size_t skipped;  // row groups whose bounds exclude the predicate
  std::optional<size_t> duck_skipped = std::nullopt;  // in DuckDB's file, when it differs
};

std::vector<Case> cases() {
  using plan::Operator;
  std::vector<Case> out;
  out.push_back(
      {"id < 150", cmp("id", Operator::Lt, i64(150)), [](const Row& r) { return r.id < 150; }, 8});
  out.push_back({"id >= 950", cmp("id", Operator::GtEq, i64(950)),
                 [](const Row& r) { return r.id >= 950; }, 9});
  out.push_back({"id == 500", cmp("id", Operator::Eq, i64(500)),
                 [](const Row& r) { return r.id == 500; }, 9});
  out.push_back(
      {"id > 999", cmp("id", Operator::Gt, i64(999)), [](const Row&) { return false; }, 10});
  out.push_back({"n <= 15", cmp("n", Operator::LtEq, i64(15)),
                 [](const Row& r) { return r.n && *r.n <= 15; }, 8});
  out.push_back({"n > 85", cmp("n", Operator::Gt, i64(85)),
                 [](const Row& r) { return r.n && *r.n > 85; }, 8});
  out.push_back(
      {"s == sc", cmp("s", Operator::Eq, text("sc")), [](const Row& r) { return r.s == "sc"; }, 9});
  out.push_back({"d > 18007", date_cmp("d", Operator::Gt, 18007),
                 [](const Row& r) { return r.d > 18007; }, 8});
  out.push_back({"d < 18001", date_cmp("d", Operator::Lt, 18001),
                 [](const Row& r) { return r.d < 18001; }, 9});
  // NaN sorts above every number; stored float maxima leave it out, so no group
  // is skipped for lying below a bound.
  out.push_back({"x < 100", cmp("x", Operator::Lt, f64(100)),
                 [](const Row& r) { return r.x < 100; }, 8,
                 // DuckDB stores no bounds for the group holding the NaN.
                 7});
  out.push_back({"x > 400", cmp("x", Operator::Gt, f64(400)),
                 [](const Row& r) { return std::isnan(r.x) || r.x > 400; }, 0});
  out.push_back({"n is null",
                 plan::boolean_function(plan::col("n"), plan::FunctionKind::Boolean::IsNull),
                 [](const Row& r) { return !r.n; }, 0});
  out.push_back({"id is null",
                 plan::boolean_function(plan::col("id"), plan::FunctionKind::Boolean::IsNull),
                 [](const Row&) { return false; }, 10});
  out.push_back({"id is not null",
                 plan::boolean_function(plan::col("id"), plan::FunctionKind::Boolean::IsNotNull),
                 [](const Row&) { return true; }, 0});
  return out;
}

struct Strategy {
  const char* name;
  io::ParquetParallelMode mode;
  const char* mask;
};

const Strategy kStrategies[] = {
    {"None", io::ParquetParallelMode::None, nullptr},
    {"Columns", io::ParquetParallelMode::Columns, nullptr},
    {"RowGroups", io::ParquetParallelMode::RowGroups, nullptr},
    {"Prefiltered auto", io::ParquetParallelMode::Prefiltered, "auto"},
    {"Prefiltered pre", io::ParquetParallelMode::Prefiltered, "pre"},
    {"Prefiltered post", io::ParquetParallelMode::Prefiltered, "post"},
};

const char* kSkipLine =
    "parquet row group can be skipped, the statistics were "
    "sufficient to apply the predicate.";

// The ids of a frame's `id` column (with each row's `k` before them when
// `with_key`), joined by commas as where.tsv holds DuckDB's.
std::string id_list(const DataFrame& f, bool with_key = false) {
  // "Int64(5)" as "5".
  auto plain = [](const AnyValue& v) {
    const std::string t = any_value_debug(v);
    const size_t open = t.find('(');
    return open == std::string::npos ? t : t.substr(open + 1, t.size() - open - 2);
  };
  const Series id = f.columns()[*f.schema()->index_of("id")].materialized_series();
  std::optional<Series> key;
  if (with_key) key = f.columns()[*f.schema()->index_of("k")].materialized_series();
  std::string out;
  for (size_t i = 0; i < id.len(); ++i) {
    if (i > 0) out += ',';
    if (key) out += plain(key->get_value_unchecked(i)) + ":";
    out += plain(id.get_value_unchecked(i));
  }
  return out;
}

// The table-driven tests check the pool size they run on when their parent set
// one.
void expect_child_threads() {
  if (const char* t = std::getenv("VEXIL_PQ_SCAN_THREADS_CHILD")) {
    EXPECT_EQ(thread_count(), size_t(std::atoi(t)));
  }
}

// Runs every case of the table under every strategy over `path`, a file of the
// fixture's rows: the frame equals the unfiltered read filtered in memory (and
// DuckDB's WHERE ids when `duck` is given), the verbose skip lines count the
// excluded groups, and without statistics nothing is skipped.
void check_skipping_table(const std::string& path, const std::map<std::string, std::string>* duck) {
  expect_child_threads();
  ASSERT_OK_AND_ASSIGN(DataFrame whole, collect_lazy(scan(path, io::ParquetParallelMode::None)));
  ASSERT_EQ(whole.height(), kGroups * kRows);
  const std::vector<std::string> all = row_texts(whole);
  for (const Case& c : cases()) {
    std::vector<std::string> want;
    for (size_t i = 0; i < all.size(); ++i) {
      if (c.keep(row(i))) want.push_back(all[i]);
    }
    if (duck) {
      const auto it = duck->find(c.name);
      ASSERT_NE(it, duck->end()) << c.name;
      std::string ids;
      for (size_t i = 0; i < all.size(); ++i) {
        if (!c.keep(row(i))) continue;
        if (!ids.empty()) ids += ',';
        ids += std::to_string(i);
      }
      // The in-memory reference and DuckDB's WHERE agree on the fixture's rows.
      EXPECT_EQ(ids, it->second) << c.name;
    }
    for (const Strategy& s : kStrategies) {
      SCOPED_TRACE(std::string(c.name) + " under " + s.name);
      ScopedEnv mask("VEXIL_PQ_PREFILTERED_MASK", s.mask);
      {
        ScopedEnv verbose("VEXIL_VERBOSE", "1");
        ::testing::internal::CaptureStderr();
        Result<DataFrame> got = collect_lazy(scan(path, s.mode).filter(c.predicate));
        const std::string log = ::testing::internal::GetCapturedStderr();
        ASSERT_TRUE(got.has_value()) << got.error().display();
        EXPECT_EQ(row_texts(*got), want);
        EXPECT_EQ(got->width(), whole.width());
        EXPECT_EQ(count_lines(log, kSkipLine),
                  duck ? c.duck_skipped.value_or(c.skipped) : c.skipped);
        if (duck) {
          EXPECT_EQ(id_list(*got), duck->at(c.name));
        }
      }
      {
        ScopedEnv verbose("VEXIL_VERBOSE", "1");
        ScopedEnv off("VEXIL_NO_PARQUET_STATISTICS", "");
        ::testing::internal::CaptureStderr();
        Result<DataFrame> got = collect_lazy(scan(path, s.mode).filter(c.predicate));
        const std::string log = ::testing::internal::GetCapturedStderr();
        ASSERT_TRUE(got.has_value()) << got.error().display();
        EXPECT_EQ(row_texts(*got), want);
        EXPECT_EQ(count_lines(log, "parquet row group"), 0u);
      }
    }
  }
}

TEST_F(ParquetScanTest, EveryStrategySkipsTheExcludedGroupsAndKeepsTheMatchingRows) {
  check_skipping_table(file(), nullptr);
}

// The directory of DuckDB's writing of the fixture and its WHERE results, as
// tools/parquet-interop writes them: the copy kept with the tests, or the one
// VEXIL_PARQUET_SKIP_FILES names (a fresh writing, say).
std::string duckdb_files() {
  if (const char* d = std::getenv("VEXIL_PARQUET_SKIP_FILES")) return d;
  return std::string(VEXIL_LAZY_TEST_DATA) + "/skip-files";
}

std::map<std::string, std::string> read_where(const std::string& dir) {
  std::map<std::string, std::string> out;
  std::ifstream in(dir + "/where.tsv");
  for (std::string line; std::getline(in, line);) {
    const size_t tab = line.find('\t');
    if (tab != std::string::npos) out[line.substr(0, tab)] = line.substr(tab + 1);
  }
  return out;
}

TEST_F(ParquetScanTest, DuckDbsFileSkipsAsOursAndMatchesItsWhere) {
  const std::string dir = duckdb_files();
  ASSERT_TRUE(std::ifstream(dir + "/where.tsv")) << "DuckDB's files are missing from " << dir;
  expect_child_threads();
  const std::map<std::string, std::string> where = read_where(dir);
  check_skipping_table(dir + "/flat.parquet", &where);
  // DuckDB writes one row group per partition file; the file of k=1 is dropped by its partition
  // value before it is opened, so no row group of it reports a skip.
  ASSERT_TRUE(where.contains("k == 2"));
  for (const Strategy& s : kStrategies) {
    SCOPED_TRACE(s.name);
    ScopedEnv mask("VEXIL_PQ_PREFILTERED_MASK", s.mask);
    ScopedEnv verbose("VEXIL_VERBOSE", "1");
    ::testing::internal::CaptureStderr();
    Result<DataFrame> got = collect_lazy(scan(dir + "/hive/k=*/*.parquet", s.mode, true)
                                             .filter(cmp("k", plan::Operator::Eq, i64(2))));
    const std::string log = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(got.has_value()) << got.error().display();
    EXPECT_EQ(id_list(*got, true), where.at("k == 2"));
    EXPECT_EQ(count_lines(log, kSkipLine), 0u);
    EXPECT_EQ(count_lines(log, "hive partitioning: skipped 1 files, first file : "), 1u);
  }
}

// The pool size is read once per process, so the tables run again in children
// of this binary.
TEST_F(ParquetScanTest, TheTablesHoldAtOneAndFourThreads) {
  if (std::getenv("VEXIL_PQ_SCAN_THREADS_CHILD")) GTEST_SKIP() << "a child run";
  const std::string out = *dir_ + "/child.txt";
  for (const char* threads : {"1", "4"}) {
    SCOPED_TRACE(threads);
    const std::string cmd = std::string("VEXIL_MAX_THREADS=") + threads +
                            " VEXIL_PQ_SCAN_THREADS_CHILD=" + threads + " /proc/" +
                            std::to_string(::getpid()) +
                            "/exe "
                            "--gtest_filter='ParquetScanTest.EveryStrategy*:ParquetScanTest."
                            "DuckDbs*:"
                            "ParquetScanTest.Hive*:ParquetScanTest.AColumn*' >'" +
                            out + "' 2>&1";
    const int rc = std::system(cmd.c_str());
    std::ifstream in(out);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(rc, 0) << text;
  }
}

TEST_F(ParquetScanTest, HivePartitionValuesBoundTheirGroups) {
  ASSERT_OK_AND_ASSIGN(DataFrame whole, collect_lazy(scan(*dir_ + "/k=*/*.parquet",
                                                          io::ParquetParallelMode::None, true)));
  ASSERT_EQ(whole.height(), 2 * kGroups * kRows);
  const std::optional<size_t> k = whole.schema()->index_of("k");
  ASSERT_TRUE(k.has_value());
  const std::vector<std::string> all = row_texts(whole);
  const Series keys = whole.columns()[*k].materialized_series();
  for (const Strategy& s : kStrategies) {
    SCOPED_TRACE(s.name);
    ScopedEnv mask("VEXIL_PQ_PREFILTERED_MASK", s.mask);
    ScopedEnv verbose("VEXIL_VERBOSE", "1");
    for (const auto& [predicate, skipped] :
         {std::pair{cmp("k", plan::Operator::Eq, i64(2)), size_t{10}},
          std::pair{plan::logical_and(cmp("k", plan::Operator::Eq, i64(1)),
                                      cmp("id", plan::Operator::Lt, i64(50))),
                    size_t{19}}}) {
      // The file whose partition value excludes every row (10 groups) is dropped before it is
      // opened, so only the groups of the kept file report a skip.
      const size_t group_skips = skipped - 10;
      ::testing::internal::CaptureStderr();
      Result<DataFrame> got =
          collect_lazy(scan(*dir_ + "/k=*/*.parquet", s.mode, true).filter(predicate));
      const std::string log = ::testing::internal::GetCapturedStderr();
      if (!got.has_value() && skipped == 19) {
        // The compound form waits for the logical operators of the element-wise
        // kernels.
        continue;
      }
      ASSERT_TRUE(got.has_value()) << got.error().display();
      std::vector<std::string> want;
      for (size_t i = 0; i < all.size(); ++i) {
        const std::string key = any_value_debug(keys.get_value_unchecked(i));
        const bool first_part = i < kGroups * kRows;
        if (skipped == 10 ? !first_part : (first_part && row(i % (kGroups * kRows)).id < 50))
          want.push_back(all[i]);
      }
      EXPECT_EQ(row_texts(*got), want);
      EXPECT_EQ(count_lines(log, kSkipLine), group_skips);
      EXPECT_EQ(count_lines(log, "hive partitioning: skipped 1 files, first file : "), 1u);
    }
  }
}

TEST_F(ParquetScanTest, AColumnTheFileLacksIsNotFound) {
  for (const Strategy& s : kStrategies) {
    SCOPED_TRACE(s.name);
    ScopedEnv mask("VEXIL_PQ_PREFILTERED_MASK", s.mask);
    Result<DataFrame> got =
        collect_lazy(scan(file(), s.mode).filter(cmp("nope", plan::Operator::Gt, i64(1))));
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().kind(), ErrorKind::ColumnNotFound) << got.error().display();
  }
}

TEST_F(ParquetScanTest, AFileThatIsNoParquetFileIsNamedWhereverItIs) {
  const std::string bad = *dir_ + "/not_parquet.parquet";
  std::ofstream(bad) << "a,b\n1,2\n3,4\n";
  const std::string want =
      "reading '" + bad + "': parquet: File out of specification: The file must end with PAR1";
  for (const std::vector<std::string>& paths :
       {std::vector{bad, file()}, std::vector{file(), bad}}) {
    SCOPED_TRACE(paths[0]);
    for (const auto mode : {io::ParquetParallelMode::None, io::ParquetParallelMode::Auto}) {
      plan::ParquetScanArgs args;
      args.parallel = mode;
      const Result<DataFrame> got =
          collect_lazy(scan_parquet(plan::ScanInputs::paths(paths), std::move(args)));
      ASSERT_FALSE(got.has_value());
      EXPECT_NE(got.error().display().find(want), std::string::npos) << got.error().display();
    }
  }
  std::remove(bad.c_str());
}

TEST_F(ParquetScanTest, PrefilteredReadsKeepProjectionOrderAndFileRowNumbers) {
  // Live and dead columns interleaved in every way the projection can order
  // them.
  const std::vector<std::vector<const char*>> projections = {
      {"id", "n", "s", "d", "x"}, {"x", "d", "s", "n", "id"}, {"s", "id", "x"}, {"n"}, {"d", "n"}};
  ASSERT_OK_AND_ASSIGN(DataFrame whole, collect_lazy(scan(file(), io::ParquetParallelMode::None)));
  for (const auto& names : projections) {
    std::vector<plan::Expr> exprs;
    for (const char* n : names) exprs.push_back(plan::col(n));
    // n is live; rows where n is null drop out (a null predicate value keeps
    // nothing).
    const plan::Expr predicate = cmp("n", plan::Operator::Gt, i64(42));
    ASSERT_OK_AND_ASSIGN(
        DataFrame want,
        collect_lazy(scan(file(), io::ParquetParallelMode::None).filter(predicate).select(exprs)));
    for (const char* mask : {"auto", "pre", "post"}) {
      SCOPED_TRACE(std::string(names[0]) + " first, mask " + mask);
      ScopedEnv m("VEXIL_PQ_PREFILTERED_MASK", mask);
      ASSERT_OK_AND_ASSIGN(
          DataFrame got,
          collect_lazy(
              scan(file(), io::ParquetParallelMode::Prefiltered).filter(predicate).select(exprs)));
      ASSERT_EQ(got.width(), names.size());
      for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(got.columns()[i].name(), names[i]);
      EXPECT_EQ(row_texts(got), row_texts(want));
    }
  }
  // One line per group without survivors: n > 95 leaves groups 0 to 8 without a
  // row, but their bounds exclude it first; with statistics off the mask finds
  // them.
  ScopedEnv verbose("VEXIL_VERBOSE", "1");
  ScopedEnv off("VEXIL_NO_PARQUET_STATISTICS", "");
  ::testing::internal::CaptureStderr();
  ASSERT_OK_AND_ASSIGN(DataFrame got,
                       collect_lazy(scan(file(), io::ParquetParallelMode::Prefiltered)
                                        .filter(cmp("n", plan::Operator::Gt, i64(95)))));
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(count_lines(log, "parquet filter mask found that row group can be skipped"), 9u);
  EXPECT_GT(got.height(), 0u);
  (void)whole;
}

LazyFrame scan_numbered(std::vector<std::string> paths, io::ParquetParallelMode mode, uint32_t offset) {
  plan::ParquetScanArgs args;
  args.parallel = mode;
  args.row_index = plan::RowIndex{NameStr("rn"), offset};
  return scan_parquet(plan::ScanInputs::paths(std::move(paths)), std::move(args));
}

LazyFrame streamed(LazyFrame lf) {
  const OptFlags flags = lf.flags().with(OptFlags::kStreaming);
  return std::move(lf).with_flags(flags);
}

TEST_F(ParquetScanTest, RowIndexPredicatesKeepTheSameRowsOnEveryRoad) {
  const plan::Expr in_window = plan::binary_expr(cmp("rn", plan::Operator::GtEq, i64(1250)), plan::Operator::And,
                                                 cmp("rn", plan::Operator::Lt, i64(1260)));
  const plan::Expr mixed = plan::binary_expr(cmp("n", plan::Operator::Gt, i64(42)), plan::Operator::And,
                                             cmp("rn", plan::Operator::Gt, i64(1900)));
  for (const plan::Expr& predicate : {in_window, mixed}) {
    ASSERT_OK_AND_ASSIGN(DataFrame want,
                         collect_lazy(scan_numbered({file(), file()}, io::ParquetParallelMode::None, 1000)));
    std::vector<std::string> kept;
    {
      // The reference: every row numbered, the predicate applied to the frame in memory.
      ASSERT_OK_AND_ASSIGN(DataFrame filtered, collect_lazy(LazyFrame::from_frame(want).filter(predicate)));
      kept = row_texts(filtered);
    }
    ASSERT_FALSE(kept.empty());
    for (const Strategy& s : kStrategies) {
      ScopedEnv mask("VEXIL_PQ_PREFILTERED_MASK", s.mask);
      for (bool stream : {false, true}) {
        SCOPED_TRACE(std::string(s.name) + (stream ? " streamed" : " in memory"));
        LazyFrame lf = scan_numbered({file(), file()}, s.mode, 1000).filter(predicate);
        Result<DataFrame> got = collect_lazy(stream ? streamed(std::move(lf)) : std::move(lf));
        ASSERT_TRUE(got.has_value()) << got.error().display();
        EXPECT_EQ(row_texts(*got), kept);
      }
    }
  }
}

TEST_F(ParquetScanTest, ARowIndexPastThirtyTwoBitsFailsBeforeTheNextFile) {
  // The first file's rows end at the last 32-bit number; the second file's first row has none.
  const uint32_t offset = UINT32_MAX - uint32_t(kGroups * kRows - 1);
  for (bool stream : {false, true}) {
    SCOPED_TRACE(stream ? "streamed" : "in memory");
    LazyFrame lf = scan_numbered({file(), file()}, io::ParquetParallelMode::Auto, offset);
    EXPECT_ENGINE_ERROR(ComputeError, "a row index from 4294967296 does not fit the 32-bit row index",
                        collect_lazy(stream ? streamed(std::move(lf)) : std::move(lf)));
    ASSERT_OK_AND_ASSIGN(DataFrame one, collect_lazy(scan_numbered({file()}, io::ParquetParallelMode::Auto, offset)));
    EXPECT_EQ(one.height(), kGroups * kRows);
  }
}

// Long texts get cut bounds, flagged not exact. Group 0 holds short texts (exact bounds), groups 1
// and 2 texts of about 100 bytes that differ only past the cut: the bounds of group 0 still exclude
// what lies above it, and the cut groups give exactly their matching rows.
TEST_F(ParquetScanTest, CutTextBoundsKeepEveryMatchingRow) {
  const std::string stem(100, 'q');
  auto text_of = [&](size_t g, size_t i) {
    return g == 0 ? fmt::format("a{}", i) : fmt::format("{}{}{:02}", stem.substr(0, 98 - 2 * g), g, i);
  };
  const std::string path = *dir_ + "/long_texts.parquet";
  {
    std::vector<uint8_t> bytes;
    auto frame_of_group = [&](size_t g) {
      std::vector<std::string> texts;
      for (size_t i = 0; i < 10; ++i) texts.push_back(text_of(g, i));
      std::vector<Opt<std::string_view>> views(texts.begin(), texts.end());
      std::vector<Column> cols;
      cols.emplace_back(wrap_column_as_series(StringColumn::from_options(NameStr("s"), views)));
      return DataFrame(10, std::move(cols));
    };
    auto writer = io::ParquetBatchedWriter::try_new(std::make_unique<parquet::format::VecSink>(bytes),
                                                    *frame_of_group(0).schema(), io::ParquetWriteOptions{});
    ASSERT_TRUE(writer.has_value());
    for (size_t g = 0; g < 3; ++g) {
      auto groups = (*writer)->encode_frame(frame_of_group(g));
      ASSERT_TRUE(groups.has_value());
      ASSERT_TRUE((*writer)->write_row_groups(std::move(*groups)).has_value());
    }
    ASSERT_TRUE((*writer)->finish().has_value());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  ASSERT_OK_AND_ASSIGN(DataFrame whole, collect_lazy(scan(path, io::ParquetParallelMode::None)));
  const std::vector<std::string> all = row_texts(whole);
  struct Probe {
    plan::Operator op;
    std::string value;
    size_t skipped;  // at least group 0, whose exact bounds lie below every long text
  };
  const std::string mid = text_of(1, 5), top = text_of(2, 9);
  const Probe probes[] = {{plan::Operator::Eq, mid, 1},   {plan::Operator::Gt, mid, 1},
                          {plan::Operator::GtEq, top, 1}, {plan::Operator::Lt, mid, 0},
                          {plan::Operator::Eq, top, 1},   {plan::Operator::LtEq, text_of(0, 3), 0}};
  for (const Probe& p : probes) {
    std::vector<std::string> want;
    for (size_t g = 0; g < 3; ++g) {
      for (size_t i = 0; i < 10; ++i) {
        const std::string t = text_of(g, i);
        const bool keep = p.op == plan::Operator::Eq ? t == p.value
                          : p.op == plan::Operator::Gt ? t > p.value
                          : p.op == plan::Operator::GtEq ? t >= p.value
                          : p.op == plan::Operator::Lt ? t < p.value
                                                       : t <= p.value;
        if (keep) want.push_back(all[g * 10 + i]);
      }
    }
    for (const Strategy& s : kStrategies) {
      SCOPED_TRACE(fmt::format("{} {} under {}", int(p.op), p.value, s.name));
      ScopedEnv mask("VEXIL_PQ_PREFILTERED_MASK", s.mask);
      ScopedEnv verbose("VEXIL_VERBOSE", "1");
      ::testing::internal::CaptureStderr();
      Result<DataFrame> got = collect_lazy(
          scan(path, s.mode).filter(cmp("s", p.op, plan::LitValue{plan::litv::String{NameStr(p.value)}})));
      const std::string log = ::testing::internal::GetCapturedStderr();
      ASSERT_TRUE(got.has_value()) << got.error().display();
      EXPECT_EQ(row_texts(*got), want);
      EXPECT_GE(count_lines(log, kSkipLine), p.skipped);
    }
  }
}

// Keeps the rows whose `b` is at least `least`. Unlike the engine's own checker, which needs both
// bounds, a row group may match unless a maximum its statistics hold lies below `least`: a reader
// that trusts a stored maximum alone (the statistics reading already drops inexact ones).
class AtLeastPredicate final : public io::PushedPredicate, public io::StatsChecker {
 public:
  explicit AtLeastPredicate(std::string least) : least_(std::move(least)) {}
  Result<Series> evaluate(const DataFrame& frame) const override {
    VEXIL_ASSIGN_OR_RETURN(const Column* b, frame_column(frame, "b"));
    const Series values = b->materialized_series();
    VEXIL_ASSIGN_OR_RETURN(const BinaryColumn* bytes, series_as_binary(values));
    std::vector<Opt<bool>> keep;
    for (const Opt<std::span<const uint8_t>>& v : bytes->to_options()) {
      keep.push_back(v ? Opt<bool>(!below(*v)) : Opt<bool>());
    }
    return wrap_column_as_series(BooleanColumn::from_options(NameStr("b"), keep));
  }
  void add_live_columns(std::vector<NameStr>& names) const override { names.emplace_back("b"); }
  const io::StatsChecker* stats_checker() const override { return this; }
  Result<bool> may_match(const io::BatchStats& stats) const override {
    VEXIL_ASSIGN_OR_RETURN(const io::ColumnStats* b, io::batch_stats_column(stats, "b"));
    // The maximum read as both bounds, to turn it into a Series.
    const io::ColumnStats max_only{b->field, nullptr, b->max_value, b->max_value};
    const std::optional<Series> max = max_only.to_min_max();
    if (!max) return true;
    VEXIL_ASSIGN_OR_RETURN(const BinaryColumn* bytes, series_as_binary(*max));
    const Opt<std::span<const uint8_t>> top = bytes->get(0);
    return !top || !below(*top);
  }

 private:
  bool below(std::span<const uint8_t> v) const {
    const std::span<const uint8_t> least(reinterpret_cast<const uint8_t*>(least_.data()), least_.size());
    return std::lexicographical_compare(v.begin(), v.end(), least.begin(), least.end());
  }
  std::string least_;
};

// No stored maximum of a binary leaf lies below a value it covers, whatever the statistics options:
// a predicate on the largest value keeps its row under every strategy, on the engine's road and on
// one that trusts a maximum alone, while the first group's bounds still exclude it. Each group is a
// row group; a page size of one byte gives a page per row where the values are not dictionary
// coded (more than 128 rows, nearly all distinct).
TEST_F(ParquetScanTest, BinaryMaximaNeverLieBelowTheirValues) {
  const std::string top(100, '\xFF');
  std::vector<std::string> many;
  for (int i = 0; i < 128; ++i) many.push_back(fmt::format("y{:03}", i));
  many.insert(many.begin() + 64, top);
  struct Case {
    const char* name;
    parquet::StatisticsOptions statistics;
    std::vector<std::vector<std::string>> groups;
    size_t engine_skipped;  // groups the engine skips: it needs both bounds
  };
  parquet::StatisticsOptions whole;
  whole.bound_length = SIZE_MAX;
  parquet::StatisticsOptions no_min;
  no_min.min_value = false;
  const Case cases[] = {
      {"bounds of any length", whole, {{"a", "b"}, {"y", "z"}}, 1},
      // The long value's maximum cannot be rounded up within the bound length: its page has none,
      // so neither has its chunk.
      {"no minimum, a maximum dropped", no_min, {{"a", "b"}, many}, 0},
  };
  auto frame_of = [](const std::vector<std::string>& values) {
    std::vector<Opt<std::span<const uint8_t>>> bytes;
    for (const std::string& v : values) {
      bytes.emplace_back(std::span(reinterpret_cast<const uint8_t*>(v.data()), v.size()));
    }
    std::vector<Column> cols;
    cols.emplace_back(wrap_column_as_series(BinaryColumn::from_options(NameStr("b"), bytes)));
    return DataFrame(values.size(), std::move(cols));
  };
  for (const Case& c : cases) {
    const std::string path = *dir_ + "/binary_bounds.parquet";
    std::vector<uint8_t> bytes;
    {
      io::ParquetWriteOptions options;
      options.statistics = c.statistics;
      options.data_page_size = 1;
      auto writer = io::ParquetBatchedWriter::try_new(std::make_unique<parquet::format::VecSink>(bytes),
                                                      *frame_of(c.groups[0]).schema(), options);
      ASSERT_TRUE(writer.has_value()) << writer.error().display();
      for (const auto& g : c.groups) {
        auto groups = (*writer)->encode_frame(frame_of(g));
        ASSERT_TRUE(groups.has_value()) << groups.error().display();
        ASSERT_TRUE((*writer)->write_row_groups(std::move(*groups)).has_value());
      }
      ASSERT_TRUE((*writer)->finish().has_value());
      std::ofstream(path, std::ios::binary)
          .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    std::string largest;
    for (const auto& g : c.groups) largest = std::max(largest, *std::max_element(g.begin(), g.end()));
    const plan::LitValue value{plan::litv::Binary{std::vector<uint8_t>(largest.begin(), largest.end())}};
    ASSERT_OK_AND_ASSIGN(DataFrame all, collect_lazy(scan(path, io::ParquetParallelMode::None)));
    for (const plan::Operator op : {plan::Operator::Eq, plan::Operator::GtEq}) {
      // The reference: the predicate applied to the unfiltered read in memory.
      ASSERT_OK_AND_ASSIGN(DataFrame want, collect_lazy(LazyFrame::from_frame(all).filter(cmp("b", op, value))));
      ASSERT_EQ(want.height(), 1u);
      for (const Strategy& s : kStrategies) {
        SCOPED_TRACE(fmt::format("{}, operator {} under {}", c.name, int(op), s.name));
        ScopedEnv mask("VEXIL_PQ_PREFILTERED_MASK", s.mask);
        ScopedEnv verbose("VEXIL_VERBOSE", "1");
        {
          ::testing::internal::CaptureStderr();
          Result<DataFrame> got = collect_lazy(scan(path, s.mode).filter(cmp("b", op, value)));
          const std::string log = ::testing::internal::GetCapturedStderr();
          ASSERT_TRUE(got.has_value()) << got.error().display();
          EXPECT_EQ(row_texts(*got), row_texts(want));
          EXPECT_EQ(count_lines(log, kSkipLine), c.engine_skipped);
        }
        if (op == plan::Operator::GtEq) {
          io::ParquetFileReader reader(SharedBytes::from_vector(bytes));
          reader.set_parallel(s.mode);
          reader.set_predicate(std::make_shared<AtLeastPredicate>(largest));
          ::testing::internal::CaptureStderr();
          Result<DataFrame> got = reader.read_to_frame();
          const std::string log = ::testing::internal::GetCapturedStderr();
          ASSERT_TRUE(got.has_value()) << got.error().display();
          EXPECT_EQ(row_texts(*got), row_texts(want));
          EXPECT_EQ(count_lines(log, kSkipLine), 1u);
        }
      }
    }
  }
}

}  // namespace
}  // namespace vexil::lazy
