/// Tests of the group-by executors: the default and the partitioned road give the same groups and values, the
/// strategy's rules and texts, windows of groups and the length check of aggregations.
#include "vexil-mem-engine/executors/group_by.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "vexil-core/chunked_array/cast.h"
#include "vexil-core/chunked_array/list/list.h"
#include "vexil-core/chunked_array/logical/categorical/categorical.h"
#include "vexil-core/series/downcast.h"
#include "vexil-expr/expressions/kinds.h"
#include "vexil-plan/dsl/builders.h"
#include "vexil-testing/testing.h"
#include "vexil-testing/scoped_env.h"

namespace vexil::mem {
namespace {

using expr::GroupAggKind;
using expr::GroupAggSpec;

using test::ScopedEnv;

// Hands a fixed frame to the node above.
class FrameNode final : public ExecNode {
 public:
  explicit FrameNode(DataFrame frame) : frame_(std::move(frame)) {}
  // Returns a copy of the stored frame and ignores the run state, so the node above sees the same
  // input however often it runs.
  Result<DataFrame> execute(expr::RunState&) override { return frame_; }
  std::string_view kind_name() const override { return "FrameNode"; }

 private:
  DataFrame frame_;
};

SchemaRef schema_of(const DataFrame& f) { return f.schema(); }

EvalExprRef column(const DataFrame& f, const char* name) {
  return expr::make_column_eval(NameStr(name), plan::col(name), schema_of(f));
}

// The alias wraps the aggregation, which lets several aggregations of the same input column stand
// side by side under distinct output names.
EvalExprRef agg(const DataFrame& f, const char* input, GroupAggSpec spec, const char* alias) {
  return expr::make_alias_eval(expr::make_aggregation_eval(std::nullopt, column(f, input), spec, false),
                               NameStr(alias), plan::col(alias));
}

// Builds columns k, i and f of n rows from a seeded generator, so equal arguments give equal
// frames. A null costs one draw and a value two, which means that an added or removed draw shifts
// all the values after it and can change what the tests with fixed seeds see.
DataFrame sample_frame(size_t n, uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::vector<std::optional<int64_t>> keys, ints;
  std::vector<std::optional<double>> floats;
  for (size_t i = 0; i < n; ++i) {
    // The remainder runs from 0 to 96, so keys run from -20 to 76. With null as a key of its own
    // there are at most 98 groups, whatever n is.
    keys.push_back(rng() % 40 == 0 ? std::nullopt : std::optional<int64_t>(int64_t(rng() % 97) - 20));
    ints.push_back(rng() % 10 == 0 ? std::nullopt : std::optional<int64_t>(int64_t(rng() % 100000)));
    const uint64_t r = rng() % 30;
    // Of 30 remainders one gives null and one gives NaN. The rest are sevenths, mostly inexact in
    // binary, so the sum of a group can depend on the order of addition.
    floats.push_back(r == 0 ? std::nullopt : r == 1 ? std::optional<double>(std::nan("")) : double(rng() % 1000) / 7);
  }
  std::vector<Column> cols;
  cols.emplace_back(wrap_column_as_series(Int64Column::from_options("k", keys)));
  cols.emplace_back(wrap_column_as_series(Int64Column::from_options("i", ints)));
  cols.emplace_back(wrap_column_as_series(Float64Column::from_options("f", floats)));
  return *frame_new(std::move(cols));
}

// The result keyed by group key (null as its own key), one vector of values per output column.
using Rows = std::map<std::optional<int64_t>, std::vector<std::optional<double>>>;

// Casts each output column to double so that integers, counts and floats compare in one way. The
// integer sums stay exact: 20000 rows below 100000 add up to less than 2e9, far under 2^53. The
// order of the groups is lost here, and callers that care about it compare the key column
// themselves.
Rows by_key(const DataFrame& out) {
  Rows rows;
  const auto keys = downcast_series<Int64Type>(out.columns()[0].materialized_series()).to_options();
  for (size_t c = 1; c < out.width(); ++c) {
    auto f = series_cast(out.columns()[c].materialized_series(), DataType::float64(), CastMode::NonStrict);
    const auto values = downcast_series<Float64Type>(*f).to_options();
    // Appends in column order, so index 0 of a vector is the first aggregation, not the key. A key
    // listed twice in the output would lengthen its vector rather than add an entry.
    for (size_t r = 0; r < keys.size(); ++r) rows[keys[r]].push_back(values[r]);
  }
  return rows;
}

// Runs the same seven aggregations whichever road is taken. The environment at the time of the
// call decides the road, so the caller must set the variables before calling and keep them set
// until it returns.
Result<DataFrame> run_partitioned(const DataFrame& frame, bool maintain_order) {
  const DataFrame& f = frame;
  std::vector<EvalExprRef> aggs = {agg(f, "i", {GroupAggKind::Min}, "i_min"), agg(f, "i", {GroupAggKind::Max}, "i_max"),
                                   agg(f, "i", {GroupAggKind::Sum}, "i_sum"), agg(f, "f", {GroupAggKind::Sum}, "f_sum"),
                                   agg(f, "f", {GroupAggKind::Max}, "f_max"),
                                   agg(f, "i", {GroupAggKind::Count, 1}, "i_len"),
                                   agg(f, "f", {GroupAggKind::First}, "f_first")};
  // The node takes over its input and the aggregations, so each call builds new ones around a copy
  // of the frame.
  PartitionedGroupByExecNode node(std::make_unique<FrameNode>(frame), {column(f, "k")}, std::move(aggs),
                                  maintain_order, std::nullopt, nullptr, false);
  expr::RunState state;
  return node.execute(state);
}

TEST(GroupByTest, PartitionedAndDefaultRoadsAgree) {
  // The sizes lie well below, just below, at and well above the 1000 rows at which the strategy
  // starts to consider partitioning. The forced run partitions even the short frames.
  for (size_t n : {10u, 999u, 1000u, 20000u}) {
    SCOPED_TRACE(fmt::format("{} rows", n));
    const DataFrame frame = sample_frame(n, n);
    DataFrame forced, plain;
    {
      // The inner braces end each setting before the next run. The two variables must not overlap,
      // since VEXIL_NO_PARTITION wins when both are set and the roads would then be the same.
      ScopedEnv force("VEXIL_FORCE_PARTITION", "1");
      ASSERT_OK_AND_ASSIGN(forced, run_partitioned(frame, true));
    }
    {
      // An empty value still counts as set: the strategy looks at the presence of this variable,
      // not at its text.
      ScopedEnv no("VEXIL_NO_PARTITION", "");
      ASSERT_OK_AND_ASSIGN(plain, run_partitioned(frame, true));
    }
    const Rows a = by_key(forced), b = by_key(plain);
    // With equal sizes, finding each key of one map in the other proves that the key sets are
    // equal. A key missing from b makes at() throw.
    ASSERT_EQ(a.size(), b.size());
    for (const auto& [key, values] : a) {
      const auto& other = b.at(key);
      // Index c counts aggregations from i_min at 0, so the tolerant case at 3 is f_sum.
      // Reordering the list in run_partitioned means changing that index too.
      for (size_t c = 0; c < values.size(); ++c) {
        SCOPED_TRACE(fmt::format("column {}", c));
        // Both sides must agree on null before either is dereferenced; the assertion leaves the
        // test at once if they don't.
        ASSERT_EQ(values[c].has_value(), other[c].has_value());
        if (!values[c]) continue;
        // NaN is unequal to itself, so a plain comparison would fail even where both roads give
        // NaN.
        if (std::isnan(*values[c])) {
          EXPECT_TRUE(std::isnan(*other[c]));
        } else if (c == 3) {
          // Float sums of several parts add partial sums.
          EXPECT_NEAR(*values[c], *other[c], 1e-9 * std::max(1.0, std::abs(*other[c])));
        } else {
          EXPECT_EQ(*values[c], *other[c]);
        }
      }
    }
    // With the order kept, both roads list the keys by first occurrence.
    EXPECT_EQ(downcast_series<Int64Type>(forced.columns()[0].materialized_series()).to_options(),
              downcast_series<Int64Type>(plain.columns()[0].materialized_series()).to_options());
  }
}

TEST(GroupByTest, StrategyRulesAndTheirLines) {
  ScopedEnv verbose("VEXIL_VERBOSE", "1");
  // A null value leaves the variable unset, so settings of the surrounding shell can't decide the
  // cases that expect the plain rules.
  ScopedEnv no("VEXIL_NO_PARTITION", nullptr);
  ScopedEnv force("VEXIL_FORCE_PARTITION", nullptr);
  ScopedEnv bound("VEXIL_PARTITION_UNIQUE_COUNT", nullptr);
  expr::RunState state;
  // Asks the strategy with the first column as the only key and hands back what it wrote to
  // stderr. The capture is closed before returning, even for a failed result, because the test
  // library allows one stderr capture at a time. Each call overwrites the line.
  auto decide = [&](const DataFrame& f, std::string& line) -> Result<bool> {
    std::vector<Column> keys = {f.columns()[0]};
    testing::internal::CaptureStderr();
    Result<bool> r = partition_strategy(keys, f, state, false);
    line = testing::internal::GetCapturedStderr();
    return r;
  };
  std::string line;
  // One frame is a single row short of the 1000-row rule. The other is long enough to pass it and
  // reach the estimate.
  const DataFrame small = sample_frame(999, 1), large = sample_frame(5000, 2);
  std::vector<int64_t> five(5000);
  // Each of the five keys fills 1000 rows, so a sample of 100 rows misses one of them with a
  // chance of about one in a billion. That is why the estimate can be compared exactly below.
  for (size_t i = 0; i < five.size(); ++i) five[i] = int64_t(i % 5);
  const DataFrame few = *frame_new({Column(wrap_column_as_series(Int64Column::from_slice("k", five)))});
  ASSERT_OK_AND_ASSIGN(bool p, decide(small, line));
  EXPECT_FALSE(p);
  // The whole captured text is compared, newline included, so another line written to stderr
  // during the call would also fail here.
  EXPECT_EQ(line, "DATAFRAME < 1000 rows: running default HASH AGGREGATION\n");
  ASSERT_OK_AND_ASSIGN(p, decide(few, line));
  EXPECT_TRUE(p);
  EXPECT_EQ(line, "estimated unique values: 5\n");
  // About a hundred distinct keys in 5000 rows look like many more from a sample of 100.
  ASSERT_OK_AND_ASSIGN(p, decide(large, line));
  EXPECT_FALSE(p);
  // The estimate depends on the rows drawn, so only the fixed end of the message is searched for,
  // and the full line is printed on failure.
  EXPECT_NE(line.find("exceeded the boundary: 1000, running default HASH AGGREGATION"), std::string::npos) << line;
  {
    // The text 0 forces partitioning just as 1 does, since only presence counts. The frame has 999
    // rows, which shows that the forced road is decided before the row count is looked at.
    ScopedEnv f("VEXIL_FORCE_PARTITION", "0");
    ASSERT_OK_AND_ASSIGN(p, decide(small, line));
    EXPECT_TRUE(p);
    EXPECT_EQ(line, "VEXIL_FORCE_PARTITION set: running partitioned HASH AGGREGATION\n");
    // Both variables are set from here on, and the refusal takes precedence over the force.
    ScopedEnv n("VEXIL_NO_PARTITION", "");
    ASSERT_OK_AND_ASSIGN(p, decide(small, line));
    EXPECT_FALSE(p);
    EXPECT_EQ(line, "VEXIL_NO_PARTITION set: running default HASH AGGREGATION\n");
  }
  {
    // A sorted first key decides first, even over a forced partitioning.
    ScopedEnv f("VEXIL_FORCE_PARTITION", "1");
    Series sorted = wrap_column_as_series(Int64Column::from_slice("k", std::vector<int64_t>{1, 2, 3}));
    // The values really are ascending, so the flag tells the truth. The frame has only three rows
    // and partitioning is forced, yet the sorted-key line is expected, which puts this rule ahead
    // of both others.
    sorted.set_flags(1);
    const DataFrame s = *frame_new({Column(sorted)});
    ASSERT_OK_AND_ASSIGN(p, decide(s, line));
    EXPECT_FALSE(p);
    EXPECT_EQ(line, "FOUND SORTED KEY: running default HASH AGGREGATION\n");
  }
  {
    // An estimate equal to the boundary partitions; one more does not.
    ScopedEnv b("VEXIL_PARTITION_UNIQUE_COUNT", "+5");
    ASSERT_OK_AND_ASSIGN(p, decide(few, line));
    EXPECT_TRUE(p);
    // This shadows the setting above within the same block. The two are destroyed in reverse
    // order, so the earlier value comes back before the variable is finally restored.
    ScopedEnv c("VEXIL_PARTITION_UNIQUE_COUNT", "4");
    ASSERT_OK_AND_ASSIGN(p, decide(few, line));
    EXPECT_FALSE(p);
    // Two lines are written here: the estimate is reported first, then the reason for refusing,
    // because 5 is greater than 4.
    EXPECT_EQ(line, "estimated unique values: 5\nestimated unique count: 5 exceeded the boundary: 4, running default HASH "
                    "AGGREGATION\n");
  }
  // A trailing blank, a minus sign, an empty text and an exponent are all errors rather than a
  // silent return to the default of 1000. Unlike the other two variables, this one is read for its
  // value.
  for (const char* bad : {"500 ", "-5", "", "5e2"}) {
    ScopedEnv b("VEXIL_PARTITION_UNIQUE_COUNT", bad);
    EXPECT_ENGINE_ERROR(ComputeError, "could not parse 'VEXIL_PARTITION_UNIQUE_COUNT'", decide(large, line));
  }
}

TEST(GroupByTest, EstimateOfAllDistinctKeysIsTheKeyLength) {
  std::vector<int64_t> v(10000);
  for (size_t i = 0; i < v.size(); ++i) v[i] = int64_t(i);
  const std::vector<Column> keys = {Column(wrap_column_as_series(Int64Column::from_slice("k", v)))};
  // In 100 draws from 10000 rows about half a pair is expected to coincide (100 * 99 / 2 / 10000),
  // so nearly all sampled keys are distinct. The wide lower bound leaves room for an unlucky
  // sample.
  ASSERT_OK_AND_ASSIGN(uint64_t estimate, estimate_unique_keys(keys, 100));
  // Sampling with replacement may draw a row twice, so the estimate comes close to the length.
  EXPECT_GT(estimate, 5000u);
  // The estimate may reach the number of rows but not exceed it, since there can't be more
  // distinct keys than rows.
  EXPECT_LE(estimate, 10000u);
}

TEST(GroupByTest, WindowsAndTheLengthCheck) {
  const DataFrame frame = sample_frame(200, 5);
  // A literal key puts every row in one group; the window beyond the groups gives no rows.
  auto run = [&](std::vector<EvalExprRef> keys, std::vector<EvalExprRef> aggs, std::optional<GroupWindow> slice) {
    GroupByExecNode node(std::make_unique<FrameNode>(frame), std::move(keys), std::move(aggs), nullptr, true, slice);
    expr::RunState state;
    return node.execute(state);
  };
  ASSERT_OK_AND_ASSIGN(DataFrame all, run({column(frame, "k")}, {agg(frame, "i", {GroupAggKind::Sum}, "s")}, std::nullopt));
  // A negative offset counts from the last group: with 90 groups this window takes groups 88 and
  // 89.
  ASSERT_OK_AND_ASSIGN(DataFrame last_two,
                       run({column(frame, "k")}, {agg(frame, "i", {GroupAggKind::Sum}, "s")}, GroupWindow{-2, 2}));
  EXPECT_EQ(last_two.height(), 2u);
  EXPECT_EQ(downcast_series<Int64Type>(last_two.columns()[0].materialized_series()).to_options(),
            downcast_series<Int64Type>(all.columns()[0].materialized_series().slice(-2, 2)).to_options());
  // The frame has at most 98 groups, so offset 1000 lies past the end. The result is an empty
  // frame that still has the key and the sum column, not an error.
  ASSERT_OK_AND_ASSIGN(DataFrame none,
                       run({column(frame, "k")}, {agg(frame, "i", {GroupAggKind::Sum}, "s")}, GroupWindow{1000, 5}));
  EXPECT_EQ(none.height(), 0u);
  EXPECT_EQ(none.width(), 2u);
  // A literal key repeats to the rows: one group. Aggregating a literal per group is refused.
  const EvalExprRef one = expr::make_literal_eval(plan::LitValue{plan::litv::Int64{1}}, plan::lit(plan::LitValue{plan::litv::Int64{1}}));
  ASSERT_OK_AND_ASSIGN(DataFrame single, run({one}, {agg(frame, "i", {GroupAggKind::Count, 1}, "n")}, std::nullopt));
  EXPECT_EQ(single.height(), 1u);
  // About one value of i in ten is null, yet the expected count is all 200 rows, so nulls are
  // counted here.
  EXPECT_EQ(downcast_series<UInt32Type>(single.columns()[1].materialized_series()).get(0), std::optional<uint32_t>(200));
  EXPECT_ENGINE_ERROR(ComputeError, "cannot aggregate a literal",
                      run({column(frame, "k")}, {expr::make_aggregation_eval(std::nullopt, one, {GroupAggKind::Sum}, false)},
                          std::nullopt));
}

}  // namespace
}  // namespace vexil::mem

namespace vexil::mem {
namespace {

// Each group's values as the implode aggregation gives them: [[values in row order]].
std::map<std::optional<int64_t>, std::vector<std::optional<int64_t>>> imploded_by_key(const DataFrame& out) {
  // Unwraps two list levels for each group: the outer row holds exactly one element, and that
  // element is the list of values. A group with the values 7, null and 3 arrives as [[7, null,
  // 3]].
  std::map<std::optional<int64_t>, std::vector<std::optional<int64_t>>> rows;
  const auto keys = downcast_series<Int64Type>(out.columns()[0].materialized_series()).to_options();
  const ListColumn& outer = downcast_series<ListType>(out.columns()[1].materialized_series());
  for (size_t r = 0; r < keys.size(); ++r) {
    std::optional<Series> one = list_row_series(outer, r);
    // A skipped group is missing from the map, so the comparison with the expected rows fails too.
    // That matters in a child process, where the parent sees only the exit code.
    if (!one || one->len() != 1) {
      ADD_FAILURE() << "group " << r << " is not one list";
      continue;
    }
    std::optional<Series> values = list_row_series(downcast_series<ListType>(*one), 0);
    // A null inner list is read as no values. Each expected group has at least one row, so such a
    // group still compares unequal.
    rows[keys[r]] = values ? downcast_series<Int64Type>(*values).to_options() : std::vector<std::optional<int64_t>>{};
  }
  return rows;
}

TEST(GroupByTest, ImplodeGivesEachGroupsRowsInOrder) {
  const DataFrame frame = sample_frame(3000, 11);
  std::map<std::optional<int64_t>, std::vector<std::optional<int64_t>>> want;
  {
    const auto keys = downcast_series<Int64Type>(frame.columns()[0].materialized_series()).to_options();
    const auto ints = downcast_series<Int64Type>(frame.columns()[1].materialized_series()).to_options();
    // Walking the frame from top to bottom gives each group its values in row order, nulls
    // included.
    for (size_t r = 0; r < keys.size(); ++r) want[keys[r]].push_back(ints[r]);
  }
  for (const char* threads : {"1", "4"}) {
    for (const char* road : {"VEXIL_FORCE_PARTITION", "VEXIL_NO_PARTITION"}) {
      SCOPED_TRACE(fmt::format("{} threads, {}", threads, road));
      // Runs the body in a child process with its own thread count and road. Assertions made in
      // there don't reach this test, so the body reports through its return value, and 0 stands
      // for true.
      const int rc = test::run_in_child({{"VEXIL_MAX_THREADS", threads}, {road, "1"}}, [&] {
        std::vector<EvalExprRef> aggs = {agg(frame, "i", {GroupAggKind::Implode}, "i_list")};
        PartitionedGroupByExecNode node(std::make_unique<FrameNode>(frame), {column(frame, "k")}, std::move(aggs),
                                        true, std::nullopt, nullptr, false);
        expr::RunState state;
        Result<DataFrame> out = node.execute(state);
        if (!out) return false;
        // The type is checked before the values are read, because imploded_by_key downcasts both
        // list levels without asking.
        if (!(out->columns()[1].dtype() == list_of(list_of(DataType::int64())))) return false;
        return imploded_by_key(*out) == want;
      });
      EXPECT_EQ(rc, 0);
    }
  }
}

TEST(GroupByTest, AListKeyBesideAnIntKeyGroupsByWholeLists) {
  // Keys: a List(Int64) column (null lists, empty lists, null elements) and an Int64 column.
  std::mt19937_64 rng(21);
  using Row = std::optional<std::vector<std::optional<int64_t>>>;
  // Null, the empty list and a list holding one null are three different keys. With up to two
  // elements out of null, 0 and 1 there are 1 + 1 + 3 + 9 = 14 list keys, times three values of k,
  // so at most 42 groups.
  std::vector<Row> lists;
  std::vector<std::optional<int64_t>> ks, is;
  std::vector<AnyValue> values;
  // Keeps the series of each row alive until the list column has been built from the values that
  // refer to them.
  std::vector<Series> keep;
  for (size_t r = 0; r < 2000; ++r) {
    ks.push_back(rng() % 11 == 0 ? std::nullopt : std::optional<int64_t>(int64_t(rng() % 2)));
    is.push_back(int64_t(rng() % 100));
    // The entries of k and i are pushed before this branch. Moving them below it would leave those
    // columns shorter than the list column.
    if (rng() % 8 == 0) {
      lists.emplace_back(std::nullopt);
      values.push_back(AnyValue::null());
      continue;
    }
    std::vector<std::optional<int64_t>> row;
    for (size_t j = rng() % 3; j > 0; --j) row.push_back(rng() % 6 == 0 ? std::nullopt : std::optional<int64_t>(int64_t(rng() % 2)));
    lists.emplace_back(row);
    keep.push_back(wrap_column_as_series(Int64Column::from_options("", row)));
    values.push_back(AnyValue(av::List{keep.back().shared_impl()}));
  }
  ASSERT_OK_AND_ASSIGN(Series l, series_from_any_values_and_dtype("l", values, list_of(DataType::int64()), true));
  std::vector<Column> cols;
  cols.emplace_back(l);
  cols.emplace_back(wrap_column_as_series(Int64Column::from_options("k", ks)));
  cols.emplace_back(wrap_column_as_series(Int64Column::from_options("i", is)));
  const DataFrame frame = *frame_new(std::move(cols));
  std::map<std::pair<Row, std::optional<int64_t>>, std::pair<int64_t, int64_t>> want;  // sum and count
  for (size_t r = 0; r < lists.size(); ++r) {
    // A new key starts with sum and count at zero, because the map value-initialises the pair.
    auto& [sum, n] = want[{lists[r], ks[r]}];
    sum += *is[r];
    ++n;
  }
  for (const char* threads : {"1", "4"}) {
    for (const char* road : {"VEXIL_FORCE_PARTITION", "VEXIL_NO_PARTITION"}) {
      SCOPED_TRACE(fmt::format("{} threads, {}", threads, road));
      const int rc = test::run_in_child({{"VEXIL_MAX_THREADS", threads}, {road, "1"}}, [&] {
        std::vector<EvalExprRef> aggs = {agg(frame, "i", {GroupAggKind::Sum}, "i_sum"),
                                         agg(frame, "i", {GroupAggKind::Count, 1}, "i_len")};
        // The order of the groups is not kept here, so results are looked up by key instead of by
        // position.
        PartitionedGroupByExecNode node(std::make_unique<FrameNode>(frame), {column(frame, "l"), column(frame, "k")},
                                        std::move(aggs), false, std::nullopt, nullptr, false);
        expr::RunState state;
        Result<DataFrame> out = node.execute(state);
        if (!out) {
          std::fprintf(stderr, "%s\n", std::string(out.error().message()).c_str());
          return false;
        }
        // Together with the lookups below this proves that the groups are the same: a group split
        // in two would show too small a count in each part.
        if (out->height() != want.size()) return false;
        const Series& key = out->columns()[0].materialized_series();
        const auto k = downcast_series<Int64Type>(out->columns()[1].materialized_series()).to_options();
        auto sums = series_cast(out->columns()[2].materialized_series(), DataType::int64(), CastMode::NonStrict);
        auto lens = series_cast(out->columns()[3].materialized_series(), DataType::int64(), CastMode::NonStrict);
        if (!sums || !lens) return false;
        const auto s = downcast_series<Int64Type>(*sums).to_options();
        const auto n = downcast_series<Int64Type>(*lens).to_options();
        for (size_t g = 0; g < out->height(); ++g) {
          auto v = key.impl().get_value(g);
          if (!v) return false;
          Row row;
          // A null key leaves row empty, while an empty list gives a row that holds an empty
          // vector. Mixing them up would look up the wrong group.
          if (const auto* list = v->get_if<av::List>()) {
            row = downcast_series<Int64Type>(Series(list->series)).to_options();
          }
          const auto it = want.find({row, k[g]});
          if (it == want.end() || s[g] != it->second.first || n[g] != it->second.second) return false;
        }
        return true;
      });
      EXPECT_EQ(rc, 0);
    }
  }
}

}  // namespace
}  // namespace vexil::mem

namespace vexil::mem {
namespace {

using GroupTexts = std::map<std::optional<int64_t>, std::vector<std::optional<std::string>>>;

// Each group's texts from the implode of a Categorical column, false when a list does not share `map`.
bool imploded_texts(const DataFrame& out, const CategoryMapRef& map, GroupTexts& rows) {
  const auto keys = downcast_series<Int64Type>(out.columns()[0].materialized_series()).to_options();
  const ListColumn& outer = downcast_series<ListType>(out.columns()[1].materialized_series());
  for (size_t r = 0; r < keys.size(); ++r) {
    std::optional<Series> one = list_row_series(outer, r);
    if (!one || one->len() != 1) return false;
    std::optional<Series> values = list_row_series(downcast_series<ListType>(*one), 0);
    // Compares the map itself before looking at texts. A rebuilt map with the same categories
    // would pass the text comparison but break the sharing.
    if (!values || values->dtype().category_map() != map) return false;
    Result<Series> text = series_cast(*values, DataType::string(), CastMode::Strict);
    if (!text) return false;
    std::vector<std::optional<std::string>> t;
    for (const auto& v : downcast_series<StringType>(*text).to_options()) {
      // Copies each text into an owned string, since the views point into the cast series, which
      // ends with this pass of the loop.
      t.push_back(v ? std::optional<std::string>(std::string(*v)) : std::nullopt);
    }
    rows[keys[r]] = std::move(t);
  }
  return true;
}

TEST(GroupByTest, ImplodeOfACategoricalColumnSharesItsMap) {
  for (const bool cached : {false, true}) {
    std::optional<StringCacheHolder> hold;
    // The cache must be held before the categorical column is built, and it stays held until the
    // child runs of this pass are done.
    if (cached) hold.emplace();
    const DataFrame base = sample_frame(2000, 5);
    std::mt19937_64 rng(9);
    std::vector<std::optional<std::string>> texts;
    for (size_t i = 0; i < base.height(); ++i) {
      texts.push_back(rng() % 12 == 0 ? std::nullopt : std::optional<std::string>(fmt::format("t{}", rng() % 7)));
    }
    // The views point into texts, which must not grow or go away before the string column has been
    // made from them.
    std::vector<std::optional<std::string_view>> views(texts.begin(), texts.end());
    CategoricalColumn cat = string_column_to_categorical(StringColumn::from_options("c", views), CategoryOrder::Physical);
    // The map is taken while cat is still usable; the next statement moves the column away.
    const CategoryMapRef map = categorical_map(cat);
    std::vector<Column> cols = {base.columns()[0], Column(wrap_column_as_series(std::move(cat)))};
    const DataFrame frame = *frame_new(std::move(cols));
    GroupTexts want;
    const auto keys = downcast_series<Int64Type>(frame.columns()[0].materialized_series()).to_options();
    for (size_t r = 0; r < keys.size(); ++r) want[keys[r]].push_back(texts[r]);
    for (const char* threads : {"1", "4"}) {
      for (const char* road : {"VEXIL_FORCE_PARTITION", "VEXIL_NO_PARTITION"}) {
        SCOPED_TRACE(fmt::format("cache {}, {} threads, {}", cached, threads, road));
        const int rc = test::run_in_child({{"VEXIL_MAX_THREADS", threads}, {road, "1"}}, [&] {
          std::vector<EvalExprRef> aggs = {agg(frame, "c", {GroupAggKind::Implode}, "c_list")};
          PartitionedGroupByExecNode node(std::make_unique<FrameNode>(frame), {column(frame, "k")}, std::move(aggs),
                                          true, std::nullopt, nullptr, false);
          expr::RunState state;
          Result<DataFrame> out = node.execute(state);
          GroupTexts got;
          // The order matters: the result is checked before it is dereferenced, and got is filled
          // before it is compared.
          return out && imploded_texts(*out, map, got) && got == want;
        });
        EXPECT_EQ(rc, 0);
      }
    }
  }
}

}  // namespace
}  // namespace vexil::mem
