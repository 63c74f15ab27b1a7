/// Tests of the per-group aggregations: an oracle over random groups in both GroupIndex forms, and the rules for
/// nulls, NaN, empty and one-row groups, wrap-around, Booleans, byte strings and Scalar columns.
#include "vexil-core/frame/group_by/aggregations/aggregations.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <vector>

#include "vexil-core/frame/column/column_group_agg.h"
#include "vexil-core/frame/group_by/aggregations/map_groups.h"
#include "vexil-core/series/downcast.h"
#include "vexil-testing/testing.h"

namespace vexil {
namespace {

using OptD = std::optional<double>;

// Brings any numeric result to Float64 so that one comparison serves all aggregations. The cast
// result is dereferenced directly, so the input must be castable.
std::vector<OptD> f64_values(const Series& s) {
  const Series one = s.dtype().is(DTag::Float64) ? s : *series_cast(s, DataType::float64(), CastMode::NonStrict);
  return downcast_series<Float64Type>(one).to_options();
}

// An empty group still gets an entry in first_rows, here 0, so that both vectors have one entry
// per group. Only its empty row list marks it as empty.
GroupIndex lists(std::vector<std::vector<uint32_t>> groups) {
  GroupRowLists r;
  for (auto& g : groups) {
    r.first_rows.push_back(g.empty() ? 0 : g.front());
    r.row_lists.push_back(UnitVec<uint32_t>::from_vec(g));
  }
  return GroupIndex{std::move(r)};
}

// Each slice is {first row, length}: {3, 2} covers rows 3 and 4, and a length of 0 is an empty
// group.
GroupIndex slices(std::vector<GroupSlice> s) { return GroupIndex{GroupSlices{std::move(s), false}}; }

// An empty optional stands for a null result. The sum has no such state, because a group without
// valid values sums to 0.
struct Oracle {
  std::optional<double> min, max, mean, var1;
  double sum = 0;
};

// Sum, extremes (NaN skipped unless every value is NaN), mean and variance (ddof 1) of the valid values, in order.
Oracle oracle(const std::vector<OptD>& values, const std::vector<uint32_t>& rows) {
  Oracle o;
  std::vector<double> v;
  for (uint32_t r : rows)
    if (values[r]) v.push_back(*values[r]);
  // NaN is a valid value here, unlike null: one NaN makes the sum NaN, and through it the mean and
  // the variance, while the extremes below skip it.
  for (double x : v) o.sum += x;
  for (double x : v) {
    if (std::isnan(x)) continue;
    o.min = o.min ? std::min(*o.min, x) : x;
    o.max = o.max ? std::max(*o.max, x) : x;
  }
  // If there are valid values but no minimum was found, all of them were NaN, and both extremes
  // become NaN instead of null.
  if (!v.empty() && !o.min) o.min = o.max = std::nan("");
  if (!v.empty()) o.mean = o.sum / double(v.size());
  // With ddof 1 the divisor is the count less one, so a single value leaves the variance null.
  if (v.size() > 1) {
    double m2 = 0;
    for (double x : v) m2 += (x - *o.mean) * (x - *o.mean);
    o.var1 = m2 / double(v.size() - 1);
  }
  return o;
}

// Null must match null and NaN must match NaN, which a plain near comparison would reject. The
// tolerance is relative for expected values above 1 in magnitude and an absolute 1e-9 below that.
void expect_near_or_same(OptD got, OptD want) {
  ASSERT_EQ(got.has_value(), want.has_value());
  if (!got) return;
  if (std::isnan(*want)) {
    EXPECT_TRUE(std::isnan(*got));
  } else {
    EXPECT_NEAR(*got, *want, 1e-9 * std::max(1.0, std::abs(*want)));
  }
}

TEST(GroupAggregationTest, RandomGroupsAgreeWithTheOracleInBothForms) {
  const uint64_t seed = 99;
  SCOPED_TRACE(fmt::format("seed {}", seed));
  std::mt19937_64 rng(seed);
  const size_t n = 4000;
  std::vector<OptD> values;
  for (size_t i = 0; i < n; ++i) {
    const uint64_t r = rng() % 20;
    // About one row in twenty is null and one in twenty NaN. The others are multiples of 1/8 from
    // -125 to 125, which a double holds exactly, so sums of these short groups carry no rounding.
    values.push_back(r == 0 ? OptD() : r == 1 ? OptD(std::nan("")) : OptD(double(int64_t(rng() % 2001) - 1000) / 8));
  }
  // Slices of random lengths (some empty), and the same rows as row lists.
  std::vector<GroupSlice> runs;
  std::vector<std::vector<uint32_t>> rows;
  for (uint32_t at = 0; at < n;) {
    // Lengths run from 0 to 8 and are capped at the rows left, so the groups cover every row once
    // and end exactly at n. A length of 0 leaves `at` in place and records an empty group between
    // its neighbours.
    const uint32_t len = std::min<uint32_t>(uint32_t(rng() % 9), uint32_t(n) - at);
    runs.push_back({at, len});
    std::vector<uint32_t> r(len);
    for (uint32_t k = 0; k < len; ++k) r[k] = at + k;
    rows.push_back(std::move(r));
    at += len;
  }
  // The column is appended from two parts that meet at row 1500, while the groups are drawn
  // without regard to that point.
  Float64Column col = Float64Column::from_options("v", std::vector(values.begin(), values.begin() + 1500));
  ASSERT_OK(col.append(Float64Column::from_options("v", std::vector(values.begin() + 1500, values.end()))));
  const Series s = wrap_column_as_series(col);
  for (const GroupIndex& g : {slices(runs), lists(rows)}) {
    SCOPED_TRACE(g.is_slices() ? "slices" : "row lists");
    const auto mins = f64_values(s.impl().group_min(g));
    const auto maxs = f64_values(s.impl().group_max(g));
    const auto sums = f64_values(s.impl().group_sum(g));
    const auto means = f64_values(group_mean(s, g));
    const auto vars = f64_values(s.impl().group_var(g, 1));
    const auto stds = f64_values(s.impl().group_std(g, 1));
    ASSERT_EQ(mins.size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
      SCOPED_TRACE(fmt::format("group {}", i));
      const Oracle o = oracle(values, rows[i]);
      expect_near_or_same(mins[i], o.min);
      expect_near_or_same(maxs[i], o.max);
      expect_near_or_same(sums[i], o.sum);
      expect_near_or_same(means[i], o.mean);
      expect_near_or_same(vars[i], o.var1);
      // The expected deviation is the root of the oracle's variance and is null exactly where the
      // variance is.
      expect_near_or_same(stds[i], o.var1 ? OptD(std::sqrt(*o.var1)) : OptD());
    }
  }
}

TEST(GroupAggregationTest, OneNonFiniteValidValueHasNaNDispersionOnEveryRoad) {
  // A variance over a lone infinite or NaN value is NaN, not 0: (x - mean) is NaN there.
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::nan("");
  const std::vector<OptD> v{inf, {}, -inf, nan, 4.0};
  // Two values whose sum overflows: the running sum stays infinite after the first leaves, yet the lone
  // value left is finite; then a lone infinite one follows.
  const std::vector<OptD> big{1.5e308, 1.5e308, {}, inf};
  // `values` is a reference, so the vectors v and big must outlive the table. `var0` holds the
  // expected variance with ddof 0, one entry per group.
  struct Road {
    const char* name;
    const std::vector<OptD>& values;
    GroupIndex groups;
    std::vector<OptD> var0;
  };
  // In v, rows 1 and 2 are null and -inf, so that group has one valid value and its variance is
  // NaN, whereas row 4 alone is the finite 4.0 and gives 0. In big, rows 0 and 1 add up to 3e308,
  // beyond the largest double of about 1.8e308; the next window holds only the second of them and
  // must still give 0.
  const Road roads[] = {
      {"row lists", v, lists({{0}, {1, 2}, {3}, {4}, {0, 1}}), {nan, nan, nan, 0.0, nan}},
      {"slices", v, slices({{0, 1}, {1, 2}, {3, 1}, {4, 1}}), {nan, nan, nan, 0.0}},
      // Overlapping slices run as rolling windows, whose sums carry from window to window.
      {"overlapping slices", v, slices({{0, 1}, {0, 2}, {1, 2}, {0, 3}, {2, 1}, {3, 2}, {4, 1}}),
       {nan, nan, nan, nan, nan, nan, 0.0}},
      // The pair's squares overflow too, so its own variance is NaN.
      {"overlapping slices after an overflow", big, slices({{0, 2}, {1, 1}, {1, 2}, {2, 2}, {3, 1}}),
       {nan, 0.0, 0.0, nan, nan}},
  };
  // The size check comes first because the loop indexes both vectors. A failed ASSERT leaves only
  // this lambda, and the remaining roads still run.
  auto same = [](const std::vector<OptD>& got, const std::vector<OptD>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
      SCOPED_TRACE(fmt::format("group {}", i));
      expect_near_or_same(got[i], want[i]);
    }
  };
  // Some groups hold two valid values, such as inf and -inf in rows 0 to 2 of v, and are NaN for
  // either ddof. That is why the last check below accepts NaN as well as null.
  for (const Road& r : roads) {
    SCOPED_TRACE(r.name);
    const Series s = wrap_column_as_series(Float64Column::from_options("v", r.values));
    same(f64_values(s.impl().group_var(r.groups, 0)), r.var0);
    // The same expectations serve the deviation, since 0 and NaN are their own square roots.
    same(f64_values(s.impl().group_std(r.groups, 0)), r.var0);
    // With ddof 1 one valid value has no variance at all.
    for (const OptD& x : f64_values(s.impl().group_var(r.groups, 1))) EXPECT_FALSE(x.has_value() && !std::isnan(*x));
  }
}

TEST(GroupAggregationTest, SeveralFailingGroupsReportTheFirstInOrder) {
  // Many groups, so that several runs fail at once on a pool; the failures' texts tell them apart.
  std::vector<GroupSlice> runs;
  // Group g is the single row g, so g.first inside the callback identifies the group.
  for (uint32_t g = 0; g < 2000; ++g) runs.push_back({g, 1});
  const GroupIndex index = slices(runs);
  // The failing groups are listed out of order on purpose of the check: for {5, 0} the reported
  // error must be that of group 0, the lowest group and not the first listed.
  for (const std::vector<uint32_t>& failing : {std::vector<uint32_t>{1999, 1200, 37, 38, 600},
                                               std::vector<uint32_t>{5, 0}, std::vector<uint32_t>{1999}}) {
    const uint32_t first = *std::min_element(failing.begin(), failing.end());
    SCOPED_TRACE(first);
    Result<IdxColumn> r = map_groups_dense_checked<UInt32Type>(index, [&](GroupRef g) -> Result<uint32_t> {
      if (std::find(failing.begin(), failing.end(), g.first) != failing.end())
        return EngineError::compute("group {} failed", g.first);
      return g.first * 2;
    });
    EXPECT_ENGINE_ERROR(ComputeError, fmt::format("group {} failed", first), r);
  }
  // The same mapping without failures must put each result at its group's position: group 1234
  // gives 2468.
  ASSERT_OK_AND_ASSIGN(IdxColumn ok, map_groups_dense_checked<UInt32Type>(index, [](GroupRef g) -> Result<uint32_t> {
    return g.first * 2;
  }));
  ASSERT_EQ(ok.len(), 2000u);
  EXPECT_EQ(ok.get(1234), std::optional<uint32_t>(2468));
}

TEST(GroupAggregationTest, EdgeRulesOfSumsMeansAndDispersion) {
  const Series d = wrap_column_as_series(Float64Column::from_options("v", std::vector<OptD>{1, 2, 3, 4}));
  const GroupIndex all = lists({{0, 1, 2, 3}});
  // The mean of 1 to 4 is 2.5 and the squared distances add up to 5. With ddof 1 the variance is
  // 5/3 and the deviation its root; with ddof 0 the variance is 1.25. These comparisons are exact,
  // without a tolerance.
  EXPECT_EQ(f64_values(d.impl().group_std(all, 1))[0], 1.2909944487358056);
  EXPECT_EQ(f64_values(d.impl().group_var(all, 1))[0], 1.6666666666666667);
  EXPECT_EQ(f64_values(d.impl().group_std(all, 0))[0], 1.118033988749895);
  // One valid row: variance 0 with ddof 0, null with ddof 1; an all-null group sums to 0 with a null mean.
  const Series n = wrap_column_as_series(Float64Column::from_options("v", std::vector<OptD>{{}, 5.0, {}}));
  // The groups are a null with 5.0, a lone null, and an empty one. The empty slice starts at row
  // 3, one past the last row, and must still be accepted.
  for (const GroupIndex& g : {lists({{0, 1}, {2}, {}}), slices({{0, 2}, {2, 1}, {3, 0}})}) {
    EXPECT_EQ(f64_values(n.impl().group_var(g, 0)), (std::vector<OptD>{0.0, {}, {}}));
    EXPECT_EQ(f64_values(n.impl().group_var(g, 1)), (std::vector<OptD>{{}, {}, {}}));
    EXPECT_EQ(f64_values(n.impl().group_sum(g)), (std::vector<OptD>{5.0, 0.0, 0.0}));
    EXPECT_EQ(f64_values(group_mean(n, g)), (std::vector<OptD>{5.0, {}, {}}));
    EXPECT_EQ(f64_values(n.impl().group_min(g)), (std::vector<OptD>{5.0, {}, {}}));
  }
  // A float sum starts from the group's first value: a group of -0.0 sums to -0.0 on both roads.
  const Series z = wrap_column_as_series(Float64Column::from_slice("v", std::vector<double>{-0.0, -0.0}));
  for (const GroupIndex& g : {lists({{0, 1}}), slices({{0, 2}})}) {
    // The sign bit is tested because -0.0 == 0.0 holds, so an ordinary comparison could not tell a
    // sum started from +0.0.
    EXPECT_TRUE(std::signbit(*f64_values(z.impl().group_sum(g))[0]));
  }
  // Integer sums wrap in their own width; 8- and 16-bit sums are Int64.
  const Series i32 = wrap_column_as_series(Int32Column::from_slice("v", std::vector<int32_t>{2147483647, 1}));
  const Series s32 = i32.impl().group_sum(lists({{0, 1}}));
  EXPECT_EQ(s32.dtype(), DataType::int32());
  EXPECT_EQ(downcast_series<Int32Type>(s32).get(0), std::optional<int32_t>(-2147483648));
  // The sum of 300 does not fit in Int8, whose largest value is 127, so it is right only if the
  // values are widened before they are added.
  const Series i8 = wrap_column_as_series(Int8Column::from_slice("v", std::vector<int8_t>{100, 100, 100}));
  const Series s8 = i8.impl().group_sum(slices({{0, 3}}));
  EXPECT_EQ(s8.dtype(), DataType::int64());
  EXPECT_EQ(downcast_series<Int64Type>(s8).get(0), std::optional<int64_t>(300));
  // Means of integers are Float64, of Float32 Float32.
  EXPECT_EQ(group_mean(i8, lists({{0, 1}})).dtype(), DataType::float64());
  // The expected mean pins single-precision summation. From 16777216 upward neighbouring floats
  // are 2 apart, so each added 1 is rounded away, and 16777216 / 3 rounds to 5592405.5. A sum kept
  // in double would be 16777218 and give 5592406.
  const Series f32 = wrap_column_as_series(Float32Column::from_slice("v", std::vector<float>{16777216, 1, 1}));
  const Series m32 = group_mean(f32, lists({{0, 1, 2}}));
  EXPECT_EQ(m32.dtype(), DataType::float32());
  EXPECT_EQ(downcast_series<Float32Type>(m32).get(0), std::optional<float>(5592405.5f));
}

TEST(GroupAggregationTest, ExtremesOfFloatsSkipNaNAndSortedColumnsTakeTheirEnds) {
  const Series v = wrap_column_as_series(
      Float64Column::from_options("v", std::vector<OptD>{std::nan(""), 2.0, 1.0, std::nan(""), std::nan(""), {}, std::nan("")}));
  for (const GroupIndex& g : {lists({{0, 1, 2}, {3, 4}, {5, 6}}), slices({{0, 3}, {3, 2}, {5, 2}})}) {
    const auto mins = f64_values(v.impl().group_min(g)), maxs = f64_values(v.impl().group_max(g));
    EXPECT_EQ(mins[0], 1.0);
    EXPECT_EQ(maxs[0], 2.0);
    EXPECT_TRUE(std::isnan(*mins[1]) && std::isnan(*maxs[1]));
    // The third group is a null and a NaN. The null is skipped but the NaN counts as a value, so
    // the minimum is NaN and not null.
    EXPECT_TRUE(std::isnan(*mins[2]));
  }
  Int32Column asc = Int32Column::from_slice("v", std::vector<int32_t>{1, 2, 5, 7, 9});
  // The flag is set by hand, so the values above must really ascend. The groups are then 1, 2, 5
  // and 7, 9, whose first and last values are the expected extremes.
  asc.set_sorted_flag(Sortedness::Ascending);
  const Series a = wrap_column_as_series(asc);
  const GroupIndex g = slices({{0, 3}, {3, 2}});
  EXPECT_EQ(downcast_series<Int32Type>(a.impl().group_min(g)).to_options(), (std::vector<std::optional<int32_t>>{1, 7}));
  EXPECT_EQ(downcast_series<Int32Type>(a.impl().group_max(g)).to_options(), (std::vector<std::optional<int32_t>>{5, 9}));
}

TEST(GroupAggregationTest, BooleansAndByteStrings) {
  const Series b = wrap_column_as_series(BooleanColumn::from_options(
      "b", std::vector<std::optional<bool>>{true, {}, false, true, {}, {}, false, false}));
  // The groups are true with null, false with true, two nulls, two falses, and an empty one. The
  // last slice starts at row 8, just past the end.
  for (const GroupIndex& g : {lists({{0, 1}, {2, 3}, {4, 5}, {6, 7}, {}}), slices({{0, 2}, {2, 2}, {4, 2}, {6, 2}, {8, 0}})}) {
    using B = std::vector<std::optional<bool>>;
    // False orders before true, so the minimum is true only if no valid value is false, and the
    // maximum is true if any valid value is.
    EXPECT_EQ(downcast_series<BooleanType>(b.impl().group_min(g)).to_options(), (B{true, false, {}, false, {}}));
    EXPECT_EQ(downcast_series<BooleanType>(b.impl().group_max(g)).to_options(), (B{true, true, {}, false, {}}));
    // The sum counts the true values as UInt32. Groups that are all null or empty give 0 here,
    // although their extremes are null.
    EXPECT_EQ(downcast_series<UInt32Type>(b.impl().group_sum(g)).to_options(),
              (std::vector<std::optional<uint32_t>>{1, 1, 0, 0, 0}));
  }
  const Series s = wrap_column_as_series(StringColumn::from_options(
      "s", std::vector<std::optional<std::string_view>>{"b", "ab", "abc", "", "a", {}, {}}));
  for (const GroupIndex& g : {lists({{0, 1, 2}, {3, 4}, {5, 6}}), slices({{0, 3}, {3, 2}, {5, 2}})}) {
    const Series mn = s.impl().group_min(g), mx = s.impl().group_max(g);
    EXPECT_EQ(mn.dtype(), DataType::string());
    using S = std::vector<std::optional<std::string_view>>;
    // Byte order puts "ab" before "abc" and both before "b". The empty string is a value and the
    // smallest one, so the second group gives "" while the all-null group gives null.
    EXPECT_EQ(downcast_series<StringType>(mn).to_options(), (S{"ab", "", {}}));
    EXPECT_EQ(downcast_series<StringType>(mx).to_options(), (S{"b", "a", {}}));
  }
}

TEST(GroupAggregationTest, TemporalColumnsKeepOrGainTheirTypes) {
  const Series d = *series_cast(wrap_column_as_series(Int64Column::from_slice("d", std::vector<int64_t>{1000, 3000, 8})),
                                DataType::duration(TimeUnit::Milliseconds), CastMode::Strict);
  const GroupIndex g = lists({{0, 1}, {2}});
  EXPECT_EQ(d.impl().group_sum(g).dtype(), DataType::duration(TimeUnit::Milliseconds));
  const Series spread = d.impl().group_std(g, 1);
  EXPECT_EQ(spread.dtype(), DataType::duration(TimeUnit::Milliseconds));
  // The second group has a single row, so its deviation with ddof 1 is null; the first group's is
  // not.
  EXPECT_EQ(spread.null_count(), 1u);
  EXPECT_EQ(group_mean(d, g).dtype(), DataType::duration(TimeUnit::Milliseconds));
  const Series days = *series_cast(wrap_column_as_series(Int32Column::from_slice("d", std::vector<int32_t>{0, 1})),
                                   DataType::date(), CastMode::Strict);
  // The mean of day 0 and day 1 falls at half a day, which a Date cannot hold, so the result is a
  // Datetime. An extreme is always one of the inputs and stays a Date.
  EXPECT_EQ(group_mean(days, lists({{0, 1}})).dtype(), DataType::datetime(TimeUnit::Milliseconds));
  EXPECT_EQ(days.impl().group_max(lists({{0, 1}})).dtype(), DataType::date());
  // Dates have no sum: the one group gives a null although both of its values are valid.
  EXPECT_EQ(days.impl().group_sum(lists({{0, 1}})).null_count(), 1u);
}

TEST(GroupAggregationTest, FirstLastAndTheScalarShortcut) {
  const Series v = wrap_column_as_series(Int64Column::from_slice("v", std::vector<int64_t>{10, 11, 12, 13, 14}));
  // The empty group starts at row 4, which exists and holds 14, so the test would catch code that
  // reads the first row without looking at the length. The groups are also out of row order, and
  // results must follow group order.
  const GroupIndex g = slices({{4, 0}, {2, 3}, {0, 1}});
  EXPECT_EQ(downcast_series<Int64Type>(series_take_nullable_indices(v, g)).to_options(), (std::vector<std::optional<int64_t>>{{}, 12, 10}));
  EXPECT_EQ(downcast_series<Int64Type>(group_last(v, g)).to_options(), (std::vector<std::optional<int64_t>>{{}, 14, 10}));
  // A Scalar column aggregates its one value once; an empty group becomes null.
  const Column sc(ScalarColumn(NameStr("s"), Scalar(DataType::int64(), AnyValue(int64_t(7))), 10));
  const Column mx = column_agg_max(sc, slices({{0, 3}, {3, 3}, {6, 4}}));
  // No group is empty here, so all three results are the same 7 and the column can stay scalar.
  EXPECT_TRUE(mx.is_scalar());
  EXPECT_EQ(mx.len(), 3u);
  const Column mean = column_agg_mean(sc, slices({{0, 3}, {3, 3}, {6, 4}}));
  EXPECT_EQ(mean.dtype(), DataType::float64());
  // The middle group is empty and must become null, so the result is 7, null, 7 and no longer one
  // repeated value.
  const Column first = column_agg_first(sc, slices({{0, 3}, {3, 0}, {3, 7}}));
  EXPECT_EQ(downcast_series<Int64Type>(first.materialized_series()).to_options(),
            (std::vector<std::optional<int64_t>>{7, {}, 7}));
  // The valid values per group, by slices and by row lists.
  const Column with_nulls(wrap_column_as_series(
      Int64Column::from_options("x", std::vector<std::optional<int64_t>>{1, {}, 3, {}, {}})));
  // The first group holds 1, null, 3 and counts 2. The second holds only nulls and counts 0, not
  // null.
  for (const GroupIndex& c : {slices({{0, 3}, {3, 2}}), lists({{0, 1, 2}, {3, 4}})}) {
    EXPECT_EQ(downcast_series<UInt32Type>(column_count_valid_per_group(with_nulls, c, NameStr("x")).materialized_series())
                  .to_options(),
              (std::vector<std::optional<uint32_t>>{2, 0}));
  }
}

}  // namespace
}  // namespace vexil
