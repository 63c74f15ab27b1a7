/// Tests of the plan lowering driver: filters, sorts, reuse of lowered plans, the failure report and
/// deep plans.
#include <gtest/gtest.h>

#include <algorithm>

#include "vexil-core/frame/frame.h"
#include "vexil-plan/dsl/builders.h"
#include "vexil-plan/plans/conversion/lower_plan.h"
#include "vexil-testing/testing.h"

namespace vexil::plan {
namespace {

// Every Lowering starts from this flag set. The bit for kFlagPredicatePushdown is part of it,
// since the first test gets its filter chain with these flags and clears that bit to turn the
// splitting off.
constexpr uint32_t kDefaultFlags = 0x3E3FD;

// The frame itself is an empty DataFrame and the columns live only in the schema passed beside it,
// so these plans carry names and types but no rows. The order of `cols` matters: it is the order
// in which the failure report lists the valid columns.
QueryPlan frame_scan(std::vector<std::pair<const char*, DataType>> cols) {
  auto schema = std::make_shared<Schema>();
  for (auto& [n, t] : cols) schema->insert(NameStr(n), t);
  return QueryPlan(qp::DataFrameScan{std::make_shared<const DataFrame>(), std::move(schema)});
}

QueryPlan filter(QueryPlan in, Expr pred) { return QueryPlan(qp::Filter{share(std::move(in)), std::move(pred)}); }

// Holds what one run needs and keeps it alive afterwards. A Node returned by `run` is an index
// into this object's arenas, so it must be looked up in the same Lowering that produced it. `run`
// passes the arenas by reference, which lets a test inspect them after success as well as after
// failure.
struct Lowering {
  NodeArena<ExprNode> exprs;
  NodeArena<IR> irs;
  uint32_t flags = kDefaultFlags;
  Result<Node> run(QueryPlan p) { return lower_query_plan(std::move(p), exprs, irs, flags); }
};

TEST(LoweringPlanTest, ConjunctionsSplitIntoAFilterChainWhenPushdownIsOn) {
  auto bools = frame_scan({{"a", DataType::boolean()}, {"b", DataType::boolean()}, {"c", DataType::boolean()}});
  // A lambda, because `filter` takes the predicate by value and moves it into the plan; each of
  // the two runs gets a newly built tree.
  auto pred = [] { return logical_and(logical_and(col("a"), col("b")), col("c")); };
  Lowering on;
  ASSERT_OK_AND_ASSIGN(Node root, on.run(filter(bools, pred())));
  std::vector<std::string> chain;
  // Walks from the root down through the filter inputs and stops at the first node of another
  // kind, here the scan. The topmost predicate is therefore pushed first.
  for (Node n = root; on.irs.get(n).kind() == IRKind::Filter;) {
    const auto& f = *on.irs.get(n).get_if<ir::Filter>();
    chain.push_back(on.exprs.get(f.predicate.node()).get_if<an::Column>()->name.str());
    n = f.input;
  }
  // c is nearest to the input, a on top.
  EXPECT_EQ(chain, (std::vector<std::string>{"a", "b", "c"}));

  Lowering off;
  off.flags = kDefaultFlags & ~kFlagPredicatePushdown;
  ASSERT_OK_AND_ASSIGN(Node one, off.run(filter(bools, pred())));
  // With the flag cleared the conjunction stays whole: the only filter sits directly on the scan,
  // where the split plan has three filters above it.
  EXPECT_EQ(off.irs.get(off.irs.get(one).get_if<ir::Filter>()->input).kind(), IRKind::DataFrameScan);
}

TEST(LoweringPlanTest, FilterOnAMissingColumnReportsThePlanBuiltSoFar) {
  Lowering l;
  auto scan = frame_scan({{"a", DataType::int64()}, {"b", DataType::string()}});
  // The literal plays no part in the outcome. The lookup of "x" fails first, after the scan below
  // has been lowered, which is why the report can still print that scan.
  Result<Node> r = l.run(filter(scan, gt_eq(col("x"), lit(LitValue{litv::DynInt{1}}))));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind(), ErrorKind::ColumnNotFound);
  EXPECT_EQ(r.error().message(),
            "unable to find column \"x\"; valid columns: [\"a\", \"b\"]\n\nResolved plan until "
            "failure:\n\n\t---> FAILED HERE RESOLVING 'filter' <---\nDF [\"a\", \"b\"]; PROJECT */2 COLUMNS");
  // Both arenas were handed over to the report and replaced by empty ones.
  EXPECT_EQ(l.irs.len(), 0u);
  EXPECT_EQ(l.exprs.len(), 0u);
}

TEST(LoweringPlanTest, NonBooleanPredicateFailsTheTypeCheck) {
  Lowering l;
  Result<Node> r = l.run(filter(frame_scan({{"a", DataType::int64()}}), col("a")));
  EXPECT_ENGINE_ERROR(InvalidOperation, "filter predicate must be of type `Boolean`, got `i64`", r);
  // The marker text differs from the one for a missing column: here the word "failed" follows the
  // node name, so the two tests cannot share one expected string.
  EXPECT_ENGINE_ERROR(InvalidOperation, "FAILED HERE RESOLVING 'filter' failed <---", r);
}

TEST(LoweringPlanTest, SortOptionLengthsAreCheckedFirst) {
  auto scan = frame_scan({{"a", DataType::int64()}, {"b", DataType::int64()}, {"c", DataType::int64()}});
  // Two flags for three keys are refused, while a single flag is valid and is repeated for every
  // key: {true} becomes {true, true, true}.
  SortMultipleOptions two;
  two.descending = {true, false};
  Lowering l;
  EXPECT_ENGINE_ERROR(ComputeError, "the length of `descending` (2) does not match the length of `by` (3)",
                      l.run(QueryPlan(qp::Sort{share(scan), {col("a"), col("b"), col("c")}, std::nullopt, two})));
  SortMultipleOptions one;
  one.descending = {true};
  Lowering ok;
  ASSERT_OK_AND_ASSIGN(Node root,
                       ok.run(QueryPlan(qp::Sort{share(scan), {col("a"), col("b"), col("c")}, std::nullopt, one})));
  EXPECT_EQ(ok.irs.get(root).get_if<ir::Sort>()->sort_options.descending, (std::vector<bool>{true, true, true}));
}

TEST(LoweringPlanTest, LoweredCarrierIsReusedOncePerArena) {
  Lowering l;
  ASSERT_OK_AND_ASSIGN(Node first, l.run(frame_scan({{"a", DataType::int64()}})));
  auto carrier = share(QueryPlan(qp::Lowered{first, share(frame_scan({{"a", DataType::int64()}})), l.irs.version()}));
  // One lowering reuses the carrier's node the first time only.
  LoweringOptimizer opt = lowering_optimizer_from_flags(l.flags);
  // All three `lower_plan` calls below go through this one context, so they count as a single
  // lowering, which is the scope of the reuse-once rule. Separate calls of `run` would not show
  // it.
  LoweringContext ctx{opt, l.exprs, l.irs, l.flags};
  ASSERT_OK_AND_ASSIGN(Node a, lower_plan(QueryPlan(qp::Cache{carrier, 7}), ctx));
  EXPECT_EQ(l.irs.get(a).get_if<ir::Cache>()->input, first);
  EXPECT_EQ(l.irs.get(a).get_if<ir::Cache>()->cache_hits, 4294967295u);
  ASSERT_OK_AND_ASSIGN(Node b, lower_plan(QueryPlan(qp::Cache{carrier, 7}), ctx));
  EXPECT_NE(l.irs.get(b).get_if<ir::Cache>()->input, first);
  // A carrier of another arena is always lowered from its plan.
  auto foreign = share(QueryPlan(qp::Lowered{first, share(frame_scan({{"a", DataType::int64()}})), l.irs.version() + 1}));
  // The carrier's version is one above that of this arena, so its node index is not taken over,
  // although `first` would be a valid index here.
  ASSERT_OK_AND_ASSIGN(Node c, lower_plan(QueryPlan(qp::Cache{foreign, 8}), ctx));
  EXPECT_NE(l.irs.get(c).get_if<ir::Cache>()->input, first);
}

TEST(LoweringPlanTest, SelectComputesItsSchemaAndEmptySelectionReadsNothing) {
  auto scan = frame_scan({{"a", DataType::int64()}, {"b", DataType::string()}});
  Lowering l;
  ASSERT_OK_AND_ASSIGN(Node root, l.run(QueryPlan(qp::Select{{alias(col("b"), NameStr("s")), col("a")}, share(scan), {}})));
  const auto& sel = *l.irs.get(root).get_if<ir::Select>();
  EXPECT_EQ(sel.schema->names(), (std::vector<std::string_view>{"s", "a"}));
  EXPECT_EQ(*sel.schema->get("s"), DataType::string());

  Lowering empty;
  // Selects columns by type. The scan has only an Int64 and a String column, so the Float64
  // selector expands to no expression at all, and the scan below is left with an empty schema.
  Expr none(ex::DtypeColumns{{DataType::float64()}});
  ASSERT_OK_AND_ASSIGN(Node e, empty.run(QueryPlan(qp::Select{{std::move(none)}, share(scan), {}})));
  const auto& s2 = *empty.irs.get(e).get_if<ir::Select>();
  EXPECT_TRUE(s2.expr.empty());
  EXPECT_TRUE(empty.irs.get(s2.input).get_if<ir::DataFrameScan>()->schema->empty());
}

TEST(LoweringPlanTest, DeepFilterChainsLowerInLinearTime) {
  auto chain = [](int n) {
    QueryPlan p = frame_scan({{"a", DataType::boolean()}});
    for (int i = 0; i < n; ++i) p = filter(std::move(p), col("a"));
    return p;
  };
  auto time = [&](int n) {
    QueryPlan p = chain(n);
    Lowering l;
    // CPU time of this thread, not wall time, which other processes on the machine stretch.
    const double t0 = test::thread_cpu_seconds();
    Result<Node> r = l.run(std::move(p));
    const double dt = test::thread_cpu_seconds() - t0;
    EXPECT_TRUE(r.has_value());
    // One node for each filter plus one for the scan. The predicate is a single column, so there
    // is no conjunction to split into further filters.
    EXPECT_EQ(l.irs.len(), static_cast<size_t>(n) + 1);
    return dt;
  };
  // The best of three runs: cache misses from other processes still stretch single runs.
  const double small = std::min({time(10000), time(10000), time(10000)});
  // For example, if the small chain takes 0.02 s, linear growth gives about 0.2 s and quadratic
  // growth about 2 s, while the bound is 40 * 0.02 + 0.5 = 1.3 s. The constant keeps very short
  // timings from failing on noise.
  const double big = std::min({time(100000), time(100000), time(100000)});
  // Ten times the nodes must not cost anywhere near a hundred times the time.
  EXPECT_LT(big, 40 * small + 0.5);
}

}  // namespace
}  // namespace vexil::plan
