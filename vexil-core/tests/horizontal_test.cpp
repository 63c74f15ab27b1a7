/*
 * Checks row-wise minimum, maximum, sum, mean and coalesce over several columns, first on random
 * input against a slow reference and then on fixed cases. In the random test, nullable doubles are
 * the common form: build turns them into a typed, possibly chunked column, doubles_of turns
 * results back, and the references work on the plain vectors. same_double then compares bit by
 * bit, with NaNs counted as equal. The fixed cases cover lengths, empty input, null policies and
 * result types, and also the lower-level kernels for pairwise extremes, slice sums, column
 * splitting and partition points.
 */
#include "vexil-core/series/ops/horizontal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <span>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "vexil-core/frame/column/column_binary.h"
#include "vexil-core/frame/column/column_ops.h"
#include "vexil-core/series/series.h"
#include "vexil-core/tests/series_test_util.h"
#include "vexil-testing/testing.h"

namespace vexil {
namespace {

using test::make_series;
using test::values_of;
using Vals = std::vector<std::optional<double>>;

// Every row of a numeric or temporal column as a double (its physical value), nulls kept.
Vals doubles_of(const Column& c) {
  // A Date is first reduced to its stored integers, which then go to Float64. Doubles hold
  // integers exactly up to 2 to the 53rd, far above what the random inputs and their sums reach.
  const Series phys = series_to_physical(c.materialized_series());
  auto cast = series_cast(phys, DataType::float64(), CastMode::NonStrict);
  EXPECT_TRUE(cast.has_value());
  return values_of<Float64Type>(*cast);
}

// A column of `dtype` holding `values`, cut into chunks of `chunk` rows (0: one chunk).
Column build(std::string_view name, const Vals& values, const DataType& dtype, size_t chunk) {
  // Values pass from double to the physical type and get the logical type last, so the cutting
  // into chunks below works on physical data for all types.
  const DataType phys = physical_dtype(dtype);
  Series all = make_series<Float64Type>(name, values);
  auto as_phys = series_cast(all, phys, CastMode::NonStrict);
  EXPECT_TRUE(as_phys.has_value());
  Series s = *as_phys;
  // The first piece is kept and the others are added to it: 10 rows with chunk 4 give pieces of 4,
  // 4 and 2. The minimum in the loop handles the short last piece.
  if (chunk > 0 && values.size() > chunk) {
    Series out = s.slice(0, chunk);
    for (size_t at = chunk; at < values.size(); at += chunk) {
      EXPECT_OK(out.extend(s.slice(int64_t(at), std::min(chunk, values.size() - at))));
    }
    s = out;
  }
  auto logical = series_from_physical(s, dtype);
  EXPECT_TRUE(logical.has_value());
  return column_from_series(*logical);
}

// Null equals just null, and NaNs are equal whatever their payload. Other values are compared by
// their bytes, so -0.0 and +0.0 count as different, which a plain == would hide.
bool same_double(std::optional<double> a, std::optional<double> b) {
  if (a.has_value() != b.has_value()) return false;
  if (!a) return true;
  if (std::isnan(*a) || std::isnan(*b)) return std::isnan(*a) && std::isnan(*b);
  return std::memcmp(&*a, &*b, sizeof(double)) == 0;
}

// The value of input `k` at row `i` (a one-row input serves every row).
std::optional<double> at(const std::vector<Vals>& in, size_t k, size_t i) {
  return in[k].size() == 1 ? in[k][0] : in[k][i];
}

// Nulls are skipped, and a NaN held as best gives way to the next value. A NaN does not displace a
// number, since comparisons with NaN are false. For a minimum over null, NaN, 3, 1 the best goes
// from NaN to 3 to 1. NaN is left only when all non-null inputs are NaN.
std::optional<double> ref_extreme(const std::vector<Vals>& in, size_t i, bool minimum) {
  std::optional<double> best;
  for (size_t k = 0; k < in.size(); ++k) {
    const std::optional<double> v = at(in, k, i);
    if (!v) continue;
    if (!best || std::isnan(*best) || (minimum ? *v < *best : *v > *best)) best = v;
  }
  return best;
}

// The sum of inputs [lo, hi) of row i along the balanced tree, nulls as zero, in float or double.
template <class F>
F ref_tree_sum(const std::vector<Vals>& in, size_t lo, size_t hi, size_t i) {
  if (hi - lo == 1) return F(at(in, lo, i).value_or(0.0));
  if (hi - lo == 2) return F(at(in, lo, i).value_or(0.0)) + F(at(in, lo + 1, i).value_or(0.0));
  // Float rounding depends on the order of additions, so the shape of the tree matters. Five
  // inputs are summed as (a + b) + (c + (d + e)). An empty range would recurse without end, so
  // there must be at least one input.
  const size_t mid = lo + (hi - lo) / 2;
  return ref_tree_sum<F>(in, lo, mid, i) + ref_tree_sum<F>(in, mid, hi, i);
}

// is_float lets NaN and fractions into the input, and addable decides whether sum and mean are
// checked at all.
struct TypeCase {
  DataType dtype;
  bool is_float;
  bool addable;
};

// Random inputs of one type: 1 to 6 columns, nulls and NaN, Scalar and one-row inputs, several chunks;
// every operation against a row-by-row reference, and the extremes in reversed argument order.
TEST(HorizontalModel, MatchesRowReference) {
  const std::vector<TypeCase> types = {
      {DataType::int32(), false, true},   {DataType::int64(), false, true},  {DataType::uint64(), false, true},
      {DataType::float32(), true, true},  {DataType::float64(), true, true}, {DataType::date(), false, false}};
  std::mt19937_64 rng(20261228);
  for (int trial = 0; trial < 300; ++trial) {
    // The types take turns, so each of the six gets 50 of the 300 trials.
    const TypeCase& tc = types[trial % types.size()];
    const size_t n = 1 + rng() % 40;
    const size_t m = 1 + rng() % 6;
    std::vector<Vals> in(m);
    std::vector<Column> cols;
    for (size_t k = 0; k < m; ++k) {
      const int shape = int(rng() % 6);  // 0: Scalar column, 1: one row, else a Series
      const size_t len = shape == 1 ? 1 : n;
      Vals v;
      const std::optional<double> scalar_value =
          rng() % 4 == 0 ? std::nullopt : std::optional<double>(double(rng() % 200));
      for (size_t i = 0; i < len; ++i) {
        const unsigned r = rng() % 10;
        // The reference vector gets the scalar repeated n times, while the tested column is built
        // from the single value and stretched further down.
        if (shape == 0) {
          v.push_back(scalar_value);
        } else if (r == 0) {
          v.push_back(std::nullopt);
        } else if (r == 1 && tc.is_float) {
          // NaN is kept to the float types, since an integer column has no way to hold it.
          v.push_back(std::nan(""));
        } else {
          const double x = double(rng() % 1000);
          // Float inputs are multiples of 1/8 from -40 to 84.875, which Float32 holds exactly, so
          // the way through build loses nothing. Integer inputs are not negative, so they fit
          // UInt64 too.
          v.push_back(tc.is_float ? x / 8.0 - 40.0 : x);
        }
      }
      const std::string name = "c" + std::to_string(k);
      Column c = build(name, shape == 0 ? Vals{scalar_value} : v, tc.dtype, 1 + rng() % 7);
      if (shape == 0) c = column_new_from_index(c, n);
      in[k] = std::move(v);
      cols.push_back(std::move(c));
    }
    // The result has one row just when all inputs have one row. A stretched scalar has length n
    // and counts as full length.
    const size_t rows = std::any_of(cols.begin(), cols.end(), [](const Column& c) { return c.len() != 1; }) ? n : 1;
    SCOPED_TRACE("trial " + std::to_string(trial) + " dtype " + tc.dtype.display());
    std::vector<Column> reversed(cols.rbegin(), cols.rend());
    for (bool minimum : {true, false}) {
      ASSERT_OK_AND_ASSIGN(auto got, minimum ? min_horizontal(cols) : max_horizontal(cols));
      ASSERT_OK_AND_ASSIGN(auto back, minimum ? min_horizontal(reversed) : max_horizontal(reversed));
      // The macro has already unwrapped the error. What is left is an optional column, which is
      // empty for an empty input list.
      ASSERT_TRUE(got && back);
      EXPECT_EQ(got->dtype(), tc.dtype);
      // The name comes from the first input, even when that is a one-row column stretched to the
      // others.
      EXPECT_EQ(got->name(), "c0");
      const Vals g = doubles_of(*got), b = doubles_of(*back);
      ASSERT_EQ(g.size(), rows);
      for (size_t i = 0; i < rows; ++i) {
        EXPECT_TRUE(same_double(g[i], ref_extreme(in, i, minimum))) << "row " << i << " min " << minimum;
        // Swapping the arguments must change nothing, which would catch a NaN that wins from one
        // side only.
        EXPECT_TRUE(same_double(g[i], b[i])) << "argument order, row " << i;
      }
    }
    ASSERT_OK_AND_ASSIGN(Column co, coalesce(cols));
    const Vals cv = doubles_of(co);
    ASSERT_EQ(cv.size(), rows);
    for (size_t i = 0; i < rows; ++i) {
      std::optional<double> first;
      // The search ends at the first non-null value. NaN is a value here, so it is taken and not
      // skipped.
      for (size_t k = 0; k < m && !first; ++k) first = at(in, k, i);
      EXPECT_TRUE(same_double(cv[i], first)) << "coalesce row " << i;
    }
    // Dates have an order but no sum in this test, so they stop after the extremes and coalesce.
    if (!tc.addable) continue;
    ASSERT_OK_AND_ASSIGN(auto sum, sum_horizontal(cols, NullPolicy::SkipNulls));
    ASSERT_OK_AND_ASSIGN(auto keep, sum_horizontal(cols, NullPolicy::KeepNulls));
    ASSERT_OK_AND_ASSIGN(auto mean, mean_horizontal(cols, NullPolicy::SkipNulls));
    const Vals sv = doubles_of(*sum), kv = doubles_of(*keep), mv = doubles_of(*mean);
    const bool f32 = tc.dtype.is(DTag::Float32);
    EXPECT_EQ(mean->dtype(), f32 ? DataType::float32() : DataType::float64());
    for (size_t i = 0; i < rows; ++i) {
      // Float32 is added in float so that it rounds as the tested sum does. For integers the
      // double sum is exact, as six inputs below 1000 stay under 6000.
      const double s = f32 ? double(ref_tree_sum<float>(in, 0, m, i)) : ref_tree_sum<double>(in, 0, m, i);
      size_t valid = 0;
      for (size_t k = 0; k < m; ++k) valid += at(in, k, i).has_value();
      EXPECT_TRUE(same_double(sv[i], s)) << "sum row " << i;
      // Under KeepNulls a single null makes the whole row null. A row without nulls has the same
      // sum under both policies.
      EXPECT_TRUE(same_double(kv[i], valid == m ? std::optional<double>(s) : std::nullopt)) << "kept row " << i;
      std::optional<double> want;
      // The divisor is the number of valid values, not of columns. A row without any has a null
      // mean, although its sum is 0.
      if (valid > 0) want = f32 ? double(float(s) / float(valid)) : s / double(valid);
      EXPECT_TRUE(same_double(mv[i], want)) << "mean row " << i;
    }
  }
}

TEST(Horizontal, LengthRule) {
  // The values are all 1 because only the lengths matter to the check.
  auto col = [](size_t n) { return column_from_series(make_series<Int64Type>("x", std::vector<std::optional<int64_t>>(n, 1))); };
  EXPECT_OK(check_horizontal_lengths(std::vector<Column>{col(3), col(1), col(3)}));
  EXPECT_OK(check_horizontal_lengths(std::vector<Column>{}));
  EXPECT_ENGINE_ERROR(ShapeMismatch, "cannot evaluate two Series of different lengths (4 and 3)",
                      check_horizontal_lengths(std::vector<Column>{col(3), col(4)}));
  // One-row columns fit any length and are passed over, so the 3 and the 4 are found to clash
  // although a one-row column stands between them.
  EXPECT_ENGINE_ERROR(ShapeMismatch, "(4 and 3)",
                      check_horizontal_lengths(std::vector<Column>{col(1), col(3), col(1), col(4)}));
  // The same rule has to hold when the operation itself is called, not just the separate check.
  EXPECT_ENGINE_ERROR(ShapeMismatch, "(4 and 3)", sum_horizontal(std::vector<Column>{col(3), col(4)}, NullPolicy::SkipNulls));
}

TEST(Horizontal, EmptyAndSingleInputs) {
  const std::vector<Column> none;
  // An empty list is not an error for these four: the call succeeds and holds no column. Coalesce,
  // below, returns a plain column and so has to fail.
  for (auto r : {sum_horizontal(none, NullPolicy::SkipNulls), mean_horizontal(none, NullPolicy::SkipNulls),
                 min_horizontal(none), max_horizontal(none)}) {
    ASSERT_TRUE(r.has_value());
    EXPECT_FALSE(r->has_value());
  }
  EXPECT_ENGINE_ERROR(NoData, "cannot coalesce empty list", coalesce(none));

  const Column ints = column_from_series(make_series<Int64Type>("a", {1, std::nullopt}));
  ASSERT_OK_AND_ASSIGN(auto only, min_horizontal(std::vector<Column>{ints}));
  EXPECT_EQ(values_of<Int64Type>(only->materialized_series()), (std::vector<std::optional<int64_t>>{1, std::nullopt}));
  // A single column still goes through the null policy: its null becomes 0 under SkipNulls and
  // stays null under KeepNulls.
  ASSERT_OK_AND_ASSIGN(auto skip, sum_horizontal(std::vector<Column>{ints}, NullPolicy::SkipNulls));
  EXPECT_EQ(values_of<Int64Type>(skip->materialized_series()), (std::vector<std::optional<int64_t>>{1, 0}));
  ASSERT_OK_AND_ASSIGN(auto keep, sum_horizontal(std::vector<Column>{ints}, NullPolicy::KeepNulls));
  EXPECT_EQ(keep->null_count(), 1u);

  const Column bools = column_from_series(make_series<BooleanType>("b", {true, false}));
  // Summing Booleans counts the true values, so the result needs an integer type even for a single
  // input.
  ASSERT_OK_AND_ASSIGN(auto bsum, sum_horizontal(std::vector<Column>{bools}, NullPolicy::SkipNulls));
  EXPECT_EQ(bsum->dtype(), DataType::uint32());
  const Column f32 = column_from_series(make_series<Float32Type>("f", {1.5f, 2.0f}));
  ASSERT_OK_AND_ASSIGN(auto m32, mean_horizontal(std::vector<Column>{f32}, NullPolicy::SkipNulls));
  EXPECT_EQ(m32->dtype(), DataType::float32());
  // Apart from Float32, which keeps its type, the mean is Float64, even for a column of the Null
  // type.
  for (const Column& c : {ints, bools, column_full_null(NameStr("n"), 2, DataType::null())}) {
    ASSERT_OK_AND_ASSIGN(auto m, mean_horizontal(std::vector<Column>{c}, NullPolicy::SkipNulls));
    EXPECT_EQ(m->dtype(), DataType::float64()) << c.dtype().display();
  }
}

TEST(Horizontal, SumNullPoliciesAndNullTypedInputs) {
  const Column a = column_from_series(make_series<Int64Type>("a", {1, std::nullopt}));
  const Column b = column_from_series(make_series<Int64Type>("b", {2, 3}));
  ASSERT_OK_AND_ASSIGN(auto skip, sum_horizontal(std::vector<Column>{a, b}, NullPolicy::SkipNulls));
  EXPECT_EQ(values_of<Int64Type>(skip->materialized_series()), (std::vector<std::optional<int64_t>>{3, 3}));
  // Row 1 adds null and 3. That gives 3 when nulls are skipped and null when they are kept.
  ASSERT_OK_AND_ASSIGN(auto keep, sum_horizontal(std::vector<Column>{a, b}, NullPolicy::KeepNulls));
  EXPECT_EQ(values_of<Int64Type>(keep->materialized_series()), (std::vector<std::optional<int64_t>>{3, std::nullopt}));

  const Column i32 = column_from_series(make_series<Int32Type>("i", {1, 2, 3}));
  const Column nulls = column_full_null(NameStr("z"), 3, DataType::null());
  // A Null-typed column makes every row null under KeepNulls, so the result can be a scalar
  // column. Type and name still come from the inputs: Int32 and "i".
  ASSERT_OK_AND_ASSIGN(auto kn, sum_horizontal(std::vector<Column>{i32, nulls}, NullPolicy::KeepNulls));
  EXPECT_TRUE(kn->is_scalar());
  EXPECT_EQ(kn->dtype(), DataType::int32());
  EXPECT_EQ(kn->name(), "i");
  EXPECT_EQ(kn->null_count(), 3u);
  // Under SkipNulls the Null column counts as zero and does not change the type either.
  ASSERT_OK_AND_ASSIGN(auto sn, sum_horizontal(std::vector<Column>{i32, nulls}, NullPolicy::SkipNulls));
  EXPECT_EQ(values_of<Int32Type>(sn->materialized_series()), (std::vector<std::optional<int32_t>>{1, 2, 3}));

  const Column t = column_from_series(make_series<BooleanType>("t", {true, false, true}));
  ASSERT_OK_AND_ASSIGN(auto bn, sum_horizontal(std::vector<Column>{t, t, nulls}, NullPolicy::KeepNulls));
  // The type is that of a Boolean sum, UInt32 and not Boolean, although no value is left to add.
  EXPECT_EQ(bn->dtype(), DataType::uint32());
  EXPECT_EQ(bn->null_count(), 3u);

  const Column all_null = column_from_series(make_series<Int64Type>("a", {std::nullopt}));
  const Column also = column_from_series(make_series<Int64Type>("b", {std::nullopt}));
  // A row with no valid value sums to 0 here, unlike the mean, which is null for such a row.
  ASSERT_OK_AND_ASSIGN(auto zero, sum_horizontal(std::vector<Column>{all_null, also}, NullPolicy::SkipNulls));
  EXPECT_EQ(values_of<Int64Type>(zero->materialized_series()), (std::vector<std::optional<int64_t>>{0}));
}

TEST(Horizontal, MeanCountsAndRefusal) {
  const Column a = column_from_series(make_series<Int64Type>("a", {1, std::nullopt, 3}));
  const Column b = column_from_series(make_series<Int64Type>("b", {std::nullopt, std::nullopt, 6}));
  // The values per row are the two columns less this count: 1, 0 and 2. The means below are
  // therefore 1 / 1, null and 9 / 2 = 4.5.
  ASSERT_OK_AND_ASSIGN(Column counts, per_row_null_count(std::vector<Column>{a, b}));
  EXPECT_EQ(values_of<UInt32Type>(counts.materialized_series()), (std::vector<std::optional<uint32_t>>{1, 2, 0}));
  ASSERT_OK_AND_ASSIGN(auto mean, mean_horizontal(std::vector<Column>{a, b}, NullPolicy::SkipNulls));
  EXPECT_EQ(values_of<Float64Type>(mean->materialized_series()),
            (std::vector<std::optional<double>>{1.0, std::nullopt, 4.5}));
  // Row 0 has one null, so it loses the mean of 1.0 that it had when nulls were skipped.
  ASSERT_OK_AND_ASSIGN(auto kept, mean_horizontal(std::vector<Column>{a, b}, NullPolicy::KeepNulls));
  EXPECT_EQ(values_of<Float64Type>(kept->materialized_series()),
            (std::vector<std::optional<double>>{std::nullopt, std::nullopt, 4.5}));

  const Column null_scalar = column_full_null(NameStr("s"), 3, DataType::int64());
  ASSERT_OK_AND_ASSIGN(Column ind, column_null_indicator_u32(null_scalar));
  EXPECT_EQ(values_of<UInt32Type>(ind.materialized_series()), (std::vector<std::optional<uint32_t>>{1, 1, 1}));
  EXPECT_FALSE(column_dtype_is_not_null(column_full_null(NameStr("n"), 2, DataType::null())));
  // The question is about the type, not the values: an Int64 column full of nulls still counts as
  // not null.
  EXPECT_TRUE(column_dtype_is_not_null(null_scalar));

  // The quote in the name must arrive escaped in the message, as a backslash followed by a quote.
  const Column s = column_from_series(make_series<StringType>("we\"ird", {"x", "y", "z"}));
  EXPECT_ENGINE_ERROR(InvalidOperation,
                      "'horizontal_mean' expects numeric expressions, found \"we\\\"ird\" (dtype=str)",
                      mean_horizontal(std::vector<Column>{a, s}, NullPolicy::SkipNulls));
}

TEST(Horizontal, ExtremesOfOtherTypesAndNaN) {
  const Column s1 = column_from_series(make_series<StringType>("s", {"b", std::nullopt, "abc", std::nullopt}));
  const Column s2 = column_from_series(make_series<StringType>("t", {"abc", "x", "ab", std::nullopt}));
  // Strings compare from the left and a prefix is the smaller one, so "abc" comes before "b" and
  // "ab" before "abc". A null loses to any string, and row 3 stays null because both sides are.
  ASSERT_OK_AND_ASSIGN(auto mn, min_horizontal(std::vector<Column>{s1, s2}));
  EXPECT_EQ(values_of<StringType>(mn->materialized_series()),
            (std::vector<std::optional<std::string_view>>{"abc", "x", "ab", std::nullopt}));
  ASSERT_OK_AND_ASSIGN(auto mx, max_horizontal(std::vector<Column>{s1, s2}));
  EXPECT_EQ(values_of<StringType>(mx->materialized_series()),
            (std::vector<std::optional<std::string_view>>{"b", "x", "abc", std::nullopt}));

  const double nan = std::nan("");
  const Column f = column_from_series(make_series<Float64Type>("f", {nan, 1.0, nan}));
  const Column g = column_from_series(make_series<Float64Type>("g", {1.0, nan, nan}));
  // Both argument orders run, so NaN has to lose to 1.0 from either side. Row 2 has NaN in both
  // columns and keeps it.
  for (const auto& pair : {std::vector<Column>{f, g}, std::vector<Column>{g, f}}) {
    ASSERT_OK_AND_ASSIGN(auto r, min_horizontal(pair));
    const auto v = values_of<Float64Type>(r->materialized_series());
    EXPECT_EQ(v[0], 1.0);
    EXPECT_EQ(v[1], 1.0);
    EXPECT_TRUE(std::isnan(*v[2]));
  }
  // Int32 against Float64 meet in Float64.
  const Column i = column_from_series(make_series<Int32Type>("i", {3, -1, 0}));
  // NaN loses in the maximum as well: rows 1 and 2 pair -1 and 0 with NaN and keep the numbers.
  ASSERT_OK_AND_ASSIGN(auto mixed, max_horizontal(std::vector<Column>{i, g}));
  EXPECT_EQ(mixed->dtype(), DataType::float64());
  EXPECT_EQ(values_of<Float64Type>(mixed->materialized_series()), (std::vector<std::optional<double>>{3.0, -1.0, 0.0}));
}

TEST(Horizontal, PairwiseKernelsMaskRowsWhereEitherSideIsNull) {
  using O = std::vector<std::optional<int64_t>>;
  auto col = [](const char* name, const O& v) { return Int64Column::from_options(NameStr(name), v); };
  // Left in two chunks against right in one, so the layouts are aligned first.
  Int64Column left = col("l", {1, std::nullopt});
  ASSERT_OK(left.append(col("l", {5, std::nullopt, 7})));
  // `min` and `max` hold the expected results. In the first case row 1 sets null against 3 and
  // expects null, whereas min_horizontal at the end of this test gives 3 for the same pair.
  struct Case {
    const char* name;
    Int64Column left, right;
    O min, max;
  };
  const Case cases[] = {
      {"both with nulls", left, col("r", {2, 3, std::nullopt, std::nullopt, 6}), {1, {}, {}, {}, 6}, {2, {}, {}, {}, 7}},
      {"only left with nulls", left, col("r", {0, 0, 9, 9, 9}), {0, {}, 5, {}, 7}, {1, {}, 9, {}, 9}},
      {"only right with nulls", col("r", {0, 0, 9, 9, 9}), left, {0, {}, 5, {}, 7}, {1, {}, 9, {}, 9}},
      {"an all-null side", col("n", {{}, {}, {}, {}, {}}), left, {{}, {}, {}, {}, {}}, {{}, {}, {}, {}, {}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Int64Column mn = pairwise_min(c.left, c.right);
    const Int64Column mx = pairwise_max(c.left, c.right);
    EXPECT_EQ(mn.to_options(), c.min);
    EXPECT_EQ(mx.to_options(), c.max);
    // The result is named after the left side, whichever side has the nulls.
    EXPECT_EQ(mn.name(), c.left.name());
    // The count is checked next to the values, so a null count that disagrees with the mask is
    // noticed.
    EXPECT_EQ(mn.null_count(), size_t(std::count(c.min.begin(), c.min.end(), std::nullopt)));
  }
  // The row-wise operations still skip nulls: only a row null on both sides stays null.
  const Column a = column_from_series(make_series<Int64Type>("a", {1, std::nullopt, 5, std::nullopt}));
  const Column b = column_from_series(make_series<Int64Type>("b", {2, 3, std::nullopt, std::nullopt}));
  ASSERT_OK_AND_ASSIGN(auto mn, min_horizontal(std::vector<Column>{a, b}));
  EXPECT_EQ(values_of<Int64Type>(mn->materialized_series()), (O{1, 3, 5, std::nullopt}));
  ASSERT_OK_AND_ASSIGN(auto mx, max_horizontal(std::vector<Column>{a, b}));
  EXPECT_EQ(values_of<Int64Type>(mx->materialized_series()), (O{2, 3, 5, std::nullopt}));
}

TEST(Horizontal, CoalesceCastsToSupertype) {
  const Column a = column_from_series(make_series<Int32Type>("a", {std::nullopt, 2, std::nullopt}));
  const Column b = column_from_series(make_series<Float64Type>("b", {1.5, 9.0, std::nullopt}));
  const Column c = column_new_from_index(column_from_series(make_series<Int64Type>("c", {7})), 3);
  // Int32, Float64 and Int64 meet in Float64. Row 0 takes 1.5 from b, row 1 keeps the 2 of a
  // although b has 9.0, and row 2 falls through to the 7 of c.
  ASSERT_OK_AND_ASSIGN(Column r, coalesce(std::vector<Column>{a, b, c}));
  EXPECT_EQ(r.name(), "a");
  EXPECT_EQ(values_of<Float64Type>(r.materialized_series()), (std::vector<std::optional<double>>{1.5, 2.0, 7.0}));
}

TEST(Horizontal, SliceSumsAndNumericSplit) {
  // The empty sum is -0.0 because that is the neutral start for floating addition: -0.0 plus -0.0
  // stays -0.0, while a start at +0.0 would lose the sign of the one-element slice below.
  const double nd = slice_sum<double>(std::span<const double>());
  EXPECT_TRUE(nd == 0.0 && std::signbit(nd));
  EXPECT_EQ(slice_sum<int64_t>(std::span<const int64_t>()), 0);
  const std::vector<double> minus_zero = {-0.0};
  EXPECT_TRUE(std::signbit(slice_sum<double>(std::span<const double>(minus_zero))));
  // The sum is taken in the result type and wraps, so the largest Int32 plus 1 gives the smallest.
  const std::vector<int32_t> wrap = {0x7FFFFFFF, 1};
  EXPECT_EQ(slice_sum<int32_t>(std::span<const int32_t>(wrap)), std::numeric_limits<int32_t>::min());
  // Each value is 2 to the 64th less 1. As a double it rounds up to 2 to the 64th, so two of them
  // give twice that. In UInt64 the sum wraps to the maximum less 1.
  const std::vector<uint64_t> near = {~uint64_t(0), ~uint64_t(0)};
  EXPECT_EQ(slice_sum<double>(std::span<const uint64_t>(near)), 2.0 * 18446744073709551616.0);
  EXPECT_EQ(slice_sum<uint64_t>(std::span<const uint64_t>(near)), ~uint64_t(0) - 1);
  // Doubles near 1e16 are 2 apart, so adding 1.0 is rounded away and the result is 0.0. Another
  // order, or a compensated sum, would give 1.0 and fail.
  const std::vector<double> order = {1e16, 1.0, -1e16};
  EXPECT_EQ(slice_sum<double>(std::span<const double>(order)), 0.0);
  // The values must be widened before they are added, as -200 does not fit in Int8.
  const std::vector<int8_t> small = {-100, -100};
  EXPECT_EQ(slice_sum<int64_t>(std::span<const int8_t>(small)), -200);
  const std::vector<float> f = {0.5f, 0.25f};
  EXPECT_EQ(slice_sum<float>(std::span<const float>(f)), 0.75f);

  const std::vector<Column> cols = {
      column_from_series(make_series<BooleanType>("b", {true})),
      column_from_series(make_series<StringType>("s", {"x"})),
      column_full_null(NameStr("n"), 1, DataType::null()),
      column_from_series(*series_from_physical(make_series<Int32Type>("d", {1}), DataType::date())),
      column_from_series(make_series<Int64Type>("i", {1})),
  };
  // The split goes by type. Boolean and Null count as numeric, while Date does not, although it is
  // built from Int32 here. Both lists keep the input order.
  const NumericSplit split = split_numeric_columns(cols);
  std::vector<std::string_view> numeric, other;
  for (const Column* c : split.numeric) numeric.push_back(c->name());
  for (const Column* c : split.other) other.push_back(c->name());
  EXPECT_EQ(numeric, (std::vector<std::string_view>{"b", "n", "i"}));
  EXPECT_EQ(other, (std::vector<std::string_view>{"s", "d"}));
}

TEST(Horizontal, PartitionPoints) {
  // `want` is the number of leading values for which "value mode target" holds, so the values must
  // be ordered with the matching ones first: ascending for Less, descending for Greater. In 1, 3,
  // 3, 7 one value is less than 3 and three are at most 3. The case with 0x80000000 needs an
  // unsigned comparison, since a signed one would see a negative number and give 2.
  struct Case {
    std::vector<uint32_t> values;
    CmpMode mode;
    uint32_t target;
    size_t want;
  };
  const std::vector<Case> plain = {
      {{1, 3, 3, 7}, CmpMode::Less, 3, 1},    {{1, 3, 3, 7}, CmpMode::LessEqual, 3, 3},
      {{1, 3, 3, 7}, CmpMode::Less, 0, 0},    {{1, 3, 3, 7}, CmpMode::LessEqual, 9, 4},
      {{7, 3, 3, 1}, CmpMode::Greater, 3, 1}, {{7, 3, 3, 1}, CmpMode::GreaterEqual, 3, 3},
      {{}, CmpMode::Less, 3, 0},              {{2}, CmpMode::Less, 3, 1},
      {{4}, CmpMode::Less, 3, 0},             {{1, 0x80000000u}, CmpMode::Less, 5, 1},
  };
  for (const Case& c : plain) {
    EXPECT_EQ(u32_partition_point(c.values, c.mode, c.target), c.want) << int(c.mode) << " " << c.target;
  }
  // The negated form counts leading values for which the comparison fails. With Greater and 3, the
  // values 1, 3, 3 fail and 7 holds, which gives 3. With GreaterEqual just the 1 fails.
  const std::vector<Case> negated = {
      {{1, 3, 3, 7}, CmpMode::Greater, 3, 3},
      {{1, 3, 3, 7}, CmpMode::GreaterEqual, 3, 1},
      {{}, CmpMode::Less, 3, 0},
      {{4}, CmpMode::Less, 3, 1},
  };
  for (const Case& c : negated) {
    EXPECT_EQ(u32_partition_point_negated(c.values, c.mode, c.target), c.want) << int(c.mode);
  }
}

}  // namespace
}  // namespace vexil
