/// Tests of column quantiles and medians: one table of rules and levels on the selection, sorting and in-place
/// paths against a sort-then-index reference, R's quantile types 7 and 1, the range errors of each path, and
/// the Boolean, temporal, Scalar-column and list forms.
#include "vexil-core/chunked_array/ops/aggregate/column_quantile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "vexil-core/frame/column/column_group_agg.h"
#include "vexil-core/frame/group_by/aggregations/aggregations.h"
#include "vexil-core/series/downcast.h"
#include "vexil-testing/testing.h"

namespace vexil {
namespace {

using OptD = std::optional<double>;
constexpr QuantileRule kRules[] = {QuantileRule::Nearest, QuantileRule::Lower,  QuantileRule::Higher,
                                   QuantileRule::Midpoint, QuantileRule::Linear, QuantileRule::Equiprobable};
// The two ends hit the first and last value exactly. The inner levels can fall between rows: with
// four values they land at positions 0.75 and 1.5, where the rules differ.
constexpr double kLevels[] = {0.0, 0.25, 0.5, 1.0};
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// The set rule written from its definition: sort (NaN last), then index.
OptD reference(std::vector<OptD> rows, double q, QuantileRule rule) {
  // Nulls are dropped first, so n below counts values, not rows, and a column without values gives
  // no result.
  std::vector<double> v;
  for (const OptD& r : rows)
    if (r) v.push_back(*r);
  if (v.empty()) return std::nullopt;
  // NaN is never less than anything and each number is less than NaN, so NaNs tie with each other
  // at the end. A plain a < b would not be a valid ordering for std::sort once NaN is present.
  std::sort(v.begin(), v.end(), [](double a, double b) { return !std::isnan(a) && (std::isnan(b) || a < b); });
  const size_t n = v.size();
  // Position among the sorted values. For 1 2 3 4 at 0.25, f is 0.75, lo is 0 and hi is 1. The
  // level must lie in 0 to 1, or the indexes leave the vector.
  const double f = double(n - 1) * q;
  const size_t lo = size_t(std::floor(f)), hi = size_t(std::ceil(f));
  switch (rule) {
    // std::round takes halves away from zero: for 1 2 3 4 at 0.5, f = 1.5 picks index 2, the value
    // 3.
    case QuantileRule::Nearest: return v[size_t(std::round(f))];
    case QuantileRule::Lower: return v[lo];
    case QuantileRule::Higher: return v[hi];
    // lo == hi is tested first because v[lo + 1] would lie past the end at level 1.0.
    case QuantileRule::Midpoint: return lo == hi || v[lo] == v[lo + 1] ? v[lo] : (v[lo] + v[lo + 1]) * 0.5;
    case QuantileRule::Linear:
      // Equal neighbours are returned as they are, since subtracting two equal infinities would
      // give NaN. For 1 2 3 4 at 0.25 the result is 1 + 1 * 0.75 = 1.75.
      return lo == hi || v[lo] == v[lo + 1] ? v[lo] : v[lo] + (v[lo + 1] - v[lo]) * (f - double(lo));
    // The clamp serves level 0, where ceil(0) - 1 is -1. For four values at 0.5 the index is
    // ceil(2) - 1 = 1.
    case QuantileRule::Equiprobable: return v[size_t(std::max(std::ceil(q * double(n)) - 1.0, 0.0))];
  }
  return std::nullopt;
}

void expect_same(OptD got, OptD want) {
  ASSERT_EQ(got.has_value(), want.has_value());
  if (!got) return;
  if (std::isnan(*want)) {
    EXPECT_TRUE(std::isnan(*got));
  } else {
    EXPECT_EQ(*got, *want);
  }
}

Float64Column one_chunk(const std::vector<OptD>& v) { return Float64Column::from_options("v", v); }
Float64Column two_chunks(const std::vector<OptD>& v) {
  // A single value gives h = 0, so the first part is empty and the second holds the row.
  const size_t h = v.size() / 2;
  Float64Column c = Float64Column::from_options("v", std::vector<OptD>(v.begin(), v.begin() + h));
  // EXPECT is used since the ASSERT macros return void and cannot stand in a function that returns
  // a column.
  EXPECT_TRUE(c.append(Float64Column::from_options("v", std::vector<OptD>(v.begin() + h, v.end()))).has_value());
  return c;
}

struct Case {
  const char* name;
  std::vector<OptD> values;
};

const std::vector<Case>& cases() {
  static const std::vector<Case> k = {
      {"1 2 3 4", {4.0, 1.0, 3.0, 2.0}},
      {"one value", {7.0}},
      {"duplicates and nulls", {5.0, std::nullopt, 1.0, 5.0, 5.0, std::nullopt, 2.0, 9.0}},
      {"NaN sorts last", {1.0, kNaN, 0.5, kNaN}},
      {"equal infinities", {kInf, kInf, -kInf}},
      {"negative zero", {-0.0, 0.0, -3.5, 2.25, 1e300}},
      {"all null", {std::nullopt, std::nullopt}},
      {"empty", {}},
  };
  return k;
}

// Computes the expected value once per case, rule and level, then feeds the same rows through each
// route: one chunk, two chunks, flagged as sorted, in place and, where the values allow it, as
// integers.
TEST(ColumnQuantileTest, EveryRuleOnEveryPathMatchesSortThenIndex) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    const bool null_free = std::all_of(c.values.begin(), c.values.end(), [](const OptD& v) { return v.has_value(); });
    for (const QuantileRule rule : kRules) {
      for (const double q : kLevels) {
        SCOPED_TRACE(::testing::Message() << "rule " << int(rule) << " q " << q);
        const OptD want = reference(c.values, q, rule);
        const Float64Column col = one_chunk(c.values);
        ASSERT_OK_AND_ASSIGN(OptD copy, chunked_quantile(col, q, rule));
        expect_same(copy, want);
        ASSERT_OK_AND_ASSIGN(OptD split, chunked_quantile(two_chunks(c.values), q, rule));
        expect_same(split, want);
        // Sorted (nulls first, NaN last) and flagged: the sorting path reads it as it is.
        std::vector<OptD> ordered = c.values;
        // Two nulls tie and a null comes before a value. The order has to be exactly the one the
        // flag promises.
        std::sort(ordered.begin(), ordered.end(), [](const OptD& a, const OptD& b) {
          if (!a || !b) return !a && b;
          return !std::isnan(*a) && (std::isnan(*b) || *a < *b);
        });
        Float64Column flagged = one_chunk(ordered);
        // The flag is set by hand after the sort. Set on unsorted rows, it would make the sorting
        // path index them in the wrong order.
        flagged.set_sorted_flag(Sortedness::Ascending);
        ASSERT_OK_AND_ASSIGN(OptD sorted, chunked_quantile(flagged, q, rule));
        expect_same(sorted, want);
        // This call gets a column of its own, so `col` stays available for the order check below.
        ASSERT_OK_AND_ASSIGN(OptD in_place, chunked_quantile_in_place(one_chunk(c.values), q, rule));
        expect_same(in_place, want);
        // The borrowed column keeps its order.
        EXPECT_EQ(col.to_options().size(), c.values.size());
        for (size_t i = 0; i < c.values.size(); ++i) {
          const OptD v = col.get(i);
          EXPECT_EQ(v.has_value(), c.values[i].has_value());
          // For nulls and NaN only the presence of a value is checked, as NaN would fail the
          // equality.
          if (v && !std::isnan(*v)) {
            EXPECT_EQ(*v, *c.values[i]);
          }
        }
        // The same rows as integers, through the Int64 Series slot.
        if (null_free && std::all_of(c.values.begin(), c.values.end(), [](const OptD& v) {
              return std::isfinite(*v) && *v == std::trunc(*v) && std::abs(*v) < 1e15;
            })) {
          std::vector<std::optional<int64_t>> ints;
          for (const OptD& v : c.values) ints.push_back(int64_t(*v));
          const Series s = wrap_column_as_series(Int64Column::from_options("i", ints));
          ASSERT_OK_AND_ASSIGN(Scalar got, s.impl().quantile(q, rule));
          EXPECT_TRUE(got.dtype.is(DTag::Float64));
          expect_same(any_value_extract<double>(got.value), want);
        }
      }
    }
  }
}

// Sorted, the values are 1 1 2 3 4 5 6 9. At 0.9 the linear position is 7 * 0.9 = 6.3, giving 6 +
// 3 * 0.3 = 6.9, while the equiprobable index is ceil(7.2) - 1 = 7, giving 9.
TEST(ColumnQuantileTest, LinearAndEquiprobableAreTypesSevenAndOne) {
  // quantile(c(3, 1, 4, 1, 5, 9, 2, 6), p, type = 7) and type = 1.
  const Float64Column x = one_chunk({3.0, 1.0, 4.0, 1.0, 5.0, 9.0, 2.0, 6.0});
  const struct {
    double q, type7, type1;
  } rows[] = {{0.0, 1.0, 1.0}, {0.25, 1.75, 1.0}, {0.5, 3.5, 3.0}, {0.9, 6.9, 9.0}, {1.0, 9.0, 9.0}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.q);
    // Interpolated results may differ in the last bits, so this comparison allows a few units of
    // rounding. The equiprobable rule picks a stored value and is compared exactly.
    EXPECT_DOUBLE_EQ(*chunked_quantile(x, r.q, QuantileRule::Linear).value(), r.type7);
    EXPECT_EQ(*chunked_quantile(x, r.q, QuantileRule::Equiprobable).value(), r.type1);
  }
}

// The two texts differ only in the backticks, and neither contains the other, so the match shows
// which path rejected the level. A null or a second chunk leads to the sorting text, a single
// null-free chunk to the selection text.
TEST(ColumnQuantileTest, LevelsOutsideTheUnitRangeFailWithThePathsText) {
  const char* kSelection = "quantile should be between 0.0 and 1.0";
  const char* kSort = "`quantile` should be between 0.0 and 1.0";
  // NaN is listed because it compares false with both bounds, so a check written as q < 0 or q > 1
  // would let it through.
  for (const double q : {1.5, -0.1, kNaN}) {
    SCOPED_TRACE(q);
    EXPECT_ENGINE_ERROR(ComputeError, kSelection, chunked_quantile(one_chunk({1.0, 2.0}), q, QuantileRule::Linear));
    EXPECT_ENGINE_ERROR(ComputeError, kSort, chunked_quantile(one_chunk({1.0, {}}), q, QuantileRule::Linear));
    // The level is checked before the empty input is answered: a bad level fails here instead of
    // giving null.
    EXPECT_ENGINE_ERROR(ComputeError, kSelection, chunked_quantile(one_chunk({}), q, QuantileRule::Linear));
    EXPECT_ENGINE_ERROR(ComputeError, kSort, chunked_quantile(two_chunks({1.0, 2.0}), q, QuantileRule::Linear));
    const Series s = wrap_column_as_series(Int32Column::from_slice("i", std::vector<int32_t>{1, 2}));
    EXPECT_ENGINE_ERROR(ComputeError, kSelection, s.impl().quantile(q, QuantileRule::Nearest));
    const Series g = wrap_column_as_series(one_chunk({1.0, 2.0, 3.0}));
    // Each pair is a first row and a length: rows 0 and 1, then row 2.
    const GroupIndex groups{GroupSlices{{{0, 2}, {2, 1}}, false}};
    EXPECT_ENGINE_ERROR(ComputeError, kSelection, group_quantile(g, groups, q, QuantileRule::Linear));
  }
  // -0.0 is inside the range.
  EXPECT_EQ(*chunked_quantile(one_chunk({2.0, 1.0}), -0.0, QuantileRule::Lower).value(), 1.0);
}

TEST(ColumnQuantileTest, ScalarFormsKeepFloat32AndRoundOnce) {
  const Series f = wrap_column_as_series(Float32Column::from_slice("f", std::vector<float>{1.0f, 2.0f}));
  ASSERT_OK_AND_ASSIGN(Scalar m, f.median_reduce());
  EXPECT_TRUE(m.dtype.is(DTag::Float32));
  EXPECT_EQ(std::get<float>(m.value.storage()), 1.5f);
  // 0.1 + (0.2 - 0.1) / 3 rounded once from f64.
  const Series t = wrap_column_as_series(Float32Column::from_slice("f", std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f}));
  ASSERT_OK_AND_ASSIGN(Scalar q, t.impl().quantile(0.1, QuantileRule::Linear));
  // The expected value is worked out in double, with position 3 * 0.1 and lower index 0, and
  // becomes a float only at the end. Rounding in between could change the last bit.
  const double want = double(0.1f) + (double(0.2f) - double(0.1f)) * (3.0 * 0.1 - 0.0);
  EXPECT_EQ(std::get<float>(q.value.storage()), float(want));
  // The median of a Float32 column passes through float even when asked for as f64, hence the
  // narrowing and widening around the expected value.
  EXPECT_EQ(*t.impl().median_as_f64(), double(float(double(0.2f) + (double(0.3f) - double(0.2f)) * 0.5)));
  const Series none = wrap_column_as_series(Float64Column::from_options("n", std::vector<OptD>{{}, {}}));
  ASSERT_OK_AND_ASSIGN(Scalar null_median, none.median_reduce());
  EXPECT_TRUE(null_median.is_null());
  EXPECT_FALSE(none.impl().median_as_f64().has_value());
}

TEST(ColumnQuantileTest, BooleanMedianGoesThroughInt8AndQuantileIsRefused) {
  const Series b = wrap_column_as_series(
      BooleanColumn::from_options("b", std::vector<std::optional<bool>>{true, false, true, std::nullopt}));
  ASSERT_OK_AND_ASSIGN(Scalar m, b.median_reduce());
  EXPECT_TRUE(m.dtype.is(DTag::Float64));
  // As integers the values are 0, 1, 1 with the null left out, so the middle one is 1.
  EXPECT_EQ(*any_value_extract<double>(m.value), 1.0);
  EXPECT_ENGINE_ERROR(InvalidOperation, "`quantile` operation not supported for dtype `bool`",
                      b.impl().quantile(0.5, QuantileRule::Linear));
  // The f64 form gives nothing for a Boolean column, although median_reduce above has a result.
  EXPECT_FALSE(b.impl().median_as_f64().has_value());
}

TEST(ColumnQuantileTest, TemporalMedians) {
  // 2020-01-01 and 2020-01-02: the median is noon of the first day as Datetime(ms).
  const Series days = *series_cast(wrap_column_as_series(Int32Column::from_slice("d", std::vector<int32_t>{18262, 18263})),
                                   DataType::date(), CastMode::Strict);
  ASSERT_OK_AND_ASSIGN(Scalar m, days.median_reduce());
  EXPECT_TRUE(datatype_eq(m.dtype, DataType::datetime(TimeUnit::Milliseconds)));
  // Half a day is 43200000 ms. The reduced median changes type to hold it, while the f64 form
  // below stays in days and gives 18262.5.
  EXPECT_EQ(*any_value_extract<int64_t>(m.value), int64_t(18262) * 86400000 + 43200000);
  EXPECT_EQ(*days.impl().median_as_f64(), 18262.5);
  // A Duration median truncates in its unit.
  const Series d = *series_cast(wrap_column_as_series(Int64Column::from_slice("u", std::vector<int64_t>{1, 2})),
                                DataType::duration(TimeUnit::Microseconds), CastMode::Strict);
  ASSERT_OK_AND_ASSIGN(Scalar dm, d.median_reduce());
  // The midpoint of 1 and 2 is 1.5, which becomes 1.
  EXPECT_EQ(*any_value_extract<int64_t>(dm.value), 1);
}

TEST(ColumnQuantileTest, DatetimeQuantilesKeepUnitAndZone) {
  // Instants 0, 10, 20, 30 and a null, in microseconds with a zone.
  const DataType zoned = DataType::datetime(TimeUnit::Microseconds, "Europe/Amsterdam");
  const Series t = *series_cast(
      wrap_column_as_series(Int64Column::from_options("t", std::vector<std::optional<int64_t>>{30, 0, {}, 20, 10})),
      zoned, CastMode::Strict);
  struct Case {
    double q;
    QuantileRule rule;
    int64_t want;
  };
  // Linear at 0.5 lies between 10 and 20 and is truncated; the others pick a stored instant.
  const Case cases[] = {{0.5, QuantileRule::Linear, 15},
                        {0.9, QuantileRule::Linear, 27},
                        {0.0, QuantileRule::Nearest, 0},
                        {1.0, QuantileRule::Higher, 30},
                        {0.4, QuantileRule::Lower, 10}};
  // Four instants remain without the null. Linear at 0.9 is at position 2.7, so 20 + 10 * 0.7 =
  // 27, and Lower at 0.4 is at position 1.2, so index 1 holds 10.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.q);
    ASSERT_OK_AND_ASSIGN(Scalar got, t.impl().quantile(c.q, c.rule));
    EXPECT_TRUE(datatype_eq(got.dtype, zoned)) << got.dtype.debug();
    ASSERT_FALSE(got.is_null());
    EXPECT_EQ(*any_value_extract<int64_t>(got.value), c.want);
  }
  const Series empty = *series_cast(wrap_column_as_series(Int64Column::from_options("e", std::vector<std::optional<int64_t>>{{}})),
                                    zoned, CastMode::Strict);
  ASSERT_OK_AND_ASSIGN(Scalar none, empty.impl().quantile(0.5, QuantileRule::Linear));
  EXPECT_TRUE(none.is_null());
  // A null result still carries the full type with its unit and zone.
  EXPECT_TRUE(datatype_eq(none.dtype, zoned));
  for (const double q : {1.5, -0.1, kNaN}) {
    SCOPED_TRACE(q);
    // Only the part shared by both range texts is matched, so this holds whichever path rejects
    // the level.
    EXPECT_ENGINE_ERROR(ComputeError, "should be between 0.0 and 1.0", t.impl().quantile(q, QuantileRule::Linear));
  }
}

// With no empty group, each group's median is the same 7, so the result can stay a scalar column
// with one row per group. An empty group has a null median, which a single repeated value cannot
// express, so the second half compares the materialized rows.
TEST(ColumnQuantileTest, ScalarColumnMedianPerGroupUsesTheShortcut) {
  const Column c(ScalarColumn(NameStr("s"), Scalar(DataType::int64(), AnyValue(int64_t(7))), 10));
  const GroupIndex full{GroupSlices{{{0, 3}, {3, 3}, {6, 4}}, false}};
  ASSERT_OK_AND_ASSIGN(Column m, column_agg_median(c, full));
  ASSERT_TRUE(m.is_scalar());
  EXPECT_EQ(m.len(), 3u);
  EXPECT_TRUE(m.dtype().is(DTag::Float64));
  const GroupIndex with_empty{GroupSlices{{{0, 3}, {3, 0}, {3, 7}}, false}};
  ASSERT_OK_AND_ASSIGN(Column e, column_agg_median(c, with_empty));
  EXPECT_EQ(downcast_series<Float64Type>(e.materialized_series()).to_options(), (std::vector<OptD>{7.0, {}, 7.0}));
}

}  // namespace
}  // namespace vexil
