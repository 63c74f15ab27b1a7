/// Queries whose plans the optimiser's passes rewrite (dropped sorts, predicates through group-bys,
/// narrowed hive scans) answer what the same queries answer with every rewrite off.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

#include "vexil-core/chunked_array/chunked_array.h"
#include "vexil-core/frame/layout.h"
#include "vexil-core/frame/stack.h"
#include "vexil-lazy/collect.h"
#include "vexil-lazy/frame.h"
#include "vexil-lazy/tests/both_ways.h"
#include "vexil-mem-engine/planner/lp.h"
#include "vexil-plan/dsl/builders.h"
#include "vexil-testing/testing.h"

namespace vexil::lazy {
namespace {

using plan::col;
using test_support::expect_same_both_ways;

// A fresh directory that lives as long as the object: the constructor makes it, and the destructor
// deletes it with whatever was written under it. The class hides gtest's function of the same name
// inside this namespace, hence the qualified call below.
class TempDir {
 public:
  TempDir() {
    // mkdtemp overwrites the six trailing X in place, so the template has to be a writable string
    // that ends in them.
    std::string tmpl = ::testing::TempDir() + "vexil_passes_XXXXXX";
    root_ = ::mkdtemp(tmpl.data());
  }
  ~TempDir() { (void)std::system(("rm -rf '" + root_ + "'").c_str()); }
  const std::string& root() const { return root_; }

  std::string write_csv(const std::string& name, const std::string& text) {
    const std::string path = root_ + "/" + name;
    // The temporary stream closes at the end of this statement, so the whole text is in the file
    // before the path is returned.
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  // Writes `csv` as the Parquet file `segments`/f.parquet under the root.
  void write_parquet(const std::string& segments, const std::string& csv) {
    const std::string dir = root_ + "/" + segments;
    // `segments` may hold several levels, such as year=2023/month=1, which -p creates together. A
    // failed assertion returns from this function only; the calling test goes on.
    ASSERT_EQ(std::system(("mkdir -p '" + dir + "'").c_str()), 0);
    std::ofstream(dir + "/in.csv", std::ios::binary) << csv;
    ASSERT_OK_AND_ASSIGN(LazyFrame lf, CsvScanBuilder(dir + "/in.csv").finish());
    ASSERT_OK(sink_parquet(std::move(lf), dir + "/f.parquet", io::ParquetWriteOptions{}));
    // The CSV can go only now, after the sink has read it through the lazy scan. The directory
    // then holds f.parquet alone.
    std::remove((dir + "/in.csv").c_str());
  }

 private:
  std::string root_;
};

plan::Expr gt(const char* c, int64_t v) {
  return plan::binary_expr(col(c), plan::Operator::Gt,
                           plan::lit(plan::LitValue{plan::litv::Int64{v}}));
}

SortMultipleOptions by_one(bool maintain_order = false) {
  SortMultipleOptions o;
  o.maintain_order = maintain_order;
  return o;
}

// The seven rows have x rising from 1 to 7 and y falling from 9 to 3, so a sort by y reverses the
// file. g repeats: key 3 has x 1 and 3, key 1 has 2 and 5, key 2 has 4 and 7, key 4 has 6. gtest
// builds a new fixture, and so a new directory, for each test.
class OptimiserPassesQueryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    csv_ = dir_.write_csv("data.csv", "g,x,y\n3,1,9\n1,2,8\n3,3,7\n2,4,6\n1,5,5\n4,6,4\n2,7,3\n");
  }
  LazyFrame scan() const {
    auto lf = CsvScanBuilder(csv_).finish();
    EXPECT_TRUE(lf.has_value());
    return std::move(*lf);
  }

  TempDir dir_;
  std::string csv_;
};

plan::Expr plus(const char* c, int64_t v, const char* name) {
  return plan::alias(plan::binary_expr(col(c), plan::Operator::Plus,
                                       plan::lit(plan::LitValue{plan::litv::Int64{v}})),
                     NameStr(name));
}

// Steps may be merged or swapped only where no expression then sees another value of a column it
// reads. The queries go from independent steps to steps that read or replace what an earlier one
// made.
TEST_F(OptimiserPassesQueryTest, StackedWithColumnsSteps) {
  using Q = std::function<LazyFrame()>;
  const Q queries[] = {
      [&] { return scan().with_columns({plus("x", 1, "a")}).with_columns({plus("y", 1, "b")}); },
      [&] { return scan().with_columns({plus("x", 1, "a")}).with_columns({plus("a", 1, "b")}); },
      [&] {
        // c reads the a of the step before while b reads only the file, so just half of the second
        // step depends on the first.
        return scan()
            .with_columns({plus("x", 1, "a")})
            .with_columns({plus("a", 1, "c"), plus("y", 1, "b")});
      },
      [&] {
        // The later a replaces the earlier one: the first row (g 3, x 1) ends with a = 8, not 2.
        return scan()
            .with_columns({plus("x", 1, "a"), plus("y", 1, "b")})
            .with_columns({plus("g", 5, "a")});
      },
      [&] {
        return scan()
            .with_columns({plus("y", 1, "a")})
            .with_columns({plus("x", 1, "x"), plus("g", 1, "b")});
      },
      [&] {
        // c reads x in the very step that redefines x, and a from the step before. A rewrite must
        // not change which x each expression sees.
        return scan()
            .with_columns({plus("y", 1, "a")})
            .with_columns({plus("x", 1, "x"),
                           plan::alias(plan::binary_expr(col("x"), plan::Operator::Plus, col("a")),
                                       NameStr("c"))});
      },
      [&] {
        return scan()
            .with_columns({plus("x", 1, "a")})
            .with_columns({plus("y", 1, "b")})
            .with_columns({plus("g", 1, "c")});
      },
  };
  // The query goes in as a function, so each run can build a plan of its own.
  for (const Q& q : queries) expect_same_both_ways(q);
}

TEST_F(OptimiserPassesQueryTest, RowLimitsMoveDown) {
  // The same seven rows as the CSV, so a concat of both sources below has 14 rows and its second
  // input starts at row 7.
  dir_.write_parquet("pq", "g,x,y\n3,1,9\n1,2,8\n3,3,7\n2,4,6\n1,5,5\n4,6,4\n2,7,3\n");
  const std::string pq = dir_.root() + "/pq/f.parquet";
  auto parquet = [pq] {
    return scan_parquet(plan::ScanInputs::paths({pq}), plan::ParquetScanArgs{});
  };
  using Q = std::function<LazyFrame()>;
  // A limit may move below a step only if the same rows still come out. A negative offset counts
  // from the end, so it also depends on how many rows its input has.
  const Q queries[] = {
      [&] { return scan().slice(1, 3); },
      [&] { return scan().slice(-3, 2); },
      [&] { return parquet().slice(2, 3); },
      [&] { return parquet().slice(-2, 5); },
      [&] { return scan().sort({col("y")}, by_one()).slice(0, 3); },
      [&] { return scan().group_by_agg({col("g")}, plan::sum(col("x")), true).slice(1, 2); },
      [&] {
        return scan()
            .unique(std::vector<NameStr>{NameStr("g")}, plan::KeepRule::First, true)
            .slice(0, 2);
      },
      [&] { return scan().with_columns({plus("x", 1, "a")}).slice(2, 2); },
      [&] { return scan().select({plus("x", 1, "a")}).slice(2, 2); },
      [&] {
        // The selection reads no column, so its height need not be that of the scan, and a limit
        // above it is not the same as one below it.
        return scan()
            .select({plan::alias(plan::lit(plan::LitValue{plan::litv::Int64{1}}), NameStr("one"))})
            .slice(0, 1);
      },
      [&] { return scan().filter(gt("x", 2)).slice(1, 2); },
      [&] { return scan().slice(1, 5).slice(1, 2); },
      [&] { return scan().rename({NameStr("x")}, {NameStr("z")}).slice(1, 2); },
      [&] { return scan().with_row_index(NameStr("i")).slice(3, 2); },
      [&] {
        // Nine rows take all seven of the first input and two of the second.
        return LazyFrame::concat({scan(), parquet()}).slice(0, 9);
      },
      [&] {
        // The window straddles the inputs: rows 5 and 6 of the CSV, then rows 0 and 1 of the
        // Parquet file.
        return LazyFrame::concat({scan(), parquet()}).slice(5, 4);
      },
      [&] {
        // Rows 11 and 12 of the 14, which are rows 4 and 5 of the second input.
        return LazyFrame::concat({scan(), parquet()}).slice(-3, 2);
      },
      [&] {
        return LazyFrame::concat({scan(), parquet()},
                                 plan::UnionArgs{false, false, false, false, false, true})
            .slice(-3, 2);
      },
      [&] {
        // The offset lies past all 14 rows, so nothing is left to return.
        return LazyFrame::concat({scan(), parquet()}).slice(20, 2);
      },
      [&] {
        // The sides have seven and two rows, and the window of rows 1 to 3 runs past the end of
        // the shorter one.
        return LazyFrame::concat_horizontal(
                   {scan(), parquet().slice(0, 2).select({plus("x", 0, "x2")})})
            .slice(1, 3);
      },
      [&] {
        // Counting -2 within each input would pair rows 5 and 6 of the long side with rows 0 and 1
        // of the short one, so the offset cannot simply be handed to both.
        return LazyFrame::concat_horizontal(
                   {scan(), parquet().slice(0, 2).select({plus("x", 0, "x2")})})
            .slice(-2, 2);
      },
      [&] {
        // Sorted on unique keys first: which rows the limit keeps is then fixed.
        return scan()
            .join(parquet().select({col("g"), plus("x", 0, "x2")}), {col("g")}, {col("g")},
                  plan::JoinOptions{})
            .sort({col("x"), col("x2")},
                  SortMultipleOptions{{false, false}, {false, false}, true, false, std::nullopt})
            .slice(0, 4);
      },
  };
  for (size_t i = 0; i < std::size(queries); ++i) {
    // The queries have no names; the trace puts the array index into a failure message.
    SCOPED_TRACE(i);
    expect_same_both_ways(queries[i]);
  }
}

TEST_F(OptimiserPassesQueryTest, CountsAnswerWhatAReadAnswers) {
  // Three rows against the CSV's seven: the mixed concat should count 10, while taking one source
  // twice would give 6 or 14.
  dir_.write_parquet("pq", "g,x,y\n3,1,9\n1,2,8\n3,3,7\n");
  const std::string pq = dir_.root() + "/pq/f.parquet";
  auto parquet = [pq] {
    return scan_parquet(plan::ScanInputs::paths({pq}), plan::ParquetScanArgs{});
  };
  auto csv_with = [&](auto edit) {
    io::CsvReadOptions o;
    edit(o);
    auto lf = CsvScanBuilder(csv_).with_options(std::move(o)).finish();
    EXPECT_TRUE(lf.has_value());
    return std::move(*lf);
  };
  using Q = std::function<LazyFrame()>;
  // Whatever limits the rows has to enter the count: n_rows = 3 leaves 3, two rows skipped after
  // the header leave 5, slice(0, 2) leaves 2 and x > 2 leaves 5.
  const Q queries[] = {
      [&] { return scan().select({plan::len()}); },
      [&] { return scan().select({plan::alias(plan::len(), NameStr("n"))}); },
      [&] { return parquet().select({plan::len()}); },
      [&] {
        return LazyFrame::concat({parquet(), parquet()}).select({plan::len()});
      },
      [&] {
        return LazyFrame::concat({scan(), scan()}).select({plan::len()});
      },
      [&] {
        return LazyFrame::concat({scan(), parquet()}).select({plan::len()});
      },
      [&] { return csv_with([](io::CsvReadOptions& o) { o.n_rows = 3; }).select({plan::len()}); },
      [&] {
        return csv_with([](io::CsvReadOptions& o) { o.skip_rows_after_header = 2; })
            .select({plan::len()});
      },
      [&] { return scan().slice(0, 2).select({plan::len()}); },
      [&] { return scan().filter(gt("x", 2)).select({plan::len()}); },
  };
  for (size_t i = 0; i < std::size(queries); ++i) {
    SCOPED_TRACE(i);
    expect_same_both_ways(queries[i]);
  }
}

TEST_F(OptimiserPassesQueryTest, PredicatesPassDistinctStepsAndPlanFunctions) {
  using Q = std::function<LazyFrame()>;
  const Q queries[] = {
      [&] { return scan().unique(std::nullopt, plan::KeepRule::First, true).filter(gt("x", 2)); },
      [&] {
        // A predicate on the distinct key keeps or drops all rows of a key together, so it cannot
        // change which row of a kept key is the last.
        return scan()
            .unique(std::vector<NameStr>{NameStr("g")}, plan::KeepRule::Last, true)
            .filter(gt("g", 1));
      },
      [&] {
        // x differs between rows of one key, so the argument for a predicate on g does not carry
        // over to this one.
        return scan()
            .unique(std::vector<NameStr>{NameStr("g")}, plan::KeepRule::Last, true)
            .filter(gt("x", 3));
      },
      [&] {
        return scan()
            .unique(std::vector<NameStr>{NameStr("g")}, plan::KeepRule::None, true)
            .filter(gt("g", 1));
      },
      [&] { return scan().rename({NameStr("x")}, {NameStr("z")}).filter(gt("z", 2)); },
      [&] {
        // The rename swaps two names, so x > 5 above it means y > 5 in the file. That keeps four
        // rows; testing the file's own x would keep two.
        return scan()
            .rename({NameStr("x"), NameStr("y")}, {NameStr("y"), NameStr("x")})
            .filter(gt("x", 5));
      },
      [&] {
        // The name x means the file's g here, and w means its x. Below the rename the two
        // predicates become x > 2 and g > 1, which four rows pass.
        return scan()
            .rename({NameStr("g"), NameStr("x")}, {NameStr("x"), NameStr("w")})
            .filter(gt("w", 2))
            .filter(gt("x", 1));
      },
      [&] { return scan().with_row_index(NameStr("i")).filter(gt("x", 2)); },
      [&] {
        // The file has no column nope, so only the pair x to z has something to rename.
        return scan()
            .rename({NameStr("nope"), NameStr("x")}, {NameStr("q"), NameStr("z")}, false)
            .select({col("z")});
      },
      [&] {
        // The filter must stay above the limit. Groups come in the order 3, 1, 2, 4; the limit
        // cuts 4 and the filter leaves 3 and 2. Filtering first would let 4 into the three rows.
        return scan()
            .group_by_agg({col("g")}, plan::sum(col("x")), true)
            .slice(0, 3)
            .filter(gt("g", 1));
      },
  };
  for (size_t i = 0; i < std::size(queries); ++i) {
    SCOPED_TRACE(i);
    expect_same_both_ways(queries[i]);
  }
}

// The argument `false` makes the comparison ignore row order, which a group-by that does not keep
// order leaves open.
TEST_F(OptimiserPassesQueryTest, SortsNobodyObservesAreDropped) {
  // Integer sums: the order of the input rows cannot change them.
  expect_same_both_ways(
      [&] {
        return scan()
            .sort({col("y")}, by_one())
            .group_by_agg({col("g")}, plan::sum(col("x")), false);
      },
      false);
  expect_same_both_ways(
      [&] {
        return scan()
            .sort({col("y")}, by_one())
            .sort({col("x")}, by_one())
            .group_by_agg({col("g")}, plan::max(col("y")), false);
      },
      false);
  // Kept where the order is read: a first value, or an order-keeping group-by.
  expect_same_both_ways(
      [&] {
        // The sort decides the answer: by rising y, the first x of key 3 is 3, while in file order
        // it is 1.
        return scan()
            .sort({col("y")}, by_one())
            .group_by_agg({col("g")}, plan::first(col("x")), false);
      },
      false);
  // Compared in order, since this group-by keeps it: the sorted rows give the keys as 2, 4, 1, 3,
  // the file's rows as 3, 1, 2, 4.
  expect_same_both_ways([&] {
    return scan().sort({col("y")}, by_one()).group_by_agg({col("g")}, plan::sum(col("x")), true);
  });
  // Both sorts are stable, so the first one still orders the ties of the second: within g = 1, x =
  // 5 (y 5) comes before x = 2 (y 8).
  expect_same_both_ways(
      [&] { return scan().sort({col("y")}, by_one(true)).sort({col("g")}, by_one(true)); });
}

TEST_F(OptimiserPassesQueryTest, PredicatesOnKeysPassTheGroupBy) {
  expect_same_both_ways(
      [&] {
        return scan().group_by_agg({col("g")}, plan::sum(col("x")), false).filter(gt("g", 1));
      },
      false);
  // Above the group-by, x is the sum. The predicate keeps keys 1 (sum 7) and 2 (sum 11); applied
  // to the file's rows it would leave only x = 7 of key 2.
  expect_same_both_ways(
      [&] {
        return scan().group_by_agg({col("g")}, plan::sum(col("x")), false).filter(gt("x", 6));
      },
      false);
  // A computed key carries the name of its column: the predicate must read the key's values.
  expect_same_both_ways(
      [&] {
        // The keys are 11 to 14, of which 13 and 14 pass. The file's g is at most 4, so the same
        // predicate below the group-by would drop every row.
        return scan()
            .group_by_agg({plan::binary_expr(col("g"), plan::Operator::Plus,
                                             plan::lit(plan::LitValue{plan::litv::Int64{10}}))},
                          plan::sum(col("x")), false)
            .filter(gt("g", 12));
      },
      false);
}

TEST_F(OptimiserPassesQueryTest, HiveScansAreNarrowedInFileOrder) {
  TempDir hive;
  hive.write_parquet("year=2023/month=1", "a,b\n1,x\n2,y\n");
  hive.write_parquet("year=2023/month=2", "a,b\n3,z\n");
  hive.write_parquet("year=2024/month=1", "a,b\n4,w\n");
  auto scan_hive = [&] {
    plan::ParquetScanArgs args;
    args.hive_options = plan::HiveOptions{true, 0, nullptr, true};
    return scan_parquet(plan::ScanInputs::paths({hive.root() + "/**/*.parquet"}), std::move(args));
  };
  // year and month exist only in the directory names. The selections mix them with file columns in
  // several orders, and two of them read no file column at all, so the row count must still come
  // from the files.
  const std::vector<std::vector<const char*>> selections = {
      {"month", "a"}, {"year"}, {"b", "year", "a"}, {"a"}, {"month", "year"}};
  for (const auto& names : selections) {
    std::vector<plan::Expr> exprs;
    for (const char* n : names) exprs.push_back(col(n));
    SCOPED_TRACE(names.front());
    const DataFrame out = expect_same_both_ways([&] { return scan_hive().select(exprs); }, false);
    EXPECT_EQ(out.width(), names.size());
  }
  // Files whose partition values exclude every row are skipped, all of them included.
  expect_same_both_ways(
      [&] {
        // The predicate's column is not in the output. Only the 2024 file passes, with a = 4 and
        // month = 1.
        return scan_hive().filter(gt("year", 2023)).select({col("a"), col("month")});
      },
      false);
  expect_same_both_ways([&] { return scan_hive().filter(gt("month", 1)); }, false);
  // No file is left to read, yet the scan must still answer with an empty frame and not an error.
  const DataFrame none =
      expect_same_both_ways([&] { return scan_hive().filter(gt("year", 3000)); }, false);
  EXPECT_EQ(none.height(), 0u);
}

// A selection evaluated on a frame of many chunks must give the rows, in the same order, that it
// gives on the frame merged into one chunk.
TEST(SelectChunkPathTest, ChunkByChunkEqualsTheWholeFrame) {
  // Eight chunks of 10 rows: more rows than twice any pool size these tests use.
  std::vector<DataFrame> parts;
  for (int64_t k = 0; k < 8; ++k) {
    std::vector<std::optional<int64_t>> a, b;
    for (int64_t i = 0; i < 10; ++i) {
      a.push_back(k * 10 + i);
      b.push_back(i % 3 == 0 ? std::nullopt : std::optional<int64_t>(-i));
    }
    parts.push_back(
        DataFrame(10, {wrap_column_as_series(Int64Column::from_options(NameStr("a"), a)),
                       wrap_column_as_series(Int64Column::from_options(NameStr("b"), b))}));
  }
  ASSERT_OK_AND_ASSIGN(DataFrame chunked, accumulate_frames_vertical(std::move(parts)));
  // If stacking the parts had merged them, both queries would run on the same layout and the
  // comparison would prove nothing.
  ASSERT_EQ(chunked.columns()[0].materialized_series().n_chunks(), 8u);
  DataFrame whole = chunked;
  // Only the copy is merged; `chunked` has to keep its eight chunks for the first query.
  frame_as_single_chunk(whole);
  auto query = [](const DataFrame& df) {
    // The sum meets the nulls of b, at every third row of a part. The literal reads no column, so
    // its length has to follow the frame's rows.
    return LazyFrame::from_frame(df).select(
        {plus("a", 1, "c"), plan::binary_expr(col("a"), plan::Operator::Plus, col("b")),
         plan::alias(plan::lit(plan::LitValue{plan::litv::Int64{7}}), NameStr("k"))});
  };
  ASSERT_OK_AND_ASSIGN(DataFrame by_chunks, query(chunked).collect());
  ASSERT_OK_AND_ASSIGN(DataFrame at_once, query(whole).collect());
  EXPECT_EQ(test_support::rows_in_order(by_chunks), test_support::rows_in_order(at_once));
  EXPECT_EQ(by_chunks.height(), 80u);
}

// 100,000 stacked steps of each kind lower, optimise and plan without running out of stack.
// Sanitizer frames are several times larger than release frames, so the sanitizer build runs the
// chains at a tenth of their depth; the release build runs them whole.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kDeepPlanSteps = 10'000;
#else
constexpr int kDeepPlanSteps = 100'000;
#endif

TEST_F(OptimiserPassesQueryTest, DeepPlansOptimiseAndPlan) {
  constexpr int kSteps = kDeepPlanSteps;
  using Build = std::function<LazyFrame(LazyFrame)>;
  const Build builds[] = {
      [](LazyFrame lf) {
        // Each step reads the x that the step before wrote, so the steps form one chain of
        // dependencies.
        for (int i = 0; i < kSteps; ++i) lf = std::move(lf).with_columns({plus("x", 1, "x")});
        return lf;
      },
      [](LazyFrame lf) {
        // Each step replaces a and reads only y, so no step needs the result of another.
        for (int i = 0; i < kSteps; ++i) lf = std::move(lf).with_columns({plus("y", i % 7, "a")});
        return lf;
      },
      [](LazyFrame lf) {
        for (int i = 0; i < kSteps; ++i) lf = std::move(lf).slice(i % 2, 1'000 - (i % 3));
        return lf;
      },
      [](LazyFrame lf) {
        // The names alternate from x to z and back. The step count must be even, as both depths
        // are, for the column to end as x, which the filter reads.
        for (int i = 0; i < kSteps; ++i) {
          lf = i % 2 == 0 ? std::move(lf).rename({NameStr("x")}, {NameStr("z")})
                          : std::move(lf).rename({NameStr("z")}, {NameStr("x")});
        }
        return std::move(lf).filter(gt("x", 2));
      },
  };
  for (const Build& build : builds) {
    plan::QueryPlan qp = build(scan()).into_plan();
    Arenas arenas;
    std::vector<plan::Node> scratch;
    ASSERT_OK_AND_ASSIGN(plan::Node root,
                         optimize(std::move(qp), OptFlags{}, arenas, scratch, false));
    // The plan is built but not run: the test is about getting through the depth, not about the
    // rows.
    ASSERT_OK(mem::build_exec_tree_from_env(root, arenas.first, arenas.second));
  }
}

}  // namespace
}  // namespace vexil::lazy
