/// Plan nodes collected end to end against hand-written frames, optimised and plain: with-columns
/// and its broadcasting, concatenations, slices, distinct, cache, extra contexts, a caller's scan
/// function, a per-group frame function and joins on scalar or cast keys.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "vexil-core/chunked_array/chunked_array.h"
#include "vexil-core/frame/frame.h"
#include "vexil-core/frame/rows.h"
#include "vexil-core/frame/stack.h"
#include "vexil-lazy/collect.h"
#include "vexil-lazy/frame.h"
#include "vexil-lazy/tests/both_ways.h"
#include "vexil-lazy/tests/row_text.h"
#include "vexil-plan/dsl/anonymous_scan.h"
#include "vexil-plan/dsl/builders.h"
#include "vexil-plan/dsl/frame_udf.h"
#include "vexil-plan/dsl/join_options.h"
#include "vexil-plan/dsl/plan_builders.h"
#include "vexil-testing/scoped_env.h"
#include "vexil-testing/testing.h"

namespace vexil::lazy {
namespace {

using plan::col;
using test_support::column_names;
using test_support::expect_same_both_ways;
using test_support::row_texts;
using test_support::rows_in_order;
using test_support::sorted_row_texts;
using test_support::sorted_rows;
using Rows = std::vector<std::string>;
using Names = std::vector<std::string>;

Column int_col(std::string_view name, std::vector<std::optional<int64_t>> v) {
  return wrap_column_as_series(Int64Column::from_options(NameStr(name), v));
}

DataFrame frame(std::vector<Column> cols) {
  const size_t h = cols.empty() ? 0 : cols.front().len();
  return DataFrame(h, std::move(cols));
}

DataFrame abc() { return frame({int_col("a", {1, 2, 3}), int_col("b", {4, 5, 6})}); }

plan::Expr lit_i(int64_t v) { return plan::lit(plan::LitValue{plan::litv::DynInt{v}}); }
plan::Expr times(plan::Expr e, int64_t k) {
  return plan::binary_expr(std::move(e), plan::Operator::Multiply, lit_i(k));
}
// A one-row value that is not a scalar: a Series literal.
plan::Expr one_row_series() {
  Series s = wrap_column_as_series(
      Int64Column::from_options(NameStr("s"), std::vector<std::optional<int64_t>>{9}));
  return plan::lit(plan::LitValue{plan::litv::Series{s.shared_impl(), NameStr("s")}});
}

TEST(PlanNodesTest, WithColumnsPlacementAndBroadcasting) {
  DataFrame added = expect_same_both_ways([] {
    return LazyFrame::from_frame(abc()).with_columns(
        {plan::alias(lit_i(7), NameStr("k")), times(col("a"), 10)});
  });
  // The replaced column keeps its place; the new one is appended and repeated.
  EXPECT_EQ(column_names(added), (Names{"a", "b", "k"}));
  EXPECT_EQ(row_texts(added), (Rows{"10|4|7|", "20|5|7|", "30|6|7|"}));

  DataFrame no_rows = expect_same_both_ways([] {
    return LazyFrame::from_frame(frame({int_col("a", {})}))
        .with_columns({plan::alias(lit_i(7), NameStr("k"))});
  });
  EXPECT_EQ(no_rows.height(), 0u);
  EXPECT_EQ(column_names(no_rows), (Names{"a", "k"}));

  DataFrame bare = expect_same_both_ways([] {
    return LazyFrame::from_frame(DataFrame()).with_columns({plan::alias(lit_i(7), NameStr("k"))});
  });
  EXPECT_EQ(row_texts(bare), (Rows{"7|"}));

  for (OptFlags flags : {OptFlags{}, test_support::plain_flags()}) {
    EXPECT_ENGINE_ERROR(
        InvalidOperation,
        "Series s, length 1 doesn't match the DataFrame height of 3\n\nIf you want expression: ",
        collect_lazy(
            LazyFrame::from_frame(abc()).with_flags(flags).with_columns({one_row_series()})));
  }
  {
    test::ScopedEnv allow("VEXIL_ALLOW_NON_SCALAR_EXP", "1");
    DataFrame repeated = expect_same_both_ways(
        [] { return LazyFrame::from_frame(abc()).with_columns({one_row_series()}); });
    EXPECT_EQ(row_texts(repeated), (Rows{"1|4|9|", "2|5|9|", "3|6|9|"}));
  }
  DataFrame one_row = expect_same_both_ways([] {
    return LazyFrame::from_frame(frame({int_col("a", {1})})).with_columns({one_row_series()});
  });
  EXPECT_EQ(row_texts(one_row), (Rows{"1|9|"}));
  // After a column of the common-subexpression prefix no one-row result is tested.
  DataFrame cse = expect_same_both_ways([] {
    return LazyFrame::from_frame(frame({int_col("a", {1, 2}), int_col("__VEXIL_CSER_x", {0, 0})}))
        .with_columns({one_row_series()});
  });
  EXPECT_EQ(row_texts(cse), (Rows{"1|0|9|", "2|0|9|"}));
}

TEST(PlanNodesTest, WithColumnsOverChunksEqualsTheWholeFrame) {
  // Eight chunks: the chunk path evaluates each chunk alone.
  std::vector<DataFrame> parts;
  for (int64_t k = 0; k < 8; ++k)
    parts.push_back(frame({int_col("a", {k, k + 100}), int_col("b", {-k, k})}));
  ASSERT_OK_AND_ASSIGN(DataFrame chunked, accumulate_frames_vertical(std::move(parts)));
  ASSERT_EQ(chunked.columns()[0].materialized_series().n_chunks(), 8u);
  DataFrame out = expect_same_both_ways([&] {
    return LazyFrame::from_frame(chunked).with_columns(
        {plan::alias(times(col("a"), 2), NameStr("c")),
         plan::binary_expr(col("a"), plan::Operator::Plus, col("b"))});
  });
  EXPECT_EQ(column_names(out), (Names{"a", "b", "c"}));
  EXPECT_EQ(row_texts(out).front(), "0|0|0|");
  EXPECT_EQ(row_texts(out).back(), "114|7|214|");
}

LazyFrame tens(int64_t from) {
  std::vector<std::optional<int64_t>> v;
  for (int64_t i = 0; i < 10; ++i) v.push_back(from + i);
  return LazyFrame::from_frame(frame({int_col("a", v)}));
}

TEST(PlanNodesTest, ConcatenationsCollectBothWays) {
  for (bool parallel : {false, true}) {
    DataFrame sliced = expect_same_both_ways([&] {
      plan::UnionArgs args;
      args.parallel = parallel;
      return LazyFrame::concat({tens(0), tens(10), tens(20)}, args).slice(12, 3);
    });
    EXPECT_EQ(row_texts(sliced), (Rows{"12|", "13|", "14|"}));
    DataFrame tail = expect_same_both_ways([&] {
      plan::UnionArgs args;
      args.parallel = parallel;
      return LazyFrame::concat({tens(0), tens(10)}, args).slice(-2, 5);
    });
    EXPECT_EQ(row_texts(tail), (Rows{"18|", "19|"}));
  }
  DataFrame diagonal = expect_same_both_ways([] {
    plan::UnionArgs args;
    args.diagonal = true;
    return LazyFrame::concat({LazyFrame::from_frame(frame({int_col("a", {1})})),
                              LazyFrame::from_frame(frame({int_col("b", {2})}))},
                             args);
  });
  EXPECT_EQ(row_texts(diagonal), (Rows{"1|null|", "null|2|"}));
  DataFrame wide = expect_same_both_ways([] {
    return LazyFrame::concat_horizontal(
        {LazyFrame::from_frame(abc()),
         LazyFrame::from_frame(frame({int_col("c", {7, 8, 9, 10, 11})}))});
  });
  EXPECT_EQ(row_texts(wide).back(), "null|null|11|");
}

TEST(PlanNodesTest, SliceDistinctCacheAndContext) {
  DataFrame distinct = expect_same_both_ways([] {
    return LazyFrame::from_frame(frame({int_col("a", {1, 2, 1, 3}), int_col("b", {0, 0, 0, 1})}))
        .unique(std::vector<NameStr>{NameStr("a")}, plan::KeepRule::None, true);
  });
  EXPECT_EQ(row_texts(distinct), (Rows{"2|0|", "3|1|"}));
  DataFrame any = expect_same_both_ways(
      [] {
        return LazyFrame::from_frame(frame({int_col("a", {1, 2, 1, 3})}))
            .unique(std::nullopt, plan::KeepRule::Any, false);
      },
      /*ordered=*/false);
  EXPECT_EQ(sorted_row_texts(any), (Rows{"1|", "2|", "3|"}));

  DataFrame cached = expect_same_both_ways([] {
    LazyFrame shared = LazyFrame::from_frame(abc()).with_columns({times(col("a"), 2)}).cache();
    LazyFrame again = LazyFrame::from_plan(shared.plan());
    return LazyFrame::concat({std::move(shared), std::move(again)});
  });
  EXPECT_EQ(row_texts(cached), (Rows{"2|4|", "4|5|", "6|6|", "2|4|", "4|5|", "6|6|"}));

  DataFrame context = expect_same_both_ways([] {
    std::vector<LazyFrame> contexts;
    contexts.push_back(LazyFrame::from_frame(frame({int_col("z", {100, 200, 300})})));
    return LazyFrame::from_frame(abc())
        .with_context(std::move(contexts))
        .select({plan::binary_expr(col("a"), plan::Operator::Plus, col("z"))});
  });
  EXPECT_EQ(row_texts(context), (Rows{"101|", "202|", "303|"}));
}

// A caller's scan that records its requests and returns a fixed frame.
class RecordingScan final : public plan::AnonymousScan {
 public:
  explicit RecordingScan(bool takes_predicates) : takes_predicates_(takes_predicates) {}
  Result<DataFrame> scan(plan::AnonymousScanRequest request) const override {
    ++calls;
    saw_predicate = request.predicate.has_value();
    n_rows = request.n_rows;
    DataFrame out = frame({int_col("a", {1, 2, 3, 4}), int_col("b", {1, 0, 1, 0})});
    if (request.n_rows) out = frame_slice(out, 0, *request.n_rows);
    return out;
  }
  bool allows_predicate_pushdown() const override { return takes_predicates_; }
  mutable std::atomic<int> calls{0};
  mutable bool saw_predicate = false;
  mutable std::optional<uint64_t> n_rows;

 private:
  bool takes_predicates_;
};

SchemaRef int_schema(std::vector<const char*> names) {
  auto s = std::make_shared<Schema>();
  for (const char* n : names) s->insert(NameStr(n), DataType::int64());
  return s;
}
SchemaRef ab_schema() { return int_schema({"a", "b"}); }

TEST(PlanNodesTest, CallersScanWithAndWithoutPredicateSupport) {
  auto pred = [] { return plan::gt_eq(col("a"), lit_i(3)); };
  // Without predicate support the node filters the function's rows.
  auto plain = std::make_shared<RecordingScan>(false);
  DataFrame filtered = expect_same_both_ways([&] {
    return LazyFrame::from_plan(plan::plan_scan_anonymous(plain, ab_schema())).filter(pred());
  });
  EXPECT_EQ(row_texts(filtered), (Rows{"3|1|", "4|0|"}));
  EXPECT_FALSE(plain->saw_predicate);

  // A function that takes predicates receives it (optimised) and its rows are trusted.
  auto taking = std::make_shared<RecordingScan>(true);
  ASSERT_OK_AND_ASSIGN(
      DataFrame trusted,
      collect_lazy(
          LazyFrame::from_plan(plan::plan_scan_anonymous(taking, ab_schema())).filter(pred())));
  EXPECT_TRUE(taking->saw_predicate);
  EXPECT_EQ(trusted.height(), 4u);

  auto limited = std::make_shared<RecordingScan>(false);
  ASSERT_OK_AND_ASSIGN(
      DataFrame head,
      collect_lazy(
          LazyFrame::from_plan(plan::plan_scan_anonymous(limited, ab_schema())).slice(0, 2)));
  EXPECT_EQ(head.height(), 2u);
}

// Keeps the first row of each group.
class FirstRow final : public plan::DataFrameUdf {
 public:
  Result<DataFrame> call(DataFrame group) const override { return frame_slice(group, 0, 1); }
};

TEST(PlanNodesTest, GroupByRunsAPerGroupFrameFunction) {
  DataFrame out = expect_same_both_ways(
      [] {
        auto udf = std::make_shared<const FirstRow>();
        return LazyFrame::from_plan(plan::plan_group_by(
            plan::plan_frame_scan(std::make_shared<const DataFrame>(
                frame({int_col("k", {1, 2, 1, 2, 3}), int_col("v", {10, 20, 30, 40, 50})}))),
            {col("k")}, col("v"),
            std::make_pair(std::shared_ptr<const plan::DataFrameUdf>(udf), int_schema({"k", "v"})),
            true));
      },
      /*ordered=*/false);
  EXPECT_EQ(sorted_row_texts(out), (Rows{"1|10|", "2|20|", "3|50|"}));
}

TEST(PlanNodesTest, JoinsOnScalarAndCastKeysEqualExplicitCasts) {
  auto left = [] {
    return LazyFrame::from_frame(
        frame({Column(wrap_column_as_series(Int32Column::from_options(
                   NameStr("a"), std::vector<std::optional<int32_t>>{1, 2, 3}))),
               int_col("x", {1, 1, 2})}));
  };
  auto right = [] {
    return LazyFrame::from_frame(frame({int_col("c", {2, 3, 4}), int_col("y", {1, 1, 1})}));
  };
  plan::JoinOptions inner;
  inner.args.how = ops::JoinKind::Inner;
  inner.args.coalesce = ops::KeyMergeRule::KeepColumns;
  DataFrame implicit =
      expect_same_both_ways([&] { return left().join(right(), {col("a")}, {col("c")}, inner); });
  DataFrame explicit_casts = expect_same_both_ways([&] {
    return left().join(right(), {plan::strict_cast(col("a"), DataType::int64())}, {col("c")},
                       inner);
  });
  EXPECT_EQ(sorted_rows(implicit), sorted_rows(explicit_casts));
  EXPECT_EQ(implicit.height(), 2u);

  // A scalar key joins every row of one side on that value.
  DataFrame scalar = expect_same_both_ways(
      [&] {
        return left().join(right(), {col("x"), lit_i(1)}, {col("y"), lit_i(1)}, inner);
      },
      false);
  EXPECT_EQ(scalar.height(), 6u);
  EXPECT_EQ(column_names(scalar), (Names{"a", "x", "c", "y"}));
}

}  // namespace
}  // namespace vexil::lazy
