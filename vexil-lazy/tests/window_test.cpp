/// Tests of window functions and of the per-group expression kinds through the engine: each result against
/// partitions built with a std::map in the test, the window caches on against off, and the refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "vexil-core/chunked_array/builder/list/anonymous.h"
#include "vexil-core/chunked_array/list/list.h"
#include "vexil-core/datatypes/any_value.h"
#include "vexil-core/series/downcast.h"
#include "vexil-lazy/collect.h"
#include "vexil-lazy/tests/both_ways.h"
#include "vexil-lazy/tests/temp_dir.h"
#include "vexil-plan/dsl/builders.h"
#include "vexil-plan/dsl/plan.h"
#include "vexil-testing/scoped_env.h"
#include "vexil-testing/testing.h"

namespace vexil::lazy {
namespace {

using plan::col;
using plan::Expr;
using Opt = std::optional<int64_t>;
namespace lv = plan::litv;

// Keys with a null key, values with nulls (one partition holds only nulls), unique order values, texts.
struct Rows {
  // The g partitions are null (rows 3, 8), 1 (rows 1, 4, 9), 2 (rows 0, 2, 5) and 3 (rows 6, 7).
  // Their rows are interleaved, so a result left in partition order would not match the row order.
  std::vector<Opt> g{2, 1, 2, {}, 1, 2, 3, 3, {}, 1};
  std::vector<Opt> h{0, 1, 1, 0, 1, 0, 0, 0, 1, 1};
  // Rows 6 and 7 are both null, which makes g = 3 the all-null partition: its sum is expected as 0
  // and its first value as null.
  std::vector<Opt> x{5, 3, {}, 7, 1, 2, {}, {}, 4, 6};
  // A permutation of 0 to 9 without nulls. Ordering by it has no ties, and the tests dereference
  // it without a check.
  std::vector<Opt> y{9, 2, 4, 1, 8, 0, 6, 5, 3, 7};
  std::vector<std::string> s{"e", "b", "", "c", "a", "f", "d", "g", "h", "i"};
  // The tests index every column up to this count, so the five vectors must keep the same length.
  size_t n() const { return g.size(); }
};

// Spells a null as value_text does, so expected and collected texts compare directly.
std::string text(const Opt& v) { return v ? std::to_string(*v) : "null"; }

std::string value_text(const AnyValue& v) {
  if (v.is_null()) return "null";
  if (auto t = value_as_str(v)) return std::string(*t);
  // Integers of differing widths print alike through this step, so the expectations need not name
  // the integer type of a result.
  if (auto n = value_as_i128(v)) return std::to_string(int64_t(*n));
  return any_value_debug(v);
}

// One text per row; a list row as "[a, b]".
std::vector<std::string> cell_texts(const Column& c) {
  // Rendering to text lets one comparison cover scalar and list results. A missing list gives
  // "null" while an empty one gives "[]", so the two stay distinct.
  std::vector<std::string> out;
  const Series& s = c.materialized_series();
  if (const ListColumn* lists = series_try_as_list(s)) {
    for (size_t i = 0; i < lists->len(); ++i) {
      std::optional<Series> row = list_row_series(*lists, i);
      if (!row) {
        out.push_back("null");
        continue;
      }
      std::string t = "[";
      for (size_t k = 0; k < row->len(); ++k) t += (k ? ", " : "") + value_text(row->get_value_unchecked(k));
      out.push_back(t + "]");
    }
    return out;
  }
  for (size_t i = 0; i < s.len(); ++i) out.push_back(value_text(s.get_value_unchecked(i)));
  return out;
}

// The rows live twice, in rows_ for the expected values and in a CSV file for the engine. The
// tests evaluate the same question on both and compare texts row by row.
class WindowQueryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string csv = "g,h,x,y,s\n";
    // Nulls of g and x become empty fields, not the word "null". h and y hold no nulls, so text()
    // is enough for them. Row 2 becomes "2,1,,4,".
    for (size_t r = 0; r < rows_.n(); ++r) {
      csv += (rows_.g[r] ? std::to_string(*rows_.g[r]) : "") + "," + text(rows_.h[r]) + "," +
             (rows_.x[r] ? std::to_string(*rows_.x[r]) : "") + "," + text(rows_.y[r]) + "," + rows_.s[r] + "\n";
    }
    path_ = dir_.file("w.csv");
    test_files::write_text(path_, csv);
  }

  // Builds a new scan on each call, so the queries of a test share the file but no plan.
  LazyFrame scan() const {
    Result<LazyFrame> lf = CsvScanBuilder(path_).finish();
    EXPECT_TRUE(lf.has_value());
    return std::move(*lf);
  }

  // The single output column of `select(e)`, one text per row.
  std::vector<std::string> select_one(const Expr& e) {
    DataFrame df = test_support::expect_same_both_ways([&] { return scan().select({e}); });
    // Any other width gives an empty vector, which fails the caller's comparison with ten expected
    // texts instead of indexing a missing column.
    if (df.width() != 1) return {};
    return cell_texts(df.columns()[0]);
  }

  // Rows of every partition of `key` (row order inside), keys ordered as std::map orders them.
  std::map<std::vector<Opt>, std::vector<size_t>> partitions(const std::vector<const std::vector<Opt>*>& keys) const {
    // An empty optional compares less than any value, so the null key comes first. Rows are
    // appended in ascending order, so the front of each entry is the partition's first row.
    std::map<std::vector<Opt>, std::vector<size_t>> out;
    for (size_t r = 0; r < rows_.n(); ++r) {
      std::vector<Opt> k;
      for (const auto* key : keys) k.push_back((*key)[r]);
      out[k].push_back(r);
    }
    return out;
  }

  // One text per row: `f(rows of the row's partition)` for every row of it (`per_row` gives the k-th row's value).
  std::vector<std::string> by_partition(const std::vector<const std::vector<Opt>*>& keys,
                                        const std::function<std::vector<std::string>(const std::vector<size_t>&)>& f) {
    std::vector<std::string> out(rows_.n());
    for (const auto& [k, members] : partitions(keys)) {
      const std::vector<std::string> values = f(members);
      // A single value is repeated for the whole partition, otherwise the i-th value goes to the
      // i-th member. The sum "10" of g = 1 thus lands on rows 1, 4 and 9. f must return either one
      // value or as many as there are members.
      for (size_t i = 0; i < members.size(); ++i) out[members[i]] = values[values.size() == 1 ? 0 : i];
    }
    return out;
  }

  // Its destructor removes the CSV file, so a query over scan() has to be collected while the
  // fixture is alive.
  test_files::TempDir dir_;
  std::string path_;
  Rows rows_;
};

// Passes neither an order nor a mapping, leaving both to the defaults of plan::over. Tests of
// those arguments call plan::over directly.
Expr win(Expr f, std::vector<Expr> keys) { return plan::over(std::move(f), std::move(keys)); }

TEST_F(WindowQueryTest, MappingsAgainstPartitionLoops) {
  const Rows& R = rows_;
  // A null adds nothing, so g = 2 with 5, null, 2 gives 7 and the all-null g = 3 gives 0, not
  // null.
  auto sum_of = [&](const std::vector<size_t>& rows) {
    int64_t s = 0;
    for (size_t r : rows) s += R.x[r].value_or(0);
    return std::vector<std::string>{std::to_string(s)};
  };
  auto sorted_x = [&](const std::vector<size_t>& rows) {
    std::vector<Opt> v;
    for (size_t r : rows) v.push_back(R.x[r]);
    // Nulls sort first: a null is less than any value but not less than another null, which keeps
    // the ordering strict. For g = 2 the values 5, null, 2 become null, 2, 5 and go to rows 0, 2
    // and 5 in that order.
    std::stable_sort(v.begin(), v.end(), [](const Opt& a, const Opt& b) { return !a ? bool(b) : (b && *a < *b); });
    std::vector<std::string> out;
    for (const Opt& o : v) out.push_back(text(o));
    return out;
  };
  // f returns one text for a partition-wide value or one text per member, as by_partition accepts.
  // The lambdas refer to locals of the test, so the cases must not outlive it.
  struct Case {
    const char* label;
    Expr e;
    std::vector<const std::vector<Opt>*> keys;
    std::function<std::vector<std::string>(const std::vector<size_t>&)> f;
  };
  const Case cases[] = {
      {"sum scattered", win(plan::sum(col("x")), {col("g")}), {&R.g}, sum_of},
      {"first scattered with nulls", win(plan::first(col("x")), {col("g")}), {&R.g},
       [&](const std::vector<size_t>& rows) { return std::vector<std::string>{text(R.x[rows[0]])}; }},
      {"String joined back by key", win(plan::first(col("s")), {col("g")}), {&R.g},
       [&](const std::vector<size_t>& rows) {
         // The value comes from the lowest row of the partition: for g = 2 that is row 0, so rows
         // 0, 2 and 5 all expect "e".
         return std::vector<std::string>{R.s[rows[0]].empty() ? "null" : R.s[rows[0]]};
       }},
      {"sort mapped back to the rows", win(plan::sort(col("x")), {col("g")}), {&R.g}, sorted_x},
      {"a plain column as is", win(col("x"), {col("g")}), {&R.g},
       [&](const std::vector<size_t>& rows) {
         // With no aggregation, each row keeps its own x, nulls included.
         std::vector<std::string> out;
         for (size_t r : rows) out.push_back(text(R.x[r]));
         return out;
       }},
      {"two keys", win(plan::sum(col("x")), {col("g"), col("h")}), {&R.g, &R.h}, sum_of},
      {"a literal", win(plan::lit({lv::Int64{1}}), {col("g")}), {&R.g},
       [](const std::vector<size_t>&) { return std::vector<std::string>{"1"}; }},
      {"join mapping of a list", plan::over(plan::sort(col("y")), {col("h")}, std::nullopt, plan::WindowMapping::Join),
       {&R.h},
       [&](const std::vector<size_t>& rows) {
         // The sorted list stays whole and is repeated on each row of its partition. For h = 0 the
         // y values 9, 1, 0, 6, 5 give "[0, 1, 5, 6, 9]" on rows 0, 3, 5, 6 and 7.
         std::vector<int64_t> v;
         for (size_t r : rows) v.push_back(*R.y[r]);
         std::sort(v.begin(), v.end());
         std::string t = "[";
         for (size_t i = 0; i < v.size(); ++i) t += (i ? ", " : "") + std::to_string(v[i]);
         return std::vector<std::string>{t + "]"};
       }},
  };
  for (const Case& c : cases) {
    std::vector<std::string> got = select_one(plan::alias(c.e, NameStr("r")));
    EXPECT_EQ(got, by_partition(c.keys, c.f)) << c.label;
  }
}

TEST_F(WindowQueryTest, OrderByAndExplode) {
  const Rows& R = rows_;
  // The first x in the order of y within each partition.
  std::vector<std::string> want = by_partition({&R.g}, [&](const std::vector<size_t>& rows) {
    // Keeps the row with the smallest y. For g = 2 the y values 9, 4, 0 pick row 5 and so x = 2,
    // where an unordered first would give 5; a window that ignored the order fails here.
    size_t best = rows[0];
    for (size_t r : rows)
      if (*R.y[r] < *R.y[best]) best = r;
    return std::vector<std::string>{text(R.x[best])};
  });
  EXPECT_EQ(select_one(plan::over(plan::first(col("x")), {col("g")}, std::pair{col("y"), SingleSortOptions{}})), want);
  // A cumulative form of the order: each row gets the x values of its partition sorted by y, k-th to k-th.
  want = by_partition({&R.g}, [&](std::vector<size_t> rows) {
    std::vector<size_t> ordered = rows;
    std::stable_sort(ordered.begin(), ordered.end(), [&](size_t a, size_t b) { return *R.y[a] < *R.y[b]; });
    std::vector<std::string> out(rows.size());
    // Each x taken in y order is written to the position of the row it came from. For g = 2 the
    // order is rows 5, 2, 0, yet rows 0, 2, 5 still receive 5, null, 2. The expected column
    // therefore equals x itself, which checks that the engine undoes the ordering when mapping
    // back.
    for (size_t k = 0; k < ordered.size(); ++k) out[std::find(rows.begin(), rows.end(), ordered[k]) - rows.begin()] = text(R.x[ordered[k]]);
    return out;
  });
  EXPECT_EQ(select_one(plan::over(plan::binary_expr(col("x"), plan::Operator::Plus, plan::lit({lv::Int64{0}})), {col("g")}, std::pair{col("y"), SingleSortOptions{}})),
            want);
  // Explode lays the partitions one after another, in order of their first rows.
  std::vector<std::pair<size_t, std::vector<size_t>>> by_first;
  // The map yields partitions by key with null first, so they are sorted again by first row: g = 2
  // (row 0), 1 (row 1), null (row 3), 3 (row 6). The result is 5, null, 2, 3, 1, 6, 7, 4, null,
  // null.
  for (const auto& [k, rows] : partitions({&R.g})) by_first.emplace_back(rows[0], rows);
  std::sort(by_first.begin(), by_first.end());
  want.clear();
  for (const auto& [first, rows] : by_first)
    for (size_t r : rows) want.push_back(text(R.x[r]));
  // Output positions no longer match input rows under this mapping, so the expectation is built by
  // appending and not through by_partition.
  EXPECT_EQ(select_one(plan::over(col("x"), {col("g")}, std::nullopt, plan::WindowMapping::Explode)), want);
}

TEST_F(WindowQueryTest, CachedWindowsEqualWindowsAlone) {
  // Several windows over one key share one partition and its caches; each must equal its lone evaluation.
  const std::vector<Expr> windows = {
      plan::alias(win(plan::sum(col("x")), {col("g")}), NameStr("a")),
      plan::alias(win(plan::first(col("x")), {col("g")}), NameStr("b")),
      plan::alias(win(plan::sort(col("x")), {col("g")}), NameStr("c")),
      plan::alias(win(plan::first(col("s")), {col("g")}), NameStr("d")),
      plan::alias(win(plan::max(col("y")), {col("g")}), NameStr("e")),
  };
  DataFrame together = test_support::expect_same_both_ways([&] { return scan().select(windows); });
  // Stops the test on a wrong width, because the loop below indexes the columns by window number.
  ASSERT_EQ(together.width(), windows.size());
  for (size_t i = 0; i < windows.size(); ++i) {
    DataFrame alone = test_support::expect_same_both_ways([&] { return scan().select({windows[i]}); });
    // Wraps the one column in a frame of its own so that both sides go through the same row
    // rendering.
    ASSERT_OK_AND_ASSIGN(DataFrame col_i, frame_new({together.columns()[i]}));
    EXPECT_EQ(test_support::rows_in_order(col_i), test_support::rows_in_order(alone)) << i;
  }
  // Keys of one name but different values (`g` and `g % 2`) must not share cached groups in a predicate.
  const Expr by_g = win(plan::sum(col("y")), {col("g")});
  // Parity merges g = 1 and g = 3 into one partition. The y sums by g are 17 for 1, 13 for 2, 11
  // for 3 and 4 for null; by parity they are 28 for odd, 13 for even and 4 for null.
  const Expr by_parity = win(plan::sum(col("y")), {plan::binary_expr(col("g"), plan::Operator::Modulus, plan::lit({lv::Int64{2}}))});
  // Doubling maps distinct keys to distinct keys, so this window has the partitions of g and must
  // give equal sums on every row.
  const Expr by_double = win(plan::sum(col("y")), {plan::binary_expr(col("g"), plan::Operator::Multiply, plan::lit({lv::Int64{2}}))});
  DataFrame kept = test_support::expect_same_both_ways([&] {
    return scan().filter(plan::binary_expr(plan::binary_expr(by_g, plan::Operator::Lt, by_parity), plan::Operator::And,
                                           plan::binary_expr(by_g, plan::Operator::Eq, by_double)));
  });
  const Rows& R = rows_;
  std::map<Opt, int64_t> sum_g, sum_parity;
  for (size_t r = 0; r < R.n(); ++r) {
    sum_g[R.g[r]] += *R.y[r];
    // A null g keeps a null parity, as the engine's null key is expected to stay a partition of
    // its own.
    sum_parity[R.g[r] ? Opt(*R.g[r] % 2) : Opt()] += *R.y[r];
  }
  size_t want = 0;
  // Only the less-than half is counted, since the equality half holds on every row. 17 < 28 keeps
  // three rows of g = 1 and 11 < 28 keeps two of g = 3, while 13 and 4 equal their parity sums, so
  // five rows remain. Groups shared between g and g % 2 would make the sums equal and keep none.
  for (size_t r = 0; r < R.n(); ++r) want += sum_g[R.g[r]] < sum_parity[R.g[r] ? Opt(*R.g[r] % 2) : Opt()] ? 1 : 0;
  EXPECT_EQ(kept.height(), want);
}

TEST_F(WindowQueryTest, ResultsInExpressionOrder) {
  DataFrame df = test_support::expect_same_both_ways([&] {
    // Plain columns and windows over different keys alternate, and the last expression combines
    // two windows. An engine that evaluates windows grouped by key must still put the results back
    // in the order written here.
    return scan().select({col("x"), plan::alias(win(plan::sum(col("x")), {col("g")}), NameStr("w1")), col("y"),
                          plan::alias(win(plan::min(col("y")), {col("h")}), NameStr("w2")),
                          plan::alias(plan::binary_expr(win(plan::sum(col("x")), {col("g")}), plan::Operator::Plus,
                                                        win(plan::max(col("x")), {col("g")})),
                                      NameStr("two"))});
  });
  EXPECT_EQ(test_support::column_names(df), (std::vector<std::string>{"x", "w1", "y", "w2", "two"}));
}

TEST(WindowFrameTest, ListKeysJoinBackThroughTheirRowEncoding) {
  // Partitions of a List key: [1, 2] (rows 0, 2), [3] (rows 1, 4), [] (row 3) and a missing list (row 5).
  AnonymousListBuilder keys(NameStr("k"), 6, DataType::int64());
  auto ints = [](std::vector<int64_t> v) { return wrap_column_as_series(Int64Column::from_slice("", v)); };
  ASSERT_OK(keys.push_series(ints({1, 2})));
  ASSERT_OK(keys.push_series(ints({3})));
  ASSERT_OK(keys.push_series(ints({1, 2})));
  // A zero-length series appends an empty list, which is a present value and not the missing list
  // pushed last.
  ASSERT_OK(keys.push_series(series_full_null(NameStr(""), 0, DataType::int64())));
  ASSERT_OK(keys.push_series(ints({3})));
  keys.push_null_list();
  const std::vector<std::string_view> texts{"a", "b", "c", "d", "e", "f"};
  auto df = std::make_shared<const DataFrame>(*frame_new(
      {Column(wrap_column_as_series(keys.finish())), Column(wrap_column_as_series(StringColumn::from_slice("s", texts)))}));
  auto query = [&] {
    // The scan reads the frame from memory, so the list key reaches the window without passing
    // through a CSV file.
    return LazyFrame::from_plan(plan::QueryPlan(plan::qp::DataFrameScan{df, df->schema()}))
        .select({plan::alias(win(plan::first(col("s")), {col("k")}), NameStr("r"))});
  };
  DataFrame out = test_support::expect_same_both_ways(query);
  ASSERT_EQ(out.width(), 1u);
  // Equal lists share the first text of their partition: rows 0 and 2 get "a", rows 1 and 4 get
  // "b". The empty and the missing list keep separate partitions, "d" and "f"; merging them would
  // give "d" on row 5.
  EXPECT_EQ(cell_texts(out.columns()[0]), (std::vector<std::string>{"a", "b", "a", "d", "b", "f"}));
}

// Per-group kinds planned through a group-by, against loops over each key's rows.
TEST_F(WindowQueryTest, PerGroupKindsInAGroupBy) {
  const Rows& R = rows_;
  auto x_of = [&](const std::vector<size_t>& rows) {
    std::vector<Opt> v;
    for (size_t r : rows) v.push_back(R.x[r]);
    return v;
  };
  // Must produce the same format as cell_texts, including "[]" for a group with no values left.
  auto list = [](const std::vector<Opt>& v) {
    std::string t = "[";
    for (size_t i = 0; i < v.size(); ++i) t += (i ? ", " : "") + text(v[i]);
    return t + "]";
  };
  const Expr zero = plan::lit({lv::Int64{0}});
  struct Case {
    const char* label;
    Expr agg;
    std::function<std::string(const std::vector<size_t>&)> want;
  };
  const Case cases[] = {
      {"filter", plan::filter(col("x"), plan::binary_expr(col("y"), plan::Operator::Gt, plan::lit({lv::Int64{3}}))),
       [&](const std::vector<size_t>& rows) {
         // A group that loses all its rows stays in the result with an empty list: g = null has y
         // values 1 and 3, so it expects "[]". A null x whose y passes is kept, so g = 3 gives
         // "[null, null]".
         std::vector<Opt> v;
         for (size_t r : rows)
           if (*R.y[r] > 3) v.push_back(R.x[r]);
         return list(v);
       }},
      {"ternary", plan::build_ternary(plan::binary_expr(col("y"), plan::Operator::Gt, plan::lit({lv::Int64{3}})), col("x"), zero),
       [&](const std::vector<size_t>& rows) {
         // Unlike the filter, the result keeps the group's length. For g = 1 the y values 2, 8, 7
         // turn x = 3, 1, 6 into "[0, 1, 6]".
         std::vector<Opt> v;
         for (size_t r : rows) v.push_back(*R.y[r] > 3 ? R.x[r] : Opt(0));
         return list(v);
       }},
      {"gather one", plan::gather(col("y"), zero, true), [&](const std::vector<size_t>& rows) { return text(R.y[rows[0]]); }},
      {"slice", plan::slice(col("y"), plan::lit({lv::Int64{-2}}), plan::lit({lv::Int64{5}})),
       [&](const std::vector<size_t>& rows) {
         std::vector<Opt> v;
         // An offset of -2 counts from the end of each group, and the length 5 is cut to the rows
         // present. For g = 1 the y values 2, 8, 7 give "[8, 7]".
         for (size_t i = rows.size() >= 2 ? rows.size() - 2 : 0; i < rows.size(); ++i) v.push_back(R.y[rows[i]]);
         return list(v);
       }},
      {"sort_by", plan::sort_by(col("x"), {col("y")}),
       [&](std::vector<size_t> rows) {
         // Sorts its own copy of the row numbers, leaving the shared groups untouched for later
         // cases. For g = 1 the y order is rows 1, 9, 4, so x becomes "[3, 6, 1]".
         std::stable_sort(rows.begin(), rows.end(), [&](size_t a, size_t b) { return *R.y[a] < *R.y[b]; });
         return list(x_of(rows));
       }},
  };
  std::map<Opt, std::vector<size_t>> groups;
  for (size_t r = 0; r < R.n(); ++r) groups[R.g[r]].push_back(r);
  for (const Case& c : cases) {
    DataFrame df = test_support::expect_same_both_ways(
        [&] { return scan().group_by_agg({col("g")}, plan::alias(c.agg, NameStr("r")), false); }, false);
    ASSERT_EQ(df.width(), 2u) << c.label;
    std::vector<std::string> got;
    const std::vector<std::string> keys = cell_texts(df.columns()[0]);
    const std::vector<std::string> vals = cell_texts(df.columns()[1]);
    // Each value is tied to its key before sorting, so the comparison ignores the order of the
    // groups but still catches a value placed under the wrong key.
    for (size_t i = 0; i < df.height(); ++i) got.push_back(keys[i] + ":" + vals[i]);
    std::sort(got.begin(), got.end());
    std::vector<std::string> want;
    for (const auto& [k, rows] : groups) {
      std::string w = c.want(rows);
      want.push_back(text(k) + ":" + w);
    }
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want) << c.label;
  }
}

TEST_F(WindowQueryTest, TernaryUnderThePartitionedGroupBy) {
  // Has to be set before the query runs and lasts for the scope of this test.
  test::ScopedEnv force("VEXIL_FORCE_PARTITION", "1");
  const Rows& R = rows_;
  const Expr picked = plan::build_ternary(plan::binary_expr(col("y"), plan::Operator::Gt, plan::lit({lv::Int64{3}})),
                                          col("x"), plan::lit({lv::Int64{0}}));
  DataFrame df = test_support::expect_same_both_ways(
      [&] { return scan().group_by_agg({col("g")}, plan::alias(plan::sum(picked), NameStr("r")), false); }, false);
  std::map<Opt, int64_t> want;
  // The choice is made per row before summing. For g = 2, row 0 gives 5, row 2 passes with a null
  // x that adds nothing, and row 5 gives 0, so the sum is 5.
  for (size_t r = 0; r < R.n(); ++r) want[R.g[r]] += *R.y[r] > 3 ? R.x[r].value_or(0) : 0;
  std::vector<std::string> expected, got;
  for (const auto& [k, v] : want) expected.push_back(text(k) + ":" + std::to_string(v));
  const std::vector<std::string> keys = cell_texts(df.columns()[0]);
  const std::vector<std::string> vals = cell_texts(df.columns()[1]);
  for (size_t i = 0; i < df.height(); ++i) got.push_back(keys[i] + ":" + vals[i]);
  std::sort(expected.begin(), expected.end());
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, expected);
}

TEST_F(WindowQueryTest, Refusals) {
  struct Case {
    const char* label;
    // Builds the query only when its case runs. Constructing the plan is expected to succeed, and
    // the error is checked on the result of collecting it.
    std::function<LazyFrame()> query;
    ErrorKind kind;
    const char* text;
  };
  const Expr one = plan::lit({lv::Int64{1}});
  const Case cases[] = {
      {"non-Boolean mask", [&] { return scan().select({plan::filter(col("x"), col("y"))}); }, ErrorKind::SchemaMismatch,
       "expected `Boolean`"},
      {"non-Boolean predicate", [&] { return scan().select({plan::build_ternary(col("y"), col("x"), one)}); },
       ErrorKind::SchemaMismatch, "expected `Boolean`"},
      {"non-integer index", [&] { return scan().select({plan::gather(col("x"), plan::lit({lv::Float64{1.0}}))}); },
       ErrorKind::InvalidOperation, "expected integers as index"},
      {"out-of-range position", [&] { return scan().select({plan::gather(col("x"), plan::lit({lv::Int64{50}}))}); },
       ErrorKind::OutOfBounds, "gather indices are out of bounds"},
      {"order-by of the wrong length",
       [&] {
         // The order expression yields 3 values for a frame of 10 rows, and both numbers appear in
         // the expected message.
         return scan().select({plan::over(plan::sum(col("x")), {col("g")},
                                          std::pair{plan::slice(col("y"), plan::lit({lv::Int64{0}}), plan::lit({lv::Int64{3}})),
                                                    SingleSortOptions{}})});
       },
       ErrorKind::ShapeMismatch, "the order by expression evaluated to a length: 3 that doesn't match the input DataFrame: 10"},
      {"window inside an aggregation",
       [&] { return scan().group_by_agg({col("g")}, win(plan::sum(col("x")), {col("h")}), false); },
       ErrorKind::InvalidOperation, "window expression not allowed in aggregation"},
      {"implode then aggregation", [&] { return scan().group_by_agg({col("g")}, plan::sum(plan::implode(col("x"))), false); },
       ErrorKind::InvalidOperation, "'implode' followed by an aggregation is not allowed"},
      {"implode then slice",
       [&] { return scan().group_by_agg({col("g")}, plan::slice(plan::implode(col("x")), plan::lit({lv::Int64{0}}), one), false); },
       ErrorKind::InvalidOperation, "'implode' followed by a slice during aggregation is not allowed"},
  };
  for (const Case& c : cases) {
    Result<DataFrame> r = collect_lazy(c.query());
    // Ends the test on an unexpected success, because the checks below read the error.
    ASSERT_FALSE(r.has_value()) << c.label;
    EXPECT_EQ(r.error().kind(), c.kind) << c.label << ": " << r.error().display();
    // Searches for a fragment, so text that the engine adds around the message does not matter.
    EXPECT_NE(r.error().display().find(c.text), std::string::npos) << c.label << ": " << r.error().display();
  }
}

}  // namespace
}  // namespace vexil::lazy
