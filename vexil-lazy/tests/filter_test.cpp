/// Tests of filtering through the engine: the predicate pushed into the CSV scan (the optimised plan keeps no
/// filter node), the filter executor left above a scan, and the agreement of both roads over many chunks.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "vexil-core/series/downcast.h"
#include "vexil-lazy/collect.h"
#include "vexil-mem-engine/executors/filter.h"
#include "vexil-plan/dsl/builders.h"
#include "vexil-plan/plans/ir/tree_format.h"
#include "vexil-plan/plans/optimizer/optimizer.h"
#include "vexil-plan/utils/text_sink.h"
#include "vexil-testing/testing.h"

namespace vexil::lazy {
namespace {

class TempCsv {
 public:
  TempCsv(const std::string& tag, const std::string& text) {
    path_ = ::testing::TempDir() + "filter_" + tag + "_" + std::to_string(::getpid()) + ".csv";
    std::ofstream(path_, std::ios::binary) << text;
  }
  ~TempCsv() { std::remove(path_.c_str()); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

LazyFrame scan(const std::string& path, std::optional<uint64_t> n_rows = std::nullopt, uint64_t chunk_size = 0) {
  io::CsvReadOptions options = io::csv_read_options_default();
  options.n_rows = n_rows;
  if (chunk_size != 0) options.chunk_size = chunk_size;
  Result<LazyFrame> lf = CsvScanBuilder(path).with_options(std::move(options)).finish();
  EXPECT_TRUE(lf.has_value());
  return std::move(*lf);
}

plan::Expr x_gt(double v) {
  return plan::binary_expr(plan::col("x"), plan::Operator::Gt, plan::lit(plan::LitValue{plan::litv::DynFloat{v}}));
}

std::string optimized_plan_text(LazyFrame lf) {
  const OptFlags flags = lf.flags();
  Arenas arenas = lf.get_arenas();
  std::vector<plan::Node> scratch;
  Result<plan::Node> top =
      plan::run_optimizer(std::move(lf).into_plan(), flags.bits, arenas.first, arenas.second, scratch,
                          [](const plan::ExprIR&, plan::NodeArena<plan::ExprNode>&, const Schema&)
                              -> std::shared_ptr<const plan::IoPredicate> { return nullptr; });
  EXPECT_TRUE(top.has_value()) << top.error().display();
  plan::StringSink sink;
  EXPECT_TRUE(plan::format_ir_tree(arenas.first, arenas.second, *top, false, sink));
  return sink.str();
}

std::vector<std::optional<int64_t>> int_column(const DataFrame& df, size_t i) {
  return downcast_series<Int64Type>(df.columns()[i].materialized_series()).to_options();
}

TEST(FilterTest, PredicateMovesIntoTheScan) {
  TempCsv f("plan", "x,y\n1,a\n2,b\n3,c\n");
  // The integer column meets the float literal at their supertype, which the run makes Float64.
  EXPECT_EQ(optimized_plan_text(std::move(scan(f.path())).filter(x_gt(1))),
            "Csv SCAN [" + f.path() + "]\nPROJECT */2 COLUMNS\nSELECTION: [(col(\"x\").cast(Unknown(Float))) > (dyn "
            "float: 1.0)]");
  // A float column keeps its type; the literal is converted to it when the plan is built.
  TempCsv g("plan_float", "x,y\n1.5,a\n");
  EXPECT_EQ(optimized_plan_text(std::move(scan(g.path())).filter(x_gt(1))),
            "Csv SCAN [" + g.path() + "]\nPROJECT */2 COLUMNS\nSELECTION: [(col(\"x\")) > (1.0)]");
  // A scan with a row limit keeps the filter above it: the limit counts file rows.
  const std::string limited = optimized_plan_text(std::move(scan(f.path(), 2)).filter(x_gt(1)));
  EXPECT_EQ(limited.rfind("FILTER", 0), 0u) << limited;
  ASSERT_OK_AND_ASSIGN(DataFrame df, std::move(scan(f.path(), 2)).filter(x_gt(1)).collect());
  EXPECT_EQ(int_column(df, 0), (std::vector<std::optional<int64_t>>{2}));
}

// The same filter through the scan and through the executor (pushdown off) over a file of many chunks, with
// nulls, gives the same rows in file order.
TEST(FilterTest, ScanAndExecutorAgreeOverManyChunks) {
  std::string text = "x,k\n";
  std::vector<std::optional<int64_t>> want;
  for (int i = 0; i < 5000; ++i) {
    const int v = (i * 7919) % 11;
    if (i % 13 == 0) {
      text += ",";
    } else {
      text += std::to_string(v) + ",";
      if (v > 5) want.push_back(i);
    }
    text += std::to_string(i) + "\n";
  }
  TempCsv f("many", text);
  ASSERT_OK_AND_ASSIGN(DataFrame pushed, std::move(scan(f.path(), std::nullopt, 1024)).filter(x_gt(5)).collect());
  LazyFrame plain = std::move(scan(f.path(), std::nullopt, 1024))
                        .with_flags(OptFlags{}.with(OptFlags::kPredicatePushdown, false));
  ASSERT_OK_AND_ASSIGN(DataFrame executed, std::move(plain).filter(x_gt(5)).collect());
  EXPECT_EQ(int_column(pushed, 1), want);
  EXPECT_EQ(int_column(executed, 1), want);
}

plan::Expr int_cmp(const char* name, plan::Operator op, int v) {
  return plan::binary_expr(plan::col(name), op, plan::lit(plan::LitValue{plan::litv::DynInt{v}}));
}

// Chained filters and compound predicates over a file of many chunks with nulls in both columns: the
// optimised plan (which joins chained filters with an And and pushes it into the scan), the plan without
// those optimisations and a per-row three-valued reference keep the same rows.
TEST(FilterTest, CompoundPredicatesAgreeOptimisedAndNot) {
  std::string text = "a,b,k\n";
  std::vector<std::optional<int>> a_rows, b_rows;
  for (int i = 0; i < 6000; ++i) {
    std::optional<int> a = i % 11 == 0 ? std::nullopt : std::optional<int>((i * 7919) % 5);
    std::optional<int> b = i % 7 == 3 ? std::nullopt : std::optional<int>((i * 104729) % 4);
    a_rows.push_back(a);
    b_rows.push_back(b);
    text += (a ? std::to_string(*a) : "") + "," + (b ? std::to_string(*b) : "") + "," + std::to_string(i) + "\n";
  }
  TempCsv f("compound", text);
  using OB = std::optional<bool>;
  auto kleene = [](plan::Operator op, OB x, OB y) -> OB {
    switch (op) {
      case plan::Operator::And:
        if (x == false || y == false) return false;
        if (!x || !y) return std::nullopt;
        return true;
      case plan::Operator::Or:
        if (x == true || y == true) return true;
        if (!x || !y) return std::nullopt;
        return false;
      default:
        if (!x || !y) return std::nullopt;
        return *x != *y;
    }
  };
  auto plain_flags = OptFlags{}
                         .with(OptFlags::kPredicatePushdown, false)
                         .with(OptFlags::kProjectionPushdown, false)
                         .with(OptFlags::kSimplifyExpr, false)
                         .with(OptFlags::kSlicePushdown, false);
  for (bool chained : {true, false}) {
    for (plan::Operator op : {plan::Operator::And, plan::Operator::Or, plan::Operator::Xor}) {
      if (chained && op != plan::Operator::And) continue;
      SCOPED_TRACE(::testing::Message() << (chained ? "chained" : "compound") << " " << plan::operator_text(op));
      std::vector<std::optional<int64_t>> want;
      for (size_t i = 0; i < a_rows.size(); ++i) {
        OB x = a_rows[i] ? OB(*a_rows[i] > 1) : std::nullopt;
        OB y = b_rows[i] ? OB(*b_rows[i] < 2) : std::nullopt;
        if (kleene(op, x, y) == true) want.push_back(int64_t(i));
      }
      auto query = [&](LazyFrame lf) {
        if (chained) {
          return std::move(lf).filter(int_cmp("a", plan::Operator::Gt, 1)).filter(int_cmp("b", plan::Operator::Lt, 2));
        }
        return std::move(lf).filter(
            plan::binary_expr(int_cmp("a", plan::Operator::Gt, 1), op, int_cmp("b", plan::Operator::Lt, 2)));
      };
      ASSERT_OK_AND_ASSIGN(DataFrame optimised, query(scan(f.path(), std::nullopt, 512)).collect());
      ASSERT_OK_AND_ASSIGN(DataFrame plain, query(scan(f.path(), std::nullopt, 512).with_flags(plain_flags)).collect());
      EXPECT_EQ(int_column(optimised, 2), want);
      EXPECT_EQ(int_column(plain, 2), want);
    }
  }
}

TEST(FilterTest, PredicateMustBeBoolean) {
  const Column ints(wrap_column_as_series(Int64Column::from_slice(NameStr("i"), std::vector<int64_t>{1})));
  EXPECT_ENGINE_ERROR(ComputeError, "filter predicate must be of type `Boolean`, got `i64`", mem::predicate_mask(ints));
  // Through a query the plan's own check refuses it first, inside its report of the plan.
  TempCsv f("bool", "x\n1\n2\n");
  LazyFrame lf = std::move(scan(f.path())).with_flags(OptFlags{}.with(OptFlags::kPredicatePushdown, false));
  Result<DataFrame> r = std::move(lf).filter(plan::col("x")).collect();
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().display().find("filter predicate must be of type `Boolean`, got `i64`"), std::string::npos);
}

}  // namespace
}  // namespace vexil::lazy
