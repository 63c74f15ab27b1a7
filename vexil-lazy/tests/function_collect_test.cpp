/// Function expressions collected from a CSV scan: selections, filters and group aggregations answer
/// what the plain plan answers, on one thread and on four.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "vexil-lazy/collect.h"
#include "vexil-lazy/frame.h"
#include "vexil-lazy/tests/both_ways.h"
#include "vexil-plan/dsl/builders.h"
#include "vexil-testing/testing.h"

namespace vexil::lazy {
namespace {

using plan::Expr;
using plan::FunctionKind;
using plan::FunctionOptions;
using B = FunctionKind::Boolean;

// Owns one CSV file for the length of a test. The process id keeps parallel test processes apart,
// but two instances alive in one process would share a path, so each test creates just one.
class TempCsv {
 public:
  explicit TempCsv(const std::string& text) {
    path_ = ::testing::TempDir() + "function_collect_" + std::to_string(::getpid()) + ".csv";
    // The temporary stream is closed at the end of this statement, so the text is on disk before a
    // scan opens the path.
    std::ofstream(path_, std::ios::binary) << text;
  }
  ~TempCsv() { std::remove(path_.c_str()); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// k: 7 keys; a: integers with nulls; b: floats with nulls; t: Booleans.
std::string csv_text() {
  std::string text = "k,a,b,t\n";
  // The periods 7, 11, 13 and 5 share no factor, so nulls and false values drift across the keys
  // and each key meets both. Row 0 has null a, null b and false t.
  for (int i = 0; i < 3000; ++i) {
    text += std::to_string(i % 7) + ",";
    text += (i % 11 == 0 ? std::string() : std::to_string(i % 97 - 40)) + ",";
    // Quarters from 0 to 7.5 are exact in binary and in the six decimals of to_string, and none is
    // negative, so square roots and the power 1.5 stay real numbers.
    text += (i % 13 == 0 ? std::string() : std::to_string(double(i % 31) / 4)) + ",";
    text += (i % 5 == 0 ? "false" : "true");
    text += "\n";
  }
  return text;
}

LazyFrame scan(const std::string& path) {
  io::CsvReadOptions options = io::csv_read_options_default();
  // Far below the 3000 rows of the file, so the data arrives in several chunks and results have to
  // be put together across their borders.
  options.chunk_size = 512;
  Result<LazyFrame> lf = CsvScanBuilder(path).with_options(std::move(options)).finish();
  EXPECT_TRUE(lf.has_value());
  return std::move(*lf);
}

Expr call(FunctionKind kind, std::vector<Expr> inputs, plan::ApplyKind mode = plan::ApplyKind::ElementWise,
          uint32_t flags = 0) {
  FunctionOptions o;
  o.collect_groups = mode;
  // kAllowGroupEval is always set; a caller's flags are added to it and cannot clear it.
  o.flags = FunctionOptions::kAllowGroupEval | flags;
  return plan::ex::Function{std::move(inputs), std::move(kind), o};
}
Expr int_lit(int64_t v) { return plan::lit(plan::LitValue{plan::litv::DynInt{v}}); }
Expr named(Expr e, std::string_view name) { return plan::alias(std::move(e), NameStr(name)); }

std::vector<Expr> selected() {
  std::vector<Expr> gt;
  // The thresholds run from -65 to 64 while a runs from -40 to 56. Those below -40 hold for each
  // valid a and those from 56 up fail for each, so all130 is never true.
  for (int i = 0; i < 130; ++i) gt.push_back(plan::binary_expr(plan::col("a"), plan::Operator::Gt, int_lit(i - 65)));
  // The shift is marked GroupWise because its result depends on neighbouring rows; the power, null
  // test and horizontal functions work row by row and keep the default.
  return {
      named(call(FunctionKind::pow(FunctionKind::Pow::Pow), {plan::col("a"), int_lit(2)}), "a2"),
      named(call(FunctionKind::pow(FunctionKind::Pow::Pow), {plan::col("b"), plan::lit(plan::LitValue{plan::litv::Float64{1.5}})}), "b15"),
      named(call(FunctionKind::pow(FunctionKind::Pow::Sqrt), {plan::col("b")}), "rb"),
      named(call(FunctionKind::boolean(B::IsNull), {plan::col("b")}), "nb"),
      named(call(FunctionKind::boolean(B::Not), {plan::col("t")}), "nt"),
      named(call(FunctionKind::of(plan::FunctionVariant::Shift), {plan::col("a"), int_lit(3)},
                 plan::ApplyKind::GroupWise), "sa"),
      named(call(FunctionKind::boolean(B::AllHorizontal), gt), "all130"),
      named(call(FunctionKind::boolean(B::AnyHorizontal), {plan::col("t"), plan::col("t")}), "any2"),
  };
}

// The three query shapes, by index.
LazyFrame query(const std::string& path, int which) {
  // Shapes 0 and 1 keep the row order of the file, while 2 and 3 group by k. Shape 2 reduces each
  // group to one Boolean; the default shape applies an elementwise power inside the aggregation
  // with no reduction around it.
  switch (which) {
    case 0: return scan(path).select(selected());
    case 1: return scan(path).filter(call(FunctionKind::boolean(B::IsNotNull), {plan::col("a")}));
    case 2:
      return scan(path).group_by_agg({plan::col("k")},
                                     named(call(FunctionKind::boolean(B::Any), {plan::col("t")},
                                                plan::ApplyKind::GroupWise, FunctionOptions::kReturnsScalar),
                                           "any_t"),
                                     false);
    default:
      return scan(path).group_by_agg(
          {plan::col("k")}, named(call(FunctionKind::pow(FunctionKind::Pow::Pow), {plan::col("a"), int_lit(3)}), "a3"),
          false);
  }
}

// Has to match the cases in query: a larger index falls into the default and would only repeat the
// last shape.
constexpr int kQueries = 4;

TEST(FunctionCollectTest, SelectFilterAndGroupByEqualThePlainPlan) {
  TempCsv f(csv_text());
  for (int q = 0; q < kQueries; ++q) {
    SCOPED_TRACE(q);
    // The query is passed as a function so that the optimised and the plain run each build their
    // own frame. The flag is true for the select and the filter, whose row order is fixed, and
    // false for the groupings.
    DataFrame df = test_support::expect_same_both_ways([&] { return query(f.path(), q); }, q < 2);
    EXPECT_GT(df.height(), 0u);
    if (q == 0) {
      // Row 1: a = -39, b = 0.25, t = true; the shift per frame opens the first three rows.
      const std::vector<std::string> rows = test_support::rows_in_order(df);
      // Worked out: (-39) squared is 1521, 0.25 to the power 1.5 is 0.125 and its root is 0.5. The
      // first threshold that fails is -39 > -39, which makes all130 false.
      EXPECT_EQ(rows[1], "Int64(1521)|Float64(0.125)|Float64(0.5)|Boolean(false)|Boolean(false)|Null|Boolean(false)|"
                         "Boolean(true)|")
          << rows[1];
      EXPECT_EQ(df.height(), 3000u);
    }
  }
  // The Boolean reduction per group is one Boolean per key.
  DataFrame any = test_support::expect_same_both_ways([&] { return query(f.path(), 2); }, false);
  EXPECT_EQ(any.height(), 7u);
  const DataType* t = any.schema()->get("any_t");
  // Stops the test before the dereference below when the column is missing.
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(*t, DataType::boolean());
}

// Sums, counts, any and all over null tests, which the lowering answers from the null count, per frame and
// per group; the types must stay those of the plain plan.
std::vector<Expr> null_tests() {
  // One value per group: GroupWise hands the function a whole group and kReturnsScalar declares
  // the single result.
  auto scalar = [](FunctionKind kind, Expr input) {
    return call(std::move(kind), {std::move(input)}, plan::ApplyKind::GroupWise, FunctionOptions::kReturnsScalar);
  };
  auto test = [](B kind, Expr input) { return call(FunctionKind::boolean(kind), {std::move(input)}); };
  const Expr a = plan::col("a");
  const Expr b = plan::col("b");
  // Dropping nulls shortens the column, hence kChangesLength. What remains has no nulls, so
  // counting valid values and counting rows must give the same number.
  const Expr dropped = call(FunctionKind::of(plan::FunctionVariant::DropNulls), {a}, plan::ApplyKind::GroupWise,
                            FunctionOptions::kChangesLength);
  // a + 1 is null exactly where a is, so sum_valid_expr must equal sum_valid although its input is
  // a computed expression and not a plain column.
  const Expr a1 = plan::binary_expr(a, plan::Operator::Plus, int_lit(1));
  return {
      named(plan::sum(test(B::IsNull, a)), "sum_null"),
      named(plan::sum(test(B::IsNotNull, a)), "sum_valid"),
      named(plan::sum(test(B::IsNotNull, a1)), "sum_valid_expr"),
      named(plan::count(dropped), "count_dropped"),
      named(plan::count(dropped, true), "len_dropped"),
      named(scalar(FunctionKind::boolean(B::Any), test(B::IsNull, b)), "any_null"),
      named(scalar(FunctionKind::boolean(B::Any), test(B::IsNotNull, a)), "any_valid"),
      named(scalar(FunctionKind::boolean(B::All), test(B::IsNull, a)), "all_null"),
      named(scalar(FunctionKind::boolean(B::All), test(B::IsNotNull, b)), "all_valid"),
      named(scalar(FunctionKind::boolean(B::All), test(B::IsNotNull, plan::col("t"))), "all_valid_t"),
  };
}

TEST(FunctionCollectTest, NullTestAggregatesEqualThePlainPlan) {
  TempCsv f(csv_text());
  DataFrame whole = test_support::expect_same_both_ways([&] { return scan(f.path()).select(null_tests()); }, true);
  // 3000 rows, a null on every 11th (273 nulls), b on every 13th; t has none.
  EXPECT_EQ(test_support::rows_in_order(whole),
            (std::vector<std::string>{"UInt32(273)|UInt32(2727)|UInt32(2727)|UInt32(2727)|UInt32(2727)|"
                                      "Boolean(true)|Boolean(true)|Boolean(false)|Boolean(false)|Boolean(true)|"}));
  // Each aggregate is grouped on its own. Since 7 and 11 share no factor, each key holds both null
  // and valid values of a, so a count taken from the whole column instead of the group would show.
  for (size_t i = 0; i < null_tests().size(); ++i) {
    SCOPED_TRACE(i);
    DataFrame grouped = test_support::expect_same_both_ways(
        [&] { return scan(f.path()).group_by_agg({plan::col("k")}, null_tests()[i], false); }, false);
    EXPECT_EQ(grouped.height(), 7u);
  }
  // Rows with nothing in them: every test over an empty frame.
  DataFrame empty = test_support::expect_same_both_ways(
      [&] { return scan(f.path()).filter(plan::lit(plan::LitValue{plan::litv::Boolean{false}})).select(null_tests()); },
      true);
  // The selected expressions all reduce to a single value, so even zero input rows give one output
  // row.
  EXPECT_EQ(empty.height(), 1u);
}

TEST(FunctionCollectTest, OneAndFourThreadsAgree) {
  TempCsv f(csv_text());
  for (int t = 0; t < 2; ++t) {
    const std::string threads = t == 0 ? "1" : "4";
    // Each thread count gets its own child process with the variable set, which leaves this
    // process's pool as it is. The child reports through the returned bool, because expectations
    // failing there would not reach this process's test results; true arrives as exit code 0.
    const int rc = test::run_in_child({{"VEXIL_MAX_THREADS", threads}}, [&] {
      for (int q = 0; q < kQueries; ++q) {
        Result<test_support::BothWays> both = test_support::collect_both_ways([&] { return query(f.path(), q); });
        if (!both) return false;
        // Rows are sorted before comparing, since the order of groups is not part of the answer.
        if (test_support::sorted_rows(both->optimised) != test_support::sorted_rows(both->plain)) return false;
      }
      return true;
    });
    EXPECT_EQ(rc, 0) << threads << " threads";
  }
  // The results themselves do not depend on the thread count: compare against this process's pool.
  for (int q = 0; q < kQueries; ++q) {
    Result<test_support::BothWays> here = test_support::collect_both_ways([&] { return query(f.path(), q); });
    ASSERT_TRUE(here.has_value()) << here.error().display();
    // Computed here and captured by the child's function, so a one-thread result is compared with
    // one from this process's pool and not merely with another run in the same child.
    const std::vector<std::string> want = test_support::sorted_rows(here->optimised);
    const int rc = test::run_in_child({{"VEXIL_MAX_THREADS", "1"}}, [&] {
      Result<DataFrame> one = collect_lazy(query(f.path(), q));
      return one.has_value() && test_support::sorted_rows(*one) == want;
    });
    EXPECT_EQ(rc, 0) << "query " << q;
  }
}

}  // namespace
}  // namespace vexil::lazy
