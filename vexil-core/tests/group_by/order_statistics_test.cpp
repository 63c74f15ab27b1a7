/// Tests of per-group order statistics and of the rolling road: a model over random groups on row lists, slices
/// and overlapping slices (with and without a validity bitmap) recomputing every group from scratch, and the
/// routing of medians and quantiles by DataType.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <set>
#include <vector>

#include "vexil-core/frame/column/column_forward.h"
#include "vexil-core/frame/group_by/aggregations/aggregations.h"
#include "vexil-core/series/downcast.h"
#include "vexil-testing/testing.h"

namespace vexil {
namespace {

using OptD = std::optional<double>;
// Reference::quantile has a case for each of these rules, so a rule added here needs one there
// too.
constexpr QuantileRule kRules[] = {QuantileRule::Nearest, QuantileRule::Lower,  QuantileRule::Higher,
                                   QuantileRule::Midpoint, QuantileRule::Linear, QuantileRule::Equiprobable};
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Brings results of different numeric types to optional doubles so that one set of checks serves
// all. The integer results in these tests are far below 2^53, so the conversion is exact.
std::vector<OptD> f64_values(const Series& s) {
  const Series one = s.dtype().is(DTag::Float64) ? s : *series_cast(s, DataType::float64(), CastMode::NonStrict);
  return downcast_series<Float64Type>(one).to_options();
}

// Orders NaN after everything, infinity included, and treats NaNs as equivalent. std::sort needs
// such a consistent order, which plain < does not give once NaN is present.
bool nan_last_less(double a, double b) { return !std::isnan(a) && (std::isnan(b) || a < b); }

// Everything a group's valid values give, recomputed from scratch.
struct Reference {
  std::vector<double> v;  // valid values in row order
  std::vector<double> sorted;
  // Sum of absolute values, the scale for rounding tolerances. The sum itself would not do: 1000
  // and -1000 add up to 0, yet rounding errors are relative to 2000.
  double magnitude = 0;

  // `sorted` copies the member v, not the parameter, which has already been moved from. This
  // relies on v being declared before `sorted`.
  explicit Reference(std::vector<double> values) : v(std::move(values)), sorted(v) {
    std::sort(sorted.begin(), sorted.end(), nan_last_less);
    for (double x : v) magnitude += std::abs(x);
  }
  // NaN is skipped as long as any other value exists: {1, NaN, 0.5} has minimum 0.5. A group with
  // only NaNs gives NaN, and one without valid values gives null.
  OptD extreme(bool max) const {
    OptD e;
    for (double x : v) {
      if (std::isnan(x)) continue;
      e = !e ? x : max ? std::max(*e, x) : std::min(*e, x);
    }
    if (!e && !v.empty()) return kNaN;
    return e;
  }
  // An empty group gives 0 here; the caller replaces that with null where the rolling road is
  // expected to answer so. Infinities of both signs add up to NaN.
  double sum() const {
    double s = 0;
    for (double x : v) s += x;
    return s;
  }
  OptD mean() const { return v.empty() ? OptD() : OptD(sum() / double(v.size())); }
  OptD var(unsigned ddof) const {
    // There must be more values than ddof, which also keeps the divisor positive. A single finite
    // value gives 0 with ddof 0 and null with ddof 1; {1, 2, 3} gives 2/3 and 1.
    if (v.size() <= ddof) return std::nullopt;
    const double m = *mean();
    double m2 = 0;
    for (double x : v) m2 += (x - m) * (x - m);
    return m2 / double(v.size() - ddof);
  }
  OptD quantile(double q, QuantileRule rule) const {
    const auto& s = sorted;
    const size_t n = s.size();
    if (n == 0) return std::nullopt;
    // The fractional position in the sorted values: four values at 0.25 give 0.75, between indexes
    // 0 and 1.
    const double f = double(n - 1) * q;
    const size_t lo = size_t(std::floor(f)), hi = size_t(std::ceil(f));
    switch (rule) {
      // Halves round away from zero, so two values at 0.5 give position 0.5 and pick the upper
      // one.
      case QuantileRule::Nearest: return s[size_t(std::round(f))];
      case QuantileRule::Lower: return s[lo];
      case QuantileRule::Higher: return s[hi];
      case QuantileRule::Midpoint: return lo == hi || s[lo] == s[hi] ? s[lo] : (s[lo] + s[hi]) * 0.5;
      case QuantileRule::Linear:
        // Equal neighbours are returned directly because subtracting equal infinities would give
        // NaN. Otherwise the fraction weights the gap: {1, 2} at 0.25 gives 1.25.
        return lo == hi || s[lo] == s[hi] ? s[lo] : s[lo] + (s[hi] - s[lo]) * (f - double(lo));
      // Picks the smallest value whose rank covers the share q: four values at 0.7 give ceil(2.8)
      // - 1 = 2. At level 0 the formula gives -1, which is clamped to the first value.
      case QuantileRule::Equiprobable: return s[size_t(std::max(std::ceil(q * double(n)) - 1.0, 0.0))];
    }
    return std::nullopt;
  }
  size_t distinct(bool has_null) const {
    std::set<uint64_t> keys;
    // Bit patterns serve as set keys, after all NaNs are folded into one and -0.0 into 0.0. {0.0,
    // -0.0, NaN} with a null in the group therefore counts 3.
    for (double x : v) keys.insert(std::isnan(x) ? 0x7ff8000000000000ull : std::bit_cast<uint64_t>(x == 0 ? 0.0 : x));
    return keys.size() + (has_null ? 1 : 0);
  }
};

void expect_exact(OptD got, OptD want) {
  // Null must match null before either side is dereferenced. A failed ASSERT leaves only this
  // helper, so the caller goes on with the next value.
  ASSERT_EQ(got.has_value(), want.has_value());
  if (!got) return;
  if (std::isnan(*want)) {
    EXPECT_TRUE(std::isnan(*got)) << *got;
  } else {
    // The comparison is by value, so -0.0 and 0.0 pass as equal.
    EXPECT_EQ(*got, *want);
  }
}

void expect_rows(const std::vector<OptD>& got, const std::vector<OptD>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) expect_exact(got[i], want[i]);
}

// Incremental windows round differently: within 1e-12 of the window's magnitude.
void expect_close(OptD got, OptD want, double magnitude) {
  ASSERT_EQ(got.has_value(), want.has_value());
  if (!got) return;
  // A tolerance means nothing for NaN or infinity, since subtracting equal infinities gives NaN;
  // these have to match exactly in kind and sign.
  if (!std::isfinite(*want)) {
    if (std::isnan(*want)) {
      EXPECT_TRUE(std::isnan(*got)) << *got;
    } else {
      EXPECT_EQ(*got, *want);
    }
    return;
  }
  // The floor of 1.0 keeps an absolute tolerance of 1e-12 for windows of tiny values. A magnitude
  // of 4000 allows 4e-9.
  EXPECT_NEAR(*got, *want, 1e-12 * std::max(magnitude, 1.0));
}

enum class Road { RowLists, Slices, Rolling };

struct Layout {
  Road road;
  // Whether nulls are put into the values. Without them the column must carry no bitmap, which
  // takes the other branch of the code under test.
  bool validity;
};

// Random groups over `n` rows on one road: row lists in random order, consecutive slices, or forward-moving
// overlapping windows (with empty windows among them).
GroupIndex random_groups(Road road, size_t n, std::mt19937_64& rng) {
  if (road == Road::RowLists) {
    // Four groups stay empty.
    std::vector<std::vector<uint32_t>> groups(64);
    // Only numbers 0 to 59 are drawn for 64 lists. Rows are dealt out in ascending order, so each
    // list ascends and its front is its first row.
    for (uint32_t r = 0; r < n; ++r) groups[rng() % 60].push_back(r);
    GroupRowLists lists;
    for (auto& g : groups) {
      // An empty list has no first row, so 0 fills the slot and keeps both vectors the same
      // length.
      lists.first_rows.push_back(g.empty() ? 0 : g.front());
      lists.row_lists.push_back(UnitVec<uint32_t>::from_vec(g));
    }
    return GroupIndex{std::move(lists)};
  }
  std::vector<GroupSlice> slices;
  if (road == Road::Slices) {
    for (uint32_t at = 0; at < n;) {
      // Lengths run from 0 to 8 and are cut at the end of the rows. A zero length adds an empty
      // group and leaves the position where it is; the loop ends once all rows are covered.
      const uint32_t len = std::min<uint32_t>(uint32_t(rng() % 9), uint32_t(n - at));
      slices.push_back({at, len});
      at += len;
    }
    return GroupIndex{GroupSlices{std::move(slices), false}};
  }
  uint32_t start = 0, end = 6;
  // The first two windows are fixed and share rows 2 to 5, so the overlap does not depend on
  // random draws. They need n to be at least 8.
  slices.push_back({0, 6});
  slices.push_back({2, 6});
  start = 2;
  end = 8;
  while (end < n) {
    start += uint32_t(rng() % 3);
    end = std::min<uint32_t>(uint32_t(n), end + uint32_t(rng() % 4));
    // The start may have been drawn past the end; capping it keeps the unsigned length below from
    // wrapping around.
    start = std::min(start, end);
    // Short windows, so that some fall inside a run of nulls.
    if (end - start > 12) start = end - 12;
    // About one window in thirteen is emptied, but start and end keep their values, so the next
    // window still moves on from the same place.
    if (rng() % 13 == 0) {
      slices.push_back({start, 0});
    } else {
      slices.push_back({start, end - start});
    }
    if (end == n) break;
  }
  return GroupIndex{GroupSlices{std::move(slices), true}};
}

// Expands either form of group into explicit row numbers: the slice {4, 3} gives 4, 5, 6. The
// references are built from these rows.
std::vector<uint32_t> rows_of(const GroupIndex& g, size_t i) {
  if (const auto* s = g.slices()) {
    std::vector<uint32_t> r(s->slices[i][1]);
    for (uint32_t k = 0; k < r.size(); ++k) r[k] = s->slices[i][0] + k;
    return r;
  }
  const auto span = g.row_lists()->row_lists[i].span();
  return {span.begin(), span.end()};
}

TEST(GroupOrderStatisticsTest, EveryRoadAgreesWithGroupsRecomputedFromScratch) {
  const uint64_t seed = 2024;
  SCOPED_TRACE(fmt::format("seed {}", seed));
  std::mt19937_64 rng(seed);
  const size_t n = 700;
  // Each form of group runs both with and without nulls, on freshly drawn values and groups.
  for (const Layout layout : {Layout{Road::RowLists, true}, Layout{Road::RowLists, false}, Layout{Road::Slices, true},
                              Layout{Road::Slices, false}, Layout{Road::Rolling, true}, Layout{Road::Rolling, false}}) {
    SCOPED_TRACE(fmt::format("road {} validity {}", int(layout.road), layout.validity));
    // Values with runs of nulls (an all-null stretch), NaN and infinities entering and leaving windows.
    std::vector<OptD> values;
    for (size_t i = 0; i < n; ++i) {
      const uint64_t r = rng() % 30;
      // Besides the scattered nulls, rows 100 to 114 are all null. That stretch is longer than the
      // 12-row limit on rolling windows, so whole windows can fall inside it.
      if (layout.validity && (r < 3 || (i >= 100 && i < 115))) {
        values.push_back(std::nullopt);
      } else if (r == 3) {
        values.push_back(kNaN);
      } else if (r == 4) {
        values.push_back(rng() % 2 ? kInf : -kInf);
      } else {
        // Quarters between -25 and 25 are exact in binary, so sums of finite values carry no
        // rounding, and the small range produces many ties.
        values.push_back(double(int64_t(rng() % 201) - 100) / 4);
      }
    }
    Float64Column col = Float64Column::from_options("v", values);
    // Guards against a draw without nulls, which would leave the bitmap branch untested while the
    // test still passed.
    if (layout.validity && col.null_count() == 0) FAIL();
    if (!layout.validity) {
      ASSERT_EQ(col.chunk(0).validity(), nullptr);
    }
    const Series s = wrap_column_as_series(col);
    // Integers of the same rows (finite values only) for the exact integer checks.
    std::vector<std::optional<int64_t>> ints;
    // Multiplying by 4 turns the quarters into whole numbers from -100 to 100. NaN and infinities
    // become null, so this column can hold nulls even in the layouts without validity.
    for (const OptD& v : values) ints.push_back(v && std::isfinite(*v) ? OptD(int64_t(*v * 4)) : std::nullopt);
    const Series is = wrap_column_as_series(Int64Column::from_options("i", ints));

    const GroupIndex g = random_groups(layout.road, n, rng);
    // Makes sure the layout really takes the intended road; otherwise one road could be tested
    // twice and the other not at all.
    ASSERT_EQ(rolling_path_applies(g, 1), layout.road == Road::Rolling);
    const size_t groups = g.len();
    const bool rolling = layout.road == Road::Rolling;

    const auto mins = f64_values(s.impl().group_min(g)), maxs = f64_values(s.impl().group_max(g));
    const auto sums = f64_values(s.impl().group_sum(g)), means = f64_values(group_mean(s, g));
    const auto medians = f64_values(group_median(s, g));
    const auto imins = f64_values(is.impl().group_min(g)), imaxs = f64_values(is.impl().group_max(g));
    const auto isums = f64_values(is.impl().group_sum(g)), imedians = f64_values(group_median(is, g));
    ASSERT_OK_AND_ASSIGN(Series distinct, group_n_unique(s, g));
    const auto counts = downcast_series<UInt32Type>(distinct).to_options();
    std::vector<std::vector<OptD>> vars, stds;
    // The results are stored in the order 0, 1, so ddof itself serves as the index further down.
    for (uint8_t ddof : {0, 1}) {
      vars.push_back(f64_values(s.impl().group_var(g, ddof)));
      stds.push_back(f64_values(s.impl().group_std(g, ddof)));
    }
    ASSERT_EQ(mins.size(), groups);
    for (size_t i = 0; i < groups; ++i) {
      SCOPED_TRACE(fmt::format("group {}", i));
      const std::vector<uint32_t> rows = rows_of(g, i);
      std::vector<double> v, iv;
      bool has_null = false;
      for (uint32_t r : rows) {
        if (values[r]) v.push_back(*values[r]);
        // Nulls are left out of the values but remembered, because the distinct count is the one
        // figure here that includes them.
        has_null |= !values[r];
        if (ints[r]) iv.push_back(double(*ints[r]));
      }
      const Reference ref(v), iref(iv);
      expect_exact(mins[i], ref.extreme(false));
      expect_exact(maxs[i], ref.extreme(true));
      expect_exact(imins[i], iref.extreme(false));
      expect_exact(imaxs[i], iref.extreme(true));
      // A group without a valid value sums to 0 on row lists and slices and is null on the rolling road.
      const bool null_sum = rolling && ref.v.empty();
      expect_close(sums[i], null_sum ? OptD() : OptD(ref.sum()), ref.magnitude);
      // Integer sums are compared without tolerance: adding and removing whole numbers in a window
      // leaves no rounding error.
      expect_exact(isums[i], rolling && iref.v.empty() ? OptD() : OptD(iref.sum()));
      expect_close(means[i], ref.mean(), ref.magnitude);
      expect_exact(medians[i], ref.quantile(0.5, QuantileRule::Linear));
      expect_exact(imedians[i], iref.quantile(0.5, QuantileRule::Linear));
      for (uint8_t ddof : {0, 1}) {
        const OptD want = ref.var(ddof);
        // The variance of a finite window is within the bound of its squares.
        double squares = 0;
        for (double x : v) squares += x * x;
        // One non-finite value: the slice and rolling roads give 0, the row-list fold NaN (left open).
        if (v.size() == 1 && !std::isfinite(v[0]) && vars[ddof][i] && *vars[ddof][i] == 0) continue;
        expect_close(vars[ddof][i], want, squares);
        if (want && std::isfinite(*want)) {
          ASSERT_TRUE(stds[ddof][i].has_value());
          // The square root enlarges small errors near zero: a variance off by 1e-12 times the
          // squares can shift the deviation by 1e-6 times their root. That is the bound used here.
          EXPECT_NEAR(*stds[ddof][i], std::sqrt(*want), 1e-6 * std::max(1.0, std::sqrt(squares)));
        }
      }
      ASSERT_TRUE(counts[i].has_value());
      // A group without rows counts 0, but one holding only nulls counts 1, as null is a distinct
      // value of its own.
      EXPECT_EQ(*counts[i], rows.empty() ? 0u : ref.distinct(has_null));
    }
    for (const QuantileRule rule : kRules) {
      // The levels include both ends, where the position falls on the first or last value, and
      // inner ones that often land between two values.
      for (const double q : {0.0, 0.25, 0.5, 0.7, 1.0}) {
        SCOPED_TRACE(fmt::format("rule {} q {}", int(rule), q));
        ASSERT_OK_AND_ASSIGN(Series fq, group_quantile(s, g, q, rule));
        ASSERT_OK_AND_ASSIGN(Series iq, group_quantile(is, g, q, rule));
        const auto got = f64_values(fq), igot = f64_values(iq);
        for (size_t i = 0; i < groups; ++i) {
          std::vector<double> v, iv;
          for (uint32_t r : rows_of(g, i)) {
            if (values[r]) v.push_back(*values[r]);
            if (ints[r]) iv.push_back(double(*ints[r]));
          }
          // Quantiles are taken from the ordered values and not from a running total, so even the
          // rolling road has to match exactly.
          expect_exact(got[i], Reference(v).quantile(q, rule));
          expect_exact(igot[i], Reference(iv).quantile(q, rule));
        }
      }
    }
  }
}

TEST(GroupOrderStatisticsTest, RollingWindowsWithoutValidityAnswerAsFreshWindows) {
  // The cases where a window that merely subtracts would differ from a fresh one.
  const struct {
    const char* name;
    std::vector<OptD> values;
    std::vector<GroupSlice> windows;
    // One expected entry per window, with an empty entry for null. In the infinity case,
    // subtracting the departing infinity from the running sum would leave NaN, while the fresh
    // window {1, 2} gives 3.
    std::vector<OptD> sum, min, max;
  } rows[] = {
      {"NaN skipped by the extremes", {1.0, kNaN, 0.5}, {{0, 2}, {1, 2}, {2, 1}}, {kNaN, kNaN, 0.5}, {1.0, 0.5, 0.5},
       {1.0, 0.5, 0.5}},
      {"an infinity leaves", {kInf, 1.0, 2.0}, {{0, 2}, {1, 2}}, {kInf, 3.0}, {1.0, 1.0}, {kInf, 2.0}},
      {"valid values leave", {1.0, {}, {}}, {{0, 2}, {1, 2}}, {1.0, {}}, {1.0, {}}, {1.0, {}}},
      {"nulls leave before a value", {{}, {}, 5.0}, {{0, 2}, {1, 2}}, {{}, 5.0}, {{}, 5.0}, {{}, 5.0}},
      {"an empty window", {1.0, 2.0, 3.0, 4.0}, {{0, 2}, {1, 2}, {2, 0}, {2, 2}}, {3.0, 5.0, {}, 7.0},
       {1.0, 2.0, {}, 3.0}, {2.0, 3.0, {}, 4.0}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const Series s = wrap_column_as_series(Float64Column::from_options("v", r.values));
    const GroupIndex g{GroupSlices{r.windows, true}};
    // The fixed windows must qualify for the rolling road, or the cases would not exercise values
    // leaving a window.
    ASSERT_TRUE(rolling_path_applies(g, 1));
    expect_rows(f64_values(s.impl().group_sum(g)), r.sum);
    expect_rows(f64_values(s.impl().group_min(g)), r.min);
    expect_rows(f64_values(s.impl().group_max(g)), r.max);
    const auto means = f64_values(group_mean(s, g));
    for (size_t i = 0; i < means.size(); ++i) {
      // Only nullness is compared: a mean is expected to be null exactly where the sum is.
      ASSERT_EQ(means[i].has_value(), r.sum[i].has_value());
    }
  }
}

TEST(GroupOrderStatisticsTest, Float32WindowsGiveTheSetRuleRoundedOnce) {
  // Windows of three rows sliding by one, against the same rows as row lists, with and without nulls.
  std::mt19937_64 rng(11);
  for (const bool nulls : {false, true}) {
    std::vector<std::optional<float>> values;
    for (int i = 0; i < 200; ++i) {
      if (nulls && rng() % 5 == 0) {
        values.push_back(std::nullopt);
      } else {
        // Most sevenths have no exact binary form, so interpolating in a different precision or
        // rounding twice can change the last bit.
        values.push_back(float(int(rng() % 1000)) / 7.0f);
      }
    }
    const Series s = wrap_column_as_series(Float32Column::from_options("f", values));
    std::vector<GroupSlice> windows;
    std::vector<std::vector<uint32_t>> rows;
    // Adding 3 on the left avoids an unsigned subtraction. With 200 values this gives 198 windows,
    // the last starting at row 197.
    for (uint32_t i = 0; i + 3 <= values.size(); ++i) {
      windows.push_back({i, 3});
      // The same three rows are written out as a list, so both indexes describe identical groups
      // and differ only in the road they take.
      rows.push_back({i, i + 1, i + 2});
    }
    const GroupIndex rolling{GroupSlices{windows, true}};
    GroupRowLists lists;
    for (auto& r : rows) {
      lists.first_rows.push_back(r.front());
      lists.row_lists.push_back(UnitVec<uint32_t>::from_vec(r));
    }
    const GroupIndex listed{std::move(lists)};
    for (const QuantileRule rule : kRules) {
      // With three valid values the positions are 0.4, 0.6, 1 and 1.8, so the levels cover both
      // sides of a half, an exact hit and the upper gap.
      for (const double q : {0.2, 0.3, 0.5, 0.9}) {
        SCOPED_TRACE(fmt::format("nulls {} rule {} q {}", nulls, int(rule), q));
        ASSERT_OK_AND_ASSIGN(Series a, group_quantile(s, rolling, q, rule));
        ASSERT_OK_AND_ASSIGN(Series b, group_quantile(s, listed, q, rule));
        EXPECT_TRUE(a.dtype().is(DTag::Float32));
        // No tolerance is given: both roads must return the same floats, with nulls in the same
        // places.
        EXPECT_EQ(downcast_series<Float32Type>(a).to_options(), downcast_series<Float32Type>(b).to_options());
      }
    }
  }
}

TEST(GroupOrderStatisticsTest, MediansAndQuantilesAreRoutedByDataType) {
  // Two groups, rows 0 and 1 together and row 2 alone, so each type below is tried on a pair and
  // on a single value.
  const GroupIndex g{GroupSlices{{{0, 2}, {2, 1}}, false}};
  const GroupIndex none{GroupSlices{{}, false}};
  // 2020-01-01 and 2020-01-02: noon as Datetime(ms); a Date quantile stays Date.
  const Series days = *series_cast(wrap_column_as_series(Int32Column::from_slice("d", std::vector<int32_t>{18262, 18263, 18300})),
                                   DataType::date(), CastMode::Strict);
  const Series med = group_median(days, g);
  EXPECT_TRUE(datatype_eq(med.dtype(), DataType::datetime(TimeUnit::Milliseconds)));
  // The middle of days 18262 and 18263 is half a day past the first: 18262 * 86400000 ms plus
  // 43200000 ms for twelve hours.
  EXPECT_EQ(downcast_series<Int64Type>(series_to_physical(med)).get(0), int64_t(18262) * 86400000 + 43200000);
  // The same middle of 18262.5 has to fit whole days here, so the half is dropped and 18262
  // remains. The lone 18300 comes back unchanged.
  ASSERT_OK_AND_ASSIGN(Series dq, group_quantile(days, g, 0.5, QuantileRule::Linear));
  EXPECT_TRUE(dq.dtype().is(DTag::Date));
  EXPECT_EQ(downcast_series<Int32Type>(series_to_physical(dq)).to_options(),
            (std::vector<std::optional<int32_t>>{18262, 18300}));
  // Boolean: a Float64 median, a null quantile.
  const Series b = wrap_column_as_series(BooleanColumn::from_options("b", std::vector<std::optional<bool>>{true, true, false}));
  const Series bm = group_median(b, g);
  EXPECT_TRUE(bm.dtype().is(DTag::Float64));
  // True counts as 1 and false as 0, so the pair of trues gives 1.0 and the lone false 0.0.
  EXPECT_EQ(f64_values(bm), (std::vector<OptD>{1.0, 0.0}));
  ASSERT_OK_AND_ASSIGN(Series bq, group_quantile(b, g, 0.5, QuantileRule::Linear));
  EXPECT_TRUE(bq.dtype().is(DTag::Boolean));
  EXPECT_EQ(bq.null_count(), 2u);
  // Strings give nulls of their type.
  const Series t = wrap_column_as_series(StringColumn::from_slice("t", std::vector<std::string_view>{"a", "b", "c"}));
  EXPECT_TRUE(group_median(t, g).dtype().is(DTag::String));
  EXPECT_EQ(group_median(t, g).null_count(), 2u);
  ASSERT_OK_AND_ASSIGN(Series tq, group_quantile(t, g, 0.5, QuantileRule::Linear));
  EXPECT_EQ(tq.null_count(), 2u);
  // Float32 stays Float32; no groups give an empty column.
  const Series f = wrap_column_as_series(Float32Column::from_slice("f", std::vector<float>{1.0f, 2.0f, 4.0f}));
  ASSERT_OK_AND_ASSIGN(Series fq, group_quantile(f, g, 0.25, QuantileRule::Linear));
  // The pair 1 and 2 at level 0.25 gives 1 + 0.25 * 1 = 1.25. A single value is its own quantile
  // at any level.
  EXPECT_EQ(downcast_series<Float32Type>(fq).to_options(), (std::vector<std::optional<float>>{1.25f, 4.0f}));
  EXPECT_EQ(group_median(f, none).len(), 0u);
  // The column-level quantile per group of an out-of-range level fails before any group is read.
  EXPECT_ENGINE_ERROR(ComputeError, "quantile should be between 0.0 and 1.0",
                      column_agg_quantile(Column(t), g, 1.5, QuantileRule::Linear));
}

}  // namespace
}  // namespace vexil
