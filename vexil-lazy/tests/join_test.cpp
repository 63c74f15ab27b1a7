/// Tests of joins through the engine: output schemas of the collected frames, explain texts, the executor's
/// parallel choice and its verbose lines, and error precedence between the inputs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "vexil-core/chunked_array/logical/categorical/string_cache.h"
#include "vexil-core/datatypes/category_map.h"
#include "vexil-lazy/collect.h"
#include "vexil-plan/dsl/builders.h"
#include "vexil-plan/plans/ir/tree_format.h"
#include "vexil-plan/plans/optimizer/optimizer.h"
#include "vexil-plan/utils/text_sink.h"
#include "vexil-testing/testing.h"

namespace vexil::lazy {
namespace {

using ops::JoinKind;
using ops::KeyMergeRule;

// Owns one CSV file on disk for the object's lifetime. Scans are lazy and open the path when the
// query is collected, so the object must outlive each collect that reads it, not merely the call
// that builds the scan.
class TempCsv {
 public:
  TempCsv(const std::string& tag, const std::string& text) {
    // The tag keeps two files of one test apart and the process id keeps test processes running at
    // once apart. No separator is added after TempDir(), which has to end in one itself.
    path_ = ::testing::TempDir() + "join_" + tag + "_" + std::to_string(::getpid()) + ".csv";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file, so the text is on disk before the constructor returns.
    std::ofstream(path_, std::ios::binary) << text;
  }
  ~TempCsv() { std::remove(path_.c_str()); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Returns a value, so it cannot use the ASSERT macros, which need a void function; a failed build
// of the scan is recorded by EXPECT instead.
LazyFrame scan(const std::string& path) {
  Result<LazyFrame> lf = CsvScanBuilder(path).with_options(io::csv_read_options_default()).finish();
  EXPECT_TRUE(lf.has_value());
  return std::move(*lf);
}

// The default rule lets the join kind decide whether the two key columns become one: in the schema
// test below inner, left and right joins then give a single key, and a full join gives both.
plan::JoinOptions join_options(JoinKind how, KeyMergeRule coalesce = KeyMergeRule::JoinSpecific) {
  plan::JoinOptions o;
  o.args.how = how;
  o.args.coalesce = coalesce;
  return o;
}

// Runs the optimizer without executing the query and prints the resulting tree. The nodes live in
// the arenas and `top` is just a handle into them, so both arenas have to stay alive until the
// text is formatted.
std::string optimized_plan_text(LazyFrame lf) {
  // Flags and arenas are taken before `lf` is moved into the plan below; after that move the frame
  // can no longer be asked for them.
  const OptFlags flags = lf.flags();
  Arenas arenas = lf.get_arenas();
  std::vector<plan::Node> scratch;
  // The callback would turn an expression into a predicate for the readers. It returns null here
  // because the plan is only printed and nothing gets read.
  Result<plan::Node> top =
      plan::run_optimizer(std::move(lf).into_plan(), flags.bits, arenas.first, arenas.second, scratch,
                          [](const plan::ExprIR&, plan::NodeArena<plan::ExprNode>&, const Schema&)
                              -> std::shared_ptr<const plan::IoPredicate> { return nullptr; });
  // The streamed message is evaluated only when the expectation fails, so error() is not touched
  // on a good result. The same pattern is used throughout these tests.
  EXPECT_TRUE(top.has_value()) << top.error().display();
  plan::StringSink sink;
  EXPECT_TRUE(plan::format_ir_tree(arenas.first, arenas.second, *top, false, sink));
  return sink.str();
}

// Keeps the frame's column order, so comparing two of these lists checks the order of the columns
// as well as their names.
std::vector<std::string> names_of(const DataFrame& df) {
  std::vector<std::string> out;
  for (const Column& c : df.columns()) out.emplace_back(c.name());
  return out;
}

// Rows as text, sorted: the join leaves the order of its rows open.
std::vector<std::string> sorted_rows(const DataFrame& df) {
  // Each row starts as an empty string and grows by one cell per column, each cell closed by a
  // bar: id 1 with a null beside it reads "Int64(1)|Null|". The type is part of the text, so rows
  // that differ only in dtype do not compare equal.
  std::vector<std::string> rows(df.height());
  for (const Column& c : df.columns()) {
    const Series& s = c.materialized_series();
    for (size_t i = 0; i < df.height(); ++i) rows[i] += any_value_debug(s.get_value_unchecked(i)) + "|";
  }
  std::sort(rows.begin(), rows.end());
  return rows;
}

// Key 1 is only on the left, 4 only on the right, 2 matches once and 3 matches two right rows.
// That gives 3 inner rows, 4 for left (plus key 1), 4 for right (plus key 4) and 5 for full.
// Column `a` is in both files, so the right one comes out as `a_right`. Changing a key here
// changes the expected counts below.
struct TempFiles {
  TempCsv left{"left", "id,a,b\n1,10,x\n2,20,y\n3,30,z\n"};
  TempCsv right{"right", "id,a,c\n2,200,1.5\n3,300,2.5\n3,301,3.5\n4,400,4.5\n"};
};

TEST(JoinQueryTest, OutputSchemaByKindAndKeyMerge) {
  TempFiles f;
  struct Case {
    JoinKind how;
    KeyMergeRule coalesce;
    std::vector<std::string> names;
    size_t rows;
  };
  // A right join that merges its keys keeps the right one, so `id` leaves the front and stands
  // where the right input's columns begin, after `a` and `b`. KeepColumns brings back both keys,
  // the right one as `id_right`. A full join does so by default and merges them only under
  // CoalesceColumns.
  const std::vector<Case> cases = {
      {JoinKind::Inner, KeyMergeRule::JoinSpecific, {"id", "a", "b", "a_right", "c"}, 3},
      {JoinKind::Inner, KeyMergeRule::KeepColumns, {"id", "a", "b", "id_right", "a_right", "c"}, 3},
      {JoinKind::Left, KeyMergeRule::JoinSpecific, {"id", "a", "b", "a_right", "c"}, 4},
      {JoinKind::Right, KeyMergeRule::JoinSpecific, {"a", "b", "id", "a_right", "c"}, 4},
      {JoinKind::Right, KeyMergeRule::KeepColumns, {"id", "a", "b", "id_right", "a_right", "c"}, 4},
      {JoinKind::Full, KeyMergeRule::JoinSpecific, {"id", "a", "b", "id_right", "a_right", "c"}, 5},
      {JoinKind::Full, KeyMergeRule::CoalesceColumns, {"id", "a", "b", "a_right", "c"}, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(ops::join_kind_text(c.how)) + " " + std::string(ops::key_merge_rule_debug(c.coalesce)));
    LazyFrame lf = scan(f.left.path()).join(scan(f.right.path()), {plan::col("id")}, {plan::col("id")},
                                            join_options(c.how, c.coalesce));
    ASSERT_OK_AND_ASSIGN(DataFrame df, collect_lazy(std::move(lf)));
    EXPECT_EQ(names_of(df), c.names);
    EXPECT_EQ(df.height(), c.rows);
    for (const Column& col : df.columns()) {
      const std::string_view n = col.name();
      // All names besides `b` and `c` are expected to be int64, which covers the suffixed
      // `id_right` and `a_right` and shows that merging keys or filling nulls leaves the dtype
      // alone.
      EXPECT_EQ(col.dtype(), n == "b" ? DataType::string() : n == "c" ? DataType::float64() : DataType::int64()) << n;
    }
  }
}

TEST(JoinQueryTest, RowsOfEachKind) {
  TempFiles f;
  auto run = [&](JoinKind how) {
    LazyFrame lf = scan(f.left.path()).join(scan(f.right.path()), {plan::col("id")}, {plan::col("id")},
                                            join_options(how));
    // Selecting after the join means `a_right` is looked up in the joined schema, where the right
    // input's clashing column already has its suffix.
    Result<DataFrame> df = collect_lazy(std::move(lf).select({plan::col("id"), plan::col("a_right")}));
    EXPECT_TRUE(df) << df.error().display();
    return sorted_rows(*df);
  };
  EXPECT_EQ(run(JoinKind::Inner), (std::vector<std::string>{"Int64(2)|Int64(200)|", "Int64(3)|Int64(300)|",
                                                            "Int64(3)|Int64(301)|"}));
  // Key 1 has no partner, so its row stays with a null in `a_right`; key 3 appears twice because
  // it matches both 300 and 301.
  EXPECT_EQ(run(JoinKind::Left), (std::vector<std::string>{"Int64(1)|Null|", "Int64(2)|Int64(200)|",
                                                           "Int64(3)|Int64(300)|", "Int64(3)|Int64(301)|"}));
}

// Lists of categories as join keys, alone and beside a number, pair the rows their texts pair; in
// memory and streamed, at one and four threads.
TEST(JoinQueryTest, ListsOfCategoriesJoinAsTheirTexts) {
  // Row 3 becomes "3,t1,1", since 3 * 7 % 5 is 1, and row 10 becomes "10,,0" with an empty text.
  // As 17 and 2 share no factor, the 120 rows cover all 34 pairs of g and k, so grouping by both
  // gives 34 lists.
  std::string text = "g,s,k\n";
  for (int r = 0; r < 120; ++r) {
    text += std::to_string(r % 17) + "," + (r % 11 == 10 ? "" : "t" + std::to_string(r * 7 % 5)) + "," +
            std::to_string(r % 2) + "\n";
  }
  const TempCsv csv("cat_lists", text);
  for (const char* threads : {"1", "4"}) {
    SCOPED_TRACE(threads);
    // The body runs in a child process with the thread limit in its environment, leaving the
    // parent's settings alone. Expectations that fail in the child are not seen by the parent's
    // test, so the body returns whether it passed and the parent checks the exit code.
    const int rc = test::run_in_child({{"VEXIL_MAX_THREADS", threads}}, [&] {
      // Declared first, so it is destroyed last and stays in place for all the casts, groupings
      // and joins of this body.
      StringCacheHolder cache;
      // One row per g: the list of its texts (as String, Categorical or Enum) and its k.
      auto lists = [&](std::optional<DataType> as) {
        LazyFrame lf = scan(csv.path());
        // The cast comes before the grouping, so the lists are built from categories and their
        // inner type is the cast type. Without a type the column stays String and serves as the
        // reference.
        if (as) lf = std::move(lf).with_columns({plan::alias(plan::cast(plan::col("s"), *as), NameStr("s"))});
        Result<DataFrame> df = collect_lazy(std::move(lf).group_by_agg({plan::col("g"), plan::col("k")},
                                                                        plan::col("s"), false));
        EXPECT_TRUE(df) << df.error().display();
        const DataType* t = df->schema()->get("s");
        // Only the tag of the inner type is compared; the order of a categorical or the category
        // list of an Enum is not checked here.
        EXPECT_TRUE(t && t->is(DTag::List) && t->inner().tag() == (as ? as->tag() : DTag::String));
        return *df;
      };
      // Joins the frame with itself and names each pair of rows by `g` and `g_right`. The rows are
      // sorted, so results from different thread counts and from the streamed run can be compared
      // directly.
      auto pairs = [&](const DataFrame& frame, std::vector<const char*> keys, bool streamed) {
        std::vector<plan::Expr> on;
        for (const char* k : keys) on.push_back(plan::col(k));
        LazyFrame lf = LazyFrame::from_frame(frame).join(LazyFrame::from_frame(frame), on, on,
                                                         join_options(JoinKind::Inner));
        // std::move is only a cast, so lf.flags() still reads an intact frame; the arguments are
        // evaluated before with_flags runs.
        if (streamed) lf = std::move(lf).with_flags(lf.flags().with(OptFlags::kStreaming));
        Result<DataFrame> df = collect_lazy(std::move(lf).select({plan::col("g"), plan::col("g_right")}));
        EXPECT_TRUE(df) << df.error().display();
        return df ? sorted_rows(*df) : std::vector<std::string>{};
      };
      const DataFrame strings = lists(std::nullopt);
      // The Enum lists its categories from t4 down to t0, the reverse of their text order, and has
      // to hold each text the rows can contain, t0 to t4.
      const std::vector<DataType> kinds = {
          DataType::categorical(), DataType::categorical(nullptr, CategoryOrder::Lexical),
          DataType::enum_(category_map_local_from_categories({"t4", "t3", "t2", "t1", "t0"}).value())};
      for (const std::vector<const char*>& keys : {std::vector<const char*>{"s"}, {"s", "k"}}) {
        const std::vector<std::string> want = pairs(strings, keys, false);
        // Each row pairs at least with itself, which alone gives as many pairs as rows. More pairs
        // than that prove that different rows share an equal list, so the comparison below is not
        // just rows meeting themselves.
        EXPECT_GT(want.size(), strings.height());  // some lists pair with others
        for (const DataType& kind : kinds) {
          const DataFrame cats = lists(kind);
          for (bool streamed : {false, true}) {
            SCOPED_TRACE(testing::Message() << kind.display() << " keys " << keys.size() << " streamed " << streamed);
            EXPECT_EQ(pairs(cats, keys, streamed), want);
          }
        }
      }
      return !::testing::Test::HasFailure();
    });
    EXPECT_EQ(rc, 0);
  }
}

// Output row i pairs left row i / 4 with right row i % 4. Row 3 is therefore the last one for left
// id 1, and row 4 starts over with left id 2 and the first right row, whose id is 2. With no keys
// there is nothing to merge, so both id columns stay.
TEST(JoinQueryTest, CrossJoinPairsEveryRowLeftMajor) {
  TempFiles f;
  LazyFrame lf = scan(f.left.path()).join(scan(f.right.path()), {}, {}, join_options(JoinKind::Cross));
  ASSERT_OK_AND_ASSIGN(DataFrame df, collect_lazy(std::move(lf)));
  EXPECT_EQ(names_of(df), (std::vector<std::string>{"id", "a", "b", "id_right", "a_right", "c"}));
  ASSERT_EQ(df.height(), 12u);
  const Series& id = df.columns()[0].materialized_series();
  const Series& id_right = df.columns()[3].materialized_series();
  EXPECT_EQ(any_value_debug(id.get_value_unchecked(3)), "Int64(1)");
  EXPECT_EQ(any_value_debug(id.get_value_unchecked(4)), "Int64(2)");
  EXPECT_EQ(any_value_debug(id_right.get_value_unchecked(4)), "Int64(2)");
}

// The plan text with the two scanned paths shown as "left.csv" and "right.csv".
std::string with_short_paths(std::string text, const TempFiles& f) {
  for (const auto& [path, name] : {std::pair{f.left.path(), "left.csv"}, std::pair{f.right.path(), "right.csv"}}) {
    // The search restarts from the beginning after each replacement and ends when the path is
    // gone. It can end because the short name does not contain the full path.
    for (size_t at = text.find(path); at != std::string::npos; at = text.find(path)) text.replace(at, path.size(), name);
  }
  return text;
}

TEST(JoinQueryTest, ExplainTexts) {
  TempFiles f;
  auto text = [&](JoinKind how) {
    return with_short_paths(optimized_plan_text(scan(f.left.path()).join(scan(f.right.path()), {plan::col("id")},
                                                                         {plan::col("id")}, join_options(how))),
                            f);
  };
  auto expected = [](std::string_view how) {
    return fmt::format(
        "{0} JOIN:\nLEFT PLAN ON: [col(\"id\")]\n  Csv SCAN [left.csv]\n  PROJECT */3 COLUMNS\n"
        "RIGHT PLAN ON: [col(\"id\")]\n  Csv SCAN [right.csv]\n  PROJECT */3 COLUMNS\nEND {0} JOIN",
        how);
  };
  EXPECT_EQ(text(JoinKind::Inner), expected("INNER"));
  EXPECT_EQ(text(JoinKind::Left), expected("LEFT"));
  EXPECT_EQ(text(JoinKind::Full), expected("FULL"));
}

// Collects with VEXIL_VERBOSE set and returns the join's own verbose lines.
std::vector<std::string> join_verbose_lines(LazyFrame lf) {
  // Set just around the collect and cleared afterwards, so that other tests in this process do not
  // print verbose lines.
  setenv("VEXIL_VERBOSE", "1", 1);
  ::testing::internal::CaptureStderr();
  Result<DataFrame> df = collect_lazy(std::move(lf));
  const std::string err = ::testing::internal::GetCapturedStderr();
  unsetenv("VEXIL_VERBOSE");
  EXPECT_TRUE(df.has_value()) << df.error().display();
  std::vector<std::string> lines;
  for (size_t at = 0; at < err.size();) {
    // For a last line without a newline `end` is npos: substr then takes what is left of the text,
    // and `at` is set to the size, which ends the loop.
    const size_t end = err.find('\n', at);
    std::string line = err.substr(at, end - at);
    if (line.starts_with("join parallel") || line.ends_with("join dataframes finished")) lines.push_back(line);
    at = end == std::string::npos ? err.size() : end + 1;
  }
  return lines;
}

TEST(JoinQueryTest, InputsRunSideBySideUnlessTheyReadACommonFile) {
  TempFiles f;
  struct Case {
    const char* what;
    bool same_file;
    bool allow, force;
    bool parallel;
  };
  // The four cases follow one rule: force wins outright; otherwise the inputs run in parallel only
  // if that is allowed and they do not read the same file. So one file with allow gives false, and
  // one file with force gives true.
  const std::vector<Case> cases = {
      {"one file, allowed", true, true, false, false},
      {"two files, allowed", false, true, false, true},
      {"one file, forced", true, false, true, true},
      {"two files, neither flag", false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    plan::JoinOptions o = join_options(JoinKind::Inner);
    o.allow_parallel = c.allow;
    o.force_parallel = c.force;
    LazyFrame lf = scan(f.left.path()).join(scan(c.same_file ? f.left.path() : f.right.path()), {plan::col("id")},
                                            {plan::col("id")}, o);
    // The whole list is compared, so the join has to print its choice exactly once and before its
    // finishing line.
    EXPECT_EQ(join_verbose_lines(std::move(lf)),
              (std::vector<std::string>{fmt::format("join parallel: {}", c.parallel),
                                        "INNER join dataframes finished"}));
  }
}

plan::Expr int_lit(int64_t v) { return plan::lit(plan::LitValue{plan::litv::DynInt{v}}); }
plan::Expr gt(const char* column, int64_t v) {
  return plan::binary_expr(plan::col(column), plan::Operator::Gt, int_lit(v));
}

// Clearing all the bits turns the optimizer's passes off. Collecting with these flags gives the
// reference that optimised runs are compared with.
OptFlags no_optimisation() {
  OptFlags none;
  none.bits = 0;
  return none;
}

// Keys 1 and 4 are only on the left, 5 only on the right, 2 matches once and 3 twice. Outer joins
// therefore have null rows on either side, which is what makes moving a filter below them change
// the result. `a` is in both files, so the right one becomes `a_right`.
struct PushFiles {
  TempCsv left{"push_left", "k,a,b\n1,1,10\n2,2,20\n3,3,30\n4,4,40\n"};
  TempCsv right{"push_right", "k,c,a\n2,5,7\n3,0,8\n3,6,9\n5,7,1\n"};
};

TEST(JoinQueryTest, PredicatesMoveIntoTheInputsTheyFilter) {
  PushFiles f;
  struct Case {
    const char* what;
    JoinKind how;
    plan::Expr predicate;
    // Where the predicate has to end up: `left` and `right` for a selection in that input's half
    // of the plan, `above` for a filter that stays on top of the join.
    bool left, right, above;
  };
  // A filter may move into an input only if the join cannot bring back rows it removed. Take `c >
  // 2` over the left join: above it, the rows (2, 5) and (3, 6) remain. Applied to the right file
  // first, left keys 1 and 4 would still come out with a null `c`, giving four rows. The right
  // join mirrors this for `b`. In the case of the clashing name, `a` means the left column
  // although the right file has an `a` too, so it must not be applied there.
  const std::vector<Case> cases = {
      {"inner, left-only column", JoinKind::Inner, gt("b", 15), true, false, false},
      {"inner, key column", JoinKind::Inner, gt("k", 2), true, true, false},
      {"inner, right-only column", JoinKind::Inner, gt("c", 2), false, true, false},
      {"inner, columns of both inputs", JoinKind::Inner,
       plan::binary_expr(plan::col("b"), plan::Operator::Gt, plan::col("c")), false, false, true},
      {"inner, a clashing right column under its suffix", JoinKind::Inner, gt("a_right", 7), false, false, true},
      {"inner, key equality", JoinKind::Inner, plan::binary_expr(plan::col("k"), plan::Operator::Eq, int_lit(3)),
       false, false, true},
      {"inner, no column", JoinKind::Inner, plan::binary_expr(int_lit(1), plan::Operator::Lt, int_lit(2)), true,
       true, false},
      {"left, right-only column", JoinKind::Left, gt("c", 2), false, false, true},
      {"left, key column", JoinKind::Left, gt("k", 2), true, true, false},
      {"right, left-only column", JoinKind::Right, gt("b", 15), false, false, true},
      {"right, right-only column", JoinKind::Right, gt("c", 2), false, true, false},
      {"right, a clashing name read from the left", JoinKind::Right, gt("a", 2), false, false, true},
      {"full, key column", JoinKind::Full, gt("k", 2), false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A function rather than a frame, because printing and collecting each consume the frame they
    // are given and three are needed per case.
    auto query = [&] {
      return scan(f.left.path()).join(scan(f.right.path()), {plan::col("k")}, {plan::col("k")}, join_options(c.how))
          .filter(c.predicate);
    };
    const std::string text = optimized_plan_text(query());
    const size_t right_at = text.find("RIGHT PLAN ON");
    // Has to be fatal: with npos the substr call for the right half would throw.
    ASSERT_NE(right_at, std::string::npos) << text;
    const std::string left_part = text.substr(0, right_at);
    const std::string right_part = text.substr(right_at);
    EXPECT_EQ(left_part.find("SELECTION") != std::string::npos, c.left) << text;
    EXPECT_EQ(right_part.find("SELECTION") != std::string::npos, c.right) << text;
    // A filter left above the join is printed first and as FILTER, not SELECTION, so it is not
    // mistaken for one in the left half, although the text before the split includes it.
    EXPECT_EQ(text.starts_with("FILTER"), c.above) << text;
    ASSERT_OK_AND_ASSIGN(DataFrame optimised, collect_lazy(query()));
    ASSERT_OK_AND_ASSIGN(DataFrame plain, collect_lazy(query().with_flags(no_optimisation())));
    // Moving a filter to the wrong side would show up here as missing or extra rows, even if the
    // plan text looked as expected.
    EXPECT_EQ(sorted_rows(optimised), sorted_rows(plain));
  }
}

TEST(JoinQueryTest, FiltersOverACrossJoinCollapseIntoAJoin) {
  TempCsv left{"cross_left", "a,x\n1,1\n2,2\n3,3\n"};
  // With the left file this gives each case some rows: two for `a == b` with `c > 1`, three for
  // `x_right == x` (1 once, 3 twice) and three for `a < c`, namely 1 < 2, 1 < 3 and 2 < 3.
  TempCsv right{"cross_right", "b,c,x\n1,0,1\n2,2,3\n3,3,3\n3,1,8\n"};
  struct Case {
    const char* what;
    std::vector<plan::Expr> filters;
    std::string plan;
  };
  auto eq = [](const char* l, const char* r) { return plan::binary_expr(plan::col(l), plan::Operator::Eq, plan::col(r)); };
  // An equality between the inputs becomes the keys of an inner join, and an inequality becomes a
  // nested loop join. In the second case the right key is printed as `x`, since below the join the
  // column has its file's name; the suffix exists only in the output.
  const std::vector<Case> cases = {
      {"a == b, then c > 1", {eq("a", "b"), gt("c", 1)},
       "FILTER [(col(\"c\")) > (1)] FROM\n  INNER JOIN:\n  LEFT PLAN ON: [col(\"a\")]\n"
       "    Csv SCAN [left.csv]\n    PROJECT */2 COLUMNS\n  RIGHT PLAN ON: [col(\"b\")]\n    Csv SCAN [right.csv]\n"
       "    PROJECT */3 COLUMNS\n  END INNER JOIN"},
      {"x_right == x", {eq("x_right", "x")},
       "INNER JOIN:\nLEFT PLAN ON: [col(\"x\")]\n  Csv SCAN [left.csv]\n  PROJECT */2 COLUMNS\n"
       "RIGHT PLAN ON: [col(\"x\")]\n  Csv SCAN [right.csv]\n  PROJECT */3 COLUMNS\nEND INNER JOIN"},
      {"a < c", {plan::binary_expr(plan::col("a"), plan::Operator::Lt, plan::col("c"))},
       "NESTED LOOP JOIN ON [(col(\"a\")) < (col(\"c\"))]:\nLEFT PLAN:\n  Csv SCAN [left.csv]\n  PROJECT */2 COLUMNS\n"
       "RIGHT PLAN:\n  Csv SCAN [right.csv]\n  PROJECT */3 COLUMNS\nEND NESTED LOOP JOIN"},
  };
  auto short_paths = [&](std::string text) {
    for (const auto& [path, name] : {std::pair{left.path(), "left.csv"}, std::pair{right.path(), "right.csv"}}) {
      for (size_t at = text.find(path); at != std::string::npos; at = text.find(path)) text.replace(at, path.size(), name);
    }
    return text;
  };
  // One filter of both conjuncts gives the plan of the two stacked filters.
  EXPECT_EQ(short_paths(optimized_plan_text(scan(left.path())
                                                .join(scan(right.path()), {}, {}, join_options(JoinKind::Cross))
                                                .filter(plan::logical_and(eq("a", "b"), gt("c", 1))))),
            cases[0].plan);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto query = [&] {
      LazyFrame lf = scan(left.path()).join(scan(right.path()), {}, {}, join_options(JoinKind::Cross));
      for (const plan::Expr& f : c.filters) lf = std::move(lf).filter(f);
      return lf;
    };
    EXPECT_EQ(short_paths(optimized_plan_text(query())), c.plan);
    ASSERT_OK_AND_ASSIGN(DataFrame optimised, collect_lazy(query()));
    ASSERT_OK_AND_ASSIGN(DataFrame plain, collect_lazy(query().with_flags(no_optimisation())));
    // The rewritten join has to keep the cross join's columns, so equal keys such as `x` and
    // `x_right` must both still be there.
    EXPECT_EQ(names_of(optimised), names_of(plain));
    EXPECT_EQ(sorted_rows(optimised), sorted_rows(plain));
    // Guards against a case where both results are empty and the comparison above would pass
    // without checking anything.
    EXPECT_GT(plain.height(), 0u);
  }
}

TEST(JoinQueryTest, EachScanReadsOnlyTheColumnsTheQueryNeeds) {
  TempCsv left{"proj_left", "k,a,b,x\n1,1,10,0\n2,2,20,0\n3,3,30,0\n"};
  TempCsv right{"proj_right", "k,c,d,y\n2,5,7,0\n3,0,8,0\n3,6,9,0\n"};
  struct Case {
    const char* what;
    JoinKind how;
    KeyMergeRule coalesce;
    std::vector<plan::Expr> select;
    // The scans' "read/all" column counts.
    std::string left_columns, right_columns;
    std::vector<std::string> names;
  };
  // The keys count as read even if they are not selected: asking for `b` and `c` reads `k` and `b`
  // on the left and `k` and `c` on the right, hence 2/4 twice. For `d` alone the left scan still
  // needs `k`, 1/4, to find the matches.
  const std::vector<Case> cases = {
      {"inner, one column of each side", JoinKind::Inner, KeyMergeRule::JoinSpecific, {plan::col("b"), plan::col("c")},
       "2/4", "2/4", {"b", "c"}},
      {"kept keys switch to merged keys when the right key is not read", JoinKind::Inner, KeyMergeRule::KeepColumns,
       {plan::col("k"), plan::col("d")}, "1/4", "2/4", {"k", "d"}},
      {"kept keys stay when the right key is read", JoinKind::Inner, KeyMergeRule::KeepColumns,
       {plan::col("k_right"), plan::col("a")}, "2/4", "1/4", {"k_right", "a"}},
      {"left join, a right column", JoinKind::Left, KeyMergeRule::JoinSpecific, {plan::col("d")}, "1/4", "2/4",
       {"d"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto query = [&] {
      return scan(left.path())
          .join(scan(right.path()), {plan::col("k")}, {plan::col("k")}, join_options(c.how, c.coalesce))
          .select(c.select);
    };
    const std::string text = optimized_plan_text(query());
    const size_t right_at = text.find("RIGHT PLAN ON");
    ASSERT_NE(right_at, std::string::npos) << text;
    EXPECT_NE(text.substr(0, right_at).find("PROJECT " + c.left_columns + " COLUMNS"), std::string::npos) << text;
    EXPECT_NE(text.substr(right_at).find("PROJECT " + c.right_columns + " COLUMNS"), std::string::npos) << text;
    ASSERT_OK_AND_ASSIGN(DataFrame optimised, collect_lazy(query()));
    ASSERT_OK_AND_ASSIGN(DataFrame plain, collect_lazy(query().with_flags(no_optimisation())));
    EXPECT_EQ(names_of(optimised), c.names);
    // The unoptimised run has to give the same names, so narrowing the scans or switching the key
    // rule may not rename or reorder what the query selected.
    EXPECT_EQ(names_of(plain), c.names);
    EXPECT_EQ(sorted_rows(optimised), sorted_rows(plain));
  }
}

}  // namespace
}  // namespace vexil::lazy
