/// List column kernels: reductions, element access and row operations against per-row computations on
/// plain vectors.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "vexil-core/chunked_array/chunked_array.h"
#include "vexil-core/chunked_array/ops/aggregate/reduce.h"
#include "vexil-core/series/downcast.h"
#include "vexil-ops/chunked_array/list/count.h"
#include "vexil-ops/chunked_array/list/dispersion.h"
#include "vexil-ops/chunked_array/list/min_max.h"
#include "vexil-ops/chunked_array/list/namespace.h"
#include "vexil-ops/chunked_array/list/rows.h"
#include "vexil-ops/chunked_array/list/sum_mean.h"
#include "vexil-testing/testing.h"

namespace vexil::ops {
namespace {

using ListColumn = ChunkedColumn<ListType>;
// The outer optional is the list itself and the inner ones are its elements. A null list, an empty
// list and a list of nulls are therefore three different values, and the kernels answer them
// differently: a null sum, for instance, against a zero one.
template <class V>
using Row = std::optional<std::vector<std::optional<V>>>;
// The model of a column holds its rows in order and knows nothing of chunks, so one model serves
// for whatever cuts the column was built with.
template <class V>
using Rows = std::vector<Row<V>>;

// Builds a List column of tag T whose chunks hold the rows between consecutive `cuts`.
template <class T>
ListColumn make_list(const Rows<typename T::Value>& rows, std::vector<size_t> cuts = {}) {
  // With 0 in front and the row count at the back, each neighbouring pair of cuts bounds one
  // range. For 40 rows, {7, 7, 19, 33} gives [0,7), [7,7), [7,19), [19,33) and [33,40), the second
  // of them empty. The cuts must ascend and stay within the row count, since they index `rows`
  // directly.
  cuts.insert(cuts.begin(), 0);
  cuts.push_back(rows.size());
  std::optional<ListColumn> out;
  for (size_t c = 0; c + 1 < cuts.size(); ++c) {
    std::vector<std::optional<arrow::ArrayRef>> chunk;
    for (size_t i = cuts[c]; i < cuts[c + 1]; ++i) {
      if (!rows[i]) {
        chunk.emplace_back(std::nullopt);
        continue;
      }
      // Each row becomes a column of its own and is rechunked, so that chunk 0 holds the whole row
      // before it is cloned into the list's child.
      ChunkedColumn<T> values = ChunkedColumn<T>::from_options("", *rows[i]);
      chunk.emplace_back(values.rechunk().chunks()[0]->boxed_clone());
    }
    ListColumn part = ListColumn::from_options("l", chunk);
    // The first range is moved in and the later ones are appended behind it, which keeps the rows
    // in model order.
    if (!out) {
      out = std::move(part);
    } else {
      // The function returns a value, so a fatal ASSERT cannot be used here; a failed append is
      // recorded and the loop goes on.
      EXPECT_TRUE(out->append(part).has_value());
    }
  }
  // `cuts` holds at least two entries by now, so the loop has run at least once and `out` is set
  // even when there are no rows.
  return *out;
}

// T names the physical column type. A Series of a logical type such as Date or Duration goes
// through `series_to_physical` before it is read here.
template <class T>
std::vector<std::optional<typename T::Value>> values_of(const Series& s) {
  return downcast_series<T>(s).to_options();
}

// Equal values, NaN equal to NaN and -0.0 told from +0.0.
template <class V>
bool same(const std::optional<V>& a, const std::optional<V>& b) {
  // A null matches a null and nothing else, and past these two checks both sides can be
  // dereferenced.
  if (a.has_value() != b.has_value()) return false;
  if (!a) return true;
  if constexpr (std::is_floating_point_v<V>) {
    if (std::isnan(*a) || std::isnan(*b)) return std::isnan(*a) && std::isnan(*b);
    // The bytes are compared because `==` holds between -0.0 and 0.0, which would hide a sum that
    // started from the other zero.
    return std::memcmp(&*a, &*b, sizeof(V)) == 0;
  } else {
    return *a == *b;
  }
}

// A failure prints through std::to_string, so V must be a number; string results are compared with
// EXPECT_EQ instead. For doubles the text shows six decimals, and two values that differ in their
// last bits can therefore print alike.
template <class V>
void expect_same(const std::vector<std::optional<V>>& got, const std::vector<std::optional<V>>& want) {
  // A size mismatch leaves this helper before the loop can index past the shorter vector, but the
  // calling test carries on.
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_TRUE(same(got[i], want[i])) << "row " << i << ": got "
                                        << (got[i] ? std::to_string(*got[i]) : "null") << ", want "
                                        << (want[i] ? std::to_string(*want[i]) : "null");
  }
}

// Random rows: lengths 0 to 5, a null row now and then, inner nulls when `inner_nulls`.
template <class V, class Gen>
Rows<V> random_rows(std::mt19937& rng, size_t n, bool inner_nulls, Gen gen) {
  Rows<V> rows;
  for (size_t i = 0; i < n; ++i) {
    // About one row in seven is null. The test draws from `rng`, while the element values come
    // from `gen`, so the shape of the rows and their contents have separate sources.
    if (rng() % 7 == 0) {
      rows.emplace_back(std::nullopt);
      continue;
    }
    std::vector<std::optional<V>> r;
    const size_t len = rng() % 6;
    for (size_t j = 0; j < len; ++j) {
      // Without `inner_nulls` the second draw is skipped, so the two settings use up `rng` at
      // different rates and produce differently shaped rows.
      if (inner_nulls && rng() % 4 == 0) {
        r.emplace_back(std::nullopt);
      } else {
        r.emplace_back(gen());
      }
    }
    // Rows of nulls only.
    if (inner_nulls && rng() % 9 == 0) r.assign(3, std::nullopt);
    rows.emplace_back(std::move(r));
  }
  return rows;
}

// Drops the nulls and keeps the order of the rest. The order matters to the callers that add
// floats or let the first of equal values win.
template <class V>
std::vector<V> present(const std::vector<std::optional<V>>& r) {
  std::vector<V> out;
  for (const auto& v : r) {
    if (v) out.push_back(*v);
  }
  return out;
}

// The reference for min and max. It is null for a null list, an empty list and a list of nulls,
// and NaN when NaN is the sole kind of value present.
template <class V>
std::optional<V> ref_extreme(const Row<V>& r, bool max) {
  if (!r) return std::nullopt;
  const std::vector<V> v = present(*r);
  if (v.empty()) return std::nullopt;
  // Starting from the first value makes ties keep the earliest one: for {0.0, -0.0} neither zero
  // is less than the other, so both min and max are 0.0.
  V acc = v[0];
  for (size_t i = 1; i < v.size(); ++i) {
    bool nan_acc = false;
    if constexpr (std::is_floating_point_v<V>) nan_acc = std::isnan(acc);
    // A NaN held so far gives way to whatever follows, while a NaN that arrives later compares
    // false and is passed over. The min of {NaN, 2, NaN, 1} runs NaN, 2, 2, 1.
    if (nan_acc || (max ? v[i] > acc : v[i] < acc)) acc = v[i];
  }
  return acc;
}

// A column with and one without nulls inside lists, each several chunks and sliced off its first row.
struct Case {
  ListColumn column;
  std::vector<size_t> rows;  // rows of the model the column holds, in order
  // Tells the tests which expectations apply, because chunk layout, the sign of an empty sum and
  // rounding differ between lists with and without inner nulls.
  bool inner_nulls;
};

// Returns two cases, first without and then with inner nulls, each paired with the model rows its
// column must match.
template <class T, class Gen>
std::vector<std::pair<Case, Rows<typename T::Value>>> random_cases(uint32_t seed, Gen gen) {
  using V = typename T::Value;
  std::vector<std::pair<Case, Rows<V>>> out;
  for (bool inner_nulls : {false, true}) {
    // The bool adds 0 or 1 to the seed, so seed 11 shapes the two cases with 11 and 12.
    std::mt19937 rng(seed + inner_nulls);
    // `gen` is passed by value, so both cases start from the same generator state and a repeated
    // run draws the same data.
    Rows<V> rows = random_rows<V>(rng, 40, inner_nulls, gen);
    // The doubled 7 asks for a range without rows, so an empty part is appended between two filled
    // ones.
    ListColumn whole = make_list<T>(rows, {7, 7, 19, 33});
    // Slicing moves the offsets off zero in the first chunk.
    ListColumn sliced = whole.slice(1, rows.size() - 2);
    // The slice starts at row 1 and holds 38 of the 40 rows, so the model drops its first and last
    // row to stay aligned.
    Rows<V> sliced_rows(rows.begin() + 1, rows.end() - 1);
    out.push_back({Case{std::move(sliced), {}, inner_nulls}, std::move(sliced_rows)});
  }
  return out;
}

// Lists with and without inner nulls share one model here, but they differ in what is checked at
// the end: bit-equal means and kept chunks without inner nulls, close means with them.
TEST(ListKernelsTest, Int64ReductionsMatchPerRowModel) {
  auto cases = random_cases<Int64Type>(11, [rng = std::mt19937(5)]() mutable -> int64_t {
    // Large magnitudes make sums wrap.
    return static_cast<int64_t>(rng()) << (rng() % 2 ? 32 : 0);
  });
  for (auto& [c, rows] : cases) {
    SCOPED_TRACE(c.inner_nulls ? "inner nulls" : "no inner nulls");
    std::vector<std::optional<int64_t>> sum, min, max, len;
    std::vector<std::optional<double>> mean;
    for (const auto& r : rows) {
      if (!r) {
        sum.emplace_back();
        min.emplace_back();
        max.emplace_back();
        mean.emplace_back();
        len.emplace_back();
        continue;
      }
      const std::vector<int64_t> v = present(*r);
      // The model adds in unsigned arithmetic, where wrapping is defined; signed overflow would be
      // undefined behaviour. The total is cast back to int64_t afterwards.
      uint64_t s = 0;
      double m = -0.0;
      for (int64_t x : v) {
        s += static_cast<uint64_t>(x);
        // The mean adds doubles and so does not wrap, even for a row whose integer sum does. It
        // must not be derived from `s`.
        m += static_cast<double>(x);
      }
      sum.emplace_back(static_cast<int64_t>(s));
      // The divisor counts the values present, whereas the length below counts nulls too. {1,
      // null, 3} has sum 4, mean 2 and length 3. A row with no values sums to 0 but has a null
      // mean.
      mean.emplace_back(v.empty() ? std::nullopt : std::optional<double>(m / double(v.size())));
      min.push_back(ref_extreme(r, false));
      max.push_back(ref_extreme(r, true));
      len.emplace_back(static_cast<int64_t>(r->size()));
    }
    ASSERT_OK_AND_ASSIGN(Series s, list_column_sum(c.column));
    EXPECT_EQ(s.dtype(), DataType::int64());
    EXPECT_EQ(s.name(), "l");
    expect_same(values_of<Int64Type>(s), sum);
    ASSERT_OK_AND_ASSIGN(Series lo, list_column_min(c.column));
    expect_same(values_of<Int64Type>(lo), min);
    ASSERT_OK_AND_ASSIGN(Series hi, list_column_max(c.column));
    expect_same(values_of<Int64Type>(hi), max);
    const Series avg = list_column_mean(c.column);
    EXPECT_EQ(avg.dtype(), DataType::float64());
    if (c.inner_nulls) {
      // The row means of the Series add their chunks' masked sums; compare values, not bits.
      const auto got = values_of<Float64Type>(avg);
      // The size is checked first because the loop indexes both vectors.
      ASSERT_EQ(got.size(), mean.size());
      for (size_t i = 0; i < got.size(); ++i) {
        ASSERT_EQ(got[i].has_value(), mean[i].has_value()) << i;
        if (got[i]) {
          // EXPECT_DOUBLE_EQ allows four units in the last place, enough for a different order of
          // additions but not for a wrong divisor.
          EXPECT_DOUBLE_EQ(*got[i], *mean[i]) << i;
        }
      }
    } else {
      expect_same(values_of<Float64Type>(avg), mean);
      // The offsets road keeps the chunk layout.
      EXPECT_EQ(s.n_chunks(), c.column.n_chunks());
      EXPECT_EQ(avg.n_chunks(), c.column.n_chunks());
    }
    const IdxColumn lengths = list_length(c.column);
    std::vector<std::optional<uint32_t>> want_len;
    // Lengths come back as 32-bit index values, so the model's lengths are narrowed for the
    // comparison while null rows stay null.
    for (auto& l : len) want_len.push_back(l ? std::optional<uint32_t>(uint32_t(*l)) : std::nullopt);
    EXPECT_EQ(lengths.to_options(), want_len);
  }
}

TEST(ListKernelsTest, Float64ReductionsMatchPerRowModelBitForBit) {
  // NaN, signed zeros and values whose sums round: the order of additions shows in the bits.
  auto gen = [rng = std::mt19937(9)]() mutable -> double {
    // NaN, -0.0 and 0.0 each take one draw in eight. The other values are scaled by powers of two
    // from -20 to 19, so that adding them in a different order rounds differently.
    switch (rng() % 8) {
      case 0: return std::numeric_limits<double>::quiet_NaN();
      case 1: return -0.0;
      case 2: return 0.0;
      default: return std::ldexp(double(rng() % 100000) + 0.1, int(rng() % 40) - 20);
    }
  };
  for (auto& [c, rows] : random_cases<Float64Type>(21, gen)) {
    if (c.inner_nulls) continue;  // the null-aware road is covered with exact values below
    std::vector<std::optional<double>> sum, mean, min, max;
    for (const auto& r : rows) {
      if (!r) {
        sum.emplace_back();
        mean.emplace_back();
        min.emplace_back();
        max.emplace_back();
        continue;
      }
      // Adding to -0.0 leaves any first value unchanged, including -0.0 itself. Starting from 0.0
      // would turn the sum of {-0.0} into 0.0 and the sum of an empty list as well, and `same`
      // tells these apart.
      double s = -0.0;
      for (const auto& x : *r) s += *x;
      sum.emplace_back(s);
      // Without inner nulls the row size is also the number of values, so it can serve as the
      // divisor.
      mean.emplace_back(r->empty() ? std::nullopt : std::optional<double>(s / double(r->size())));
      min.push_back(ref_extreme(r, false));
      max.push_back(ref_extreme(r, true));
    }
    ASSERT_OK_AND_ASSIGN(Series s, list_column_sum(c.column));
    EXPECT_EQ(s.dtype(), DataType::float64());
    // The comparison is by bits, so a kernel that adds a row's elements in another order or
    // regroups them can fail here.
    expect_same(values_of<Float64Type>(s), sum);
    expect_same(values_of<Float64Type>(list_column_mean(c.column)), mean);
    ASSERT_OK_AND_ASSIGN(Series lo, list_column_min(c.column));
    expect_same(values_of<Float64Type>(lo), min);
    ASSERT_OK_AND_ASSIGN(Series hi, list_column_max(c.column));
    expect_same(values_of<Float64Type>(hi), max);
  }
}

TEST(ListKernelsTest, Float64NullAwareRoadsMatchPerRowModel) {
  // Integral values keep every order of addition exact.
  auto gen = [rng = std::mt19937(3)]() mutable -> double {
    // The numbers are whole and lie between -100 and 99, and a row has at most five elements, so
    // every partial sum is exact in a double.
    return rng() % 6 == 0 ? std::numeric_limits<double>::quiet_NaN() : double(int(rng() % 200) - 100);
  };
  for (auto& [c, rows] : random_cases<Float64Type>(31, gen)) {
    if (!c.inner_nulls) continue;
    std::vector<std::optional<double>> sum, mean, min, max, var1;
    for (const auto& r : rows) {
      if (!r) {
        sum.emplace_back();
        mean.emplace_back();
        min.emplace_back();
        max.emplace_back();
        var1.emplace_back();
        continue;
      }
      const std::vector<double> v = present(*r);
      // The sum starts from +0.0 here, unlike in the test without inner nulls: on this road a row
      // with no values is expected to give 0.0, not -0.0.
      double s = 0.0;
      for (double x : v) s += x;
      sum.emplace_back(s);
      mean.emplace_back(v.empty() ? std::nullopt : std::optional<double>(s / double(v.size())));
      min.push_back(ref_extreme(r, false));
      max.push_back(ref_extreme(r, true));
      // With one degree of freedom taken off, a single value would divide by zero, so rows of one
      // value or none have a null variance.
      if (v.size() <= 1) {
        var1.emplace_back();
      } else {
        const double m = s / double(v.size());
        double q = 0.0;
        // For {1, 3} the mean is 2 and the squares add up to 2, which divided by 1 gives 2. A NaN
        // in the row passes through the mean into every term, so the variance is NaN and not null.
        for (double x : v) q += (x - m) * (x - m);
        var1.emplace_back(q / double(v.size() - 1));
      }
    }
    ASSERT_OK_AND_ASSIGN(Series s, list_column_sum(c.column));
    // With inner nulls the sum comes back as one chunk, whereas the road for lists without them
    // keeps the chunks of the input.
    EXPECT_EQ(s.n_chunks(), 1u);
    expect_same(values_of<Float64Type>(s), sum);
    expect_same(values_of<Float64Type>(list_column_mean(c.column)), mean);
    ASSERT_OK_AND_ASSIGN(Series lo, list_column_min(c.column));
    expect_same(values_of<Float64Type>(lo), min);
    ASSERT_OK_AND_ASSIGN(Series hi, list_column_max(c.column));
    expect_same(values_of<Float64Type>(hi), max);
    const auto var = values_of<Float64Type>(list_column_var(c.column, 1));
    const auto sd = values_of<Float64Type>(list_column_std(c.column, 1));
    ASSERT_EQ(var.size(), var1.size());
    for (size_t i = 0; i < var.size(); ++i) {
      SCOPED_TRACE(i);
      // Presence is compared before anything is dereferenced, and the standard deviation must be
      // null in exactly the rows where the variance is.
      ASSERT_EQ(var[i].has_value(), var1[i].has_value());
      ASSERT_EQ(sd[i].has_value(), var1[i].has_value());
      if (!var[i]) continue;
      if (std::isnan(*var1[i])) {
        EXPECT_TRUE(std::isnan(*var[i]));
      } else {
        // The tolerance grows with the variance but does not fall below 1e-9, which leaves room
        // for a kernel that computes the variance by another formula while rows of small variance
        // still get a usable bound.
        EXPECT_NEAR(*var[i], *var1[i], 1e-9 * std::max(1.0, *var1[i]));
        EXPECT_NEAR(*sd[i], std::sqrt(*var1[i]), 1e-9 * std::max(1.0, *var1[i]));
      }
    }
  }
}

TEST(ListKernelsTest, SumTypesWrapAndWiden) {
  // Small integers widen to Int64; the others keep their width and wrap.
  ASSERT_OK_AND_ASSIGN(Series i8, list_column_sum(make_list<Int8Type>({{{100, 100, 100}}, {{}}, std::nullopt})));
  EXPECT_EQ(i8.dtype(), DataType::int64());
  EXPECT_EQ(values_of<Int64Type>(i8), (std::vector<std::optional<int64_t>>{300, 0, std::nullopt}));
  ASSERT_OK_AND_ASSIGN(Series i16, list_column_sum(make_list<Int16Type>({{{-32768, -32768}}})));
  EXPECT_EQ(values_of<Int64Type>(i16), (std::vector<std::optional<int64_t>>{-65536}));
  // One past the largest Int32 wraps to the smallest. That value is written as -2147483647 - 1
  // because the literal 2147483648 does not fit an int.
  ASSERT_OK_AND_ASSIGN(Series i32, list_column_sum(make_list<Int32Type>({{{2147483647, 1}}})));
  EXPECT_EQ(values_of<Int32Type>(i32), (std::vector<std::optional<int32_t>>{-2147483647 - 1}));
  ASSERT_OK_AND_ASSIGN(Series u32, list_column_sum(make_list<UInt32Type>({{{4294967295u, 1}}})));
  EXPECT_EQ(values_of<UInt32Type>(u32), (std::vector<std::optional<uint32_t>>{0}));
  // The largest UInt64 plus 2 wraps to 1. The same happens one width lower above, where 4294967295
  // plus 1 gives 0.
  ASSERT_OK_AND_ASSIGN(Series u64, list_column_sum(make_list<UInt64Type>({{{18446744073709551615ull, 2}}})));
  EXPECT_EQ(values_of<UInt64Type>(u64), (std::vector<std::optional<uint64_t>>{1}));
  // An empty float list sums to -0.0; -0.0 with +0.0 to +0.0.
  ASSERT_OK_AND_ASSIGN(Series f64, list_column_sum(make_list<Float64Type>({{{}}, {{1.5, 2.5}}, {{-0.0, 0.0}}})));
  expect_same(values_of<Float64Type>(f64), std::vector<std::optional<double>>{-0.0, 4.0, 0.0});
  ASSERT_OK_AND_ASSIGN(Series f32, list_column_sum(make_list<Float32Type>({{{}}, {{-0.0f}}})));
  expect_same(values_of<Float32Type>(f32), std::vector<std::optional<float>>{-0.0f, -0.0f});
  // A null inside a list sends Int16 to the Series sum, still widened.
  ASSERT_OK_AND_ASSIGN(Series i16n, list_column_sum(make_list<Int16Type>({{{1, std::nullopt, 2}}, std::nullopt})));
  EXPECT_EQ(i16n.dtype(), DataType::int64());
  EXPECT_EQ(values_of<Int64Type>(i16n), (std::vector<std::optional<int64_t>>{3, std::nullopt}));
}

TEST(ListKernelsTest, MeanTypes) {
  // Float32 lists have Float32 means, while the Int8 lists below are read back as Float64.
  const Series f32 = list_column_mean(make_list<Float32Type>({{{1.0f, 2.0f}}, {{}}}));
  EXPECT_EQ(f32.dtype(), DataType::float32());
  EXPECT_EQ(values_of<Float32Type>(f32), (std::vector<std::optional<float>>{1.5f, std::nullopt}));
  // The total of 300 is beyond an Int8, so a mean of 100 shows that the elements are not added in
  // their own type.
  const Series i8 = list_column_mean(make_list<Int8Type>({{{100, 100, 100}}, {{}}, std::nullopt}));
  EXPECT_EQ(values_of<Float64Type>(i8), (std::vector<std::optional<double>>{100.0, std::nullopt, std::nullopt}));
  // The null is left out of the divisor as well: 3.0 / 2 is 1.5, where counting the null would
  // give 1.0. The type stays Float32 on this road too.
  const Series with_nulls = list_column_mean(make_list<Float32Type>({{{1.0f, std::nullopt, 2.0f}}, std::nullopt}));
  EXPECT_EQ(with_nulls.dtype(), DataType::float32());
  EXPECT_EQ(values_of<Float32Type>(with_nulls), (std::vector<std::optional<float>>{1.5f, std::nullopt}));
}

TEST(ListKernelsTest, MinMaxEdgeRows) {
  struct Want {
    Rows<double> rows;
    std::vector<std::optional<double>> min, max;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The first entry puts NaN before, between and after numbers: a number wins wherever it stands,
  // and NaN remains for the row that holds nothing else. The second entry keeps empty and null
  // lists apart from NaN, since both must give null.
  const std::vector<Want> table = {
      {{{{nan, 2.0, nan, 1.0}}, {{nan, nan}}, {{1.0, nan}}}, {1.0, nan, 1.0}, {2.0, nan, 1.0}},
      {{{{}}, std::nullopt}, {std::nullopt, std::nullopt}, {std::nullopt, std::nullopt}},
      // With a null inside a list the per-row road keeps the NaN rule.
      {{{{nan, std::nullopt, 3.0}}, {{std::nullopt}}}, {3.0, std::nullopt}, {3.0, std::nullopt}},
  };
  for (size_t i = 0; i < table.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_OK_AND_ASSIGN(Series lo, list_column_min(make_list<Float64Type>(table[i].rows)));
    // The expected values include NaN, which `==` on the vectors would report as unequal to
    // itself.
    expect_same(values_of<Float64Type>(lo), table[i].min);
    ASSERT_OK_AND_ASSIGN(Series hi, list_column_max(make_list<Float64Type>(table[i].rows)));
    expect_same(values_of<Float64Type>(hi), table[i].max);
  }
  // Int8 without inner nulls keeps its type; String goes through the Series min.
  ASSERT_OK_AND_ASSIGN(Series i8, list_column_max(make_list<Int8Type>({{{-128, 127, 0}}, {{}}})));
  EXPECT_EQ(values_of<Int8Type>(i8), (std::vector<std::optional<int8_t>>{127, std::nullopt}));
  // Read as signed, 4294967295 would be -1 and win the minimum, so the answer 3 shows that the
  // comparison is unsigned.
  ASSERT_OK_AND_ASSIGN(Series u32, list_column_min(make_list<UInt32Type>({{{4294967295u, 3}}})));
  EXPECT_EQ(values_of<UInt32Type>(u32), (std::vector<std::optional<uint32_t>>{3}));
  ASSERT_OK_AND_ASSIGN(Series str, list_column_min(make_list<StringType>({{{"b", "a"}}, std::nullopt, {{}}})));
  EXPECT_EQ(str.dtype(), DataType::string());
  EXPECT_EQ(values_of<StringType>(str), (std::vector<std::optional<std::string_view>>{"a", std::nullopt, std::nullopt}));
  // Rows of UInt8 have no Series form: with an inner null the per-row road refuses them.
  const ListColumn u8 = make_list<UInt8Type>({{{1, std::nullopt}}});
  EXPECT_ENGINE_ERROR(InvalidOperation, "not implemented for dtype", list_column_min(u8));
  EXPECT_ENGINE_ERROR(InvalidOperation, "not implemented for dtype", list_column_sum(u8));
  // A column without rows must still give a Series of the inner type, even though there is no row
  // to take the type from.
  ASSERT_OK_AND_ASSIGN(Series empty, list_column_min(make_list<StringType>({{{"a"}}}).slice(0, 0)));
  EXPECT_EQ(empty.len(), 0u);
  EXPECT_EQ(empty.dtype(), DataType::string());
}

TEST(ListKernelsTest, BooleanLists) {
  // The cut after the third row puts the null list and the lists with inner nulls into the second
  // chunk, while the first has neither.
  const ListColumn c = make_list<BooleanType>(
      {{{true, true}}, {{true, false}}, {{}}, std::nullopt, {{std::nullopt, std::nullopt}}, {{true, std::nullopt}},
       {{false, std::nullopt}}},
      {3});
  using B = std::vector<std::optional<bool>>;
  const auto n = std::nullopt;
  // Min is the logical AND of the values present and max the OR, so {true, null} gives true for
  // both. A row without values gives null, not the true or false that an empty AND or OR would
  // have.
  EXPECT_EQ(list_boolean_min(c).to_options(), (B{true, false, n, n, n, true, false}));
  EXPECT_EQ(list_boolean_max(c).to_options(), (B{true, true, n, n, n, true, false}));
  EXPECT_EQ(list_boolean_min(c).n_chunks(), 1u);
  ASSERT_OK_AND_ASSIGN(Series max, list_column_max(c));
  EXPECT_EQ(max.dtype(), DataType::boolean());

  // Sums count the true values: from the bits without inner nulls, per row with them.
  using U = std::vector<std::optional<uint32_t>>;
  const ListColumn plain = make_list<BooleanType>({{{true, false, true}}, {{}}, std::nullopt, {{false}}}, {2});
  ASSERT_OK_AND_ASSIGN(Series counts, list_column_sum(plain));
  EXPECT_EQ(counts.dtype(), DataType::uint32());
  // Without inner nulls the counts keep the two chunks of the input; the boolean min of `c` above
  // comes back as one.
  EXPECT_EQ(counts.n_chunks(), 2u);
  EXPECT_EQ(values_of<UInt32Type>(counts), (U{2, 0, n, 0}));
  ASSERT_OK_AND_ASSIGN(Series with_nulls, list_column_sum(c));
  // A list of nulls counts 0 true values, although its min and max are null. Null comes out for
  // the null list alone.
  EXPECT_EQ(values_of<UInt32Type>(with_nulls), (U{2, 1, 0, n, 0, 1, 0}));
}

TEST(ListKernelsTest, BooleanReductionsMatchPerRowModel) {
  // About one value in three is true, which lets short rows be all false, mixed or, now and then,
  // all true.
  for (auto& [c, rows] : random_cases<BooleanType>(51, [rng = std::mt19937(4)]() mutable { return rng() % 3 == 0; })) {
    SCOPED_TRACE(c.inner_nulls ? "inner nulls" : "no inner nulls");
    std::vector<std::optional<bool>> all, any;
    std::vector<std::optional<uint32_t>> trues;
    for (const auto& r : rows) {
      if (!r) {
        all.emplace_back();
        any.emplace_back();
        trues.emplace_back();
        continue;
      }
      const std::vector<bool> v = present(*r);
      trues.emplace_back(static_cast<uint32_t>(std::count(v.begin(), v.end(), true)));
      // std::all_of is true and std::any_of false on an empty range, whereas the kernels give null
      // there, so rows without values are handled first.
      if (v.empty()) {
        all.emplace_back();
        any.emplace_back();
      } else {
        all.emplace_back(std::all_of(v.begin(), v.end(), [](bool b) { return b; }));
        any.emplace_back(std::any_of(v.begin(), v.end(), [](bool b) { return b; }));
      }
    }
    EXPECT_EQ(list_boolean_min(c.column).to_options(), all);
    EXPECT_EQ(list_boolean_max(c.column).to_options(), any);
    ASSERT_OK_AND_ASSIGN(Series sum, list_column_sum(c.column));
    EXPECT_EQ(values_of<UInt32Type>(sum), trues);
  }
}

TEST(ListKernelsTest, TrueCountsReadTheRightBits) {
  // All set, none set and mixed bitmaps, over a child that starts past bit 0.
  const std::vector<int64_t> offsets = {0, 3, 3, 5};
  for (const std::vector<bool>& bits : std::vector<std::vector<bool>>{
           {true, true, true, true, true, true}, {false, false, false, false, false, false},
           {false, true, false, true, true, false}}) {
    std::vector<std::optional<bool>> opt(bits.begin(), bits.end());
    // The slice makes the bitmap start one bit into its buffer, so a count that ignored the start
    // would read shifted bits. `values` refers into `col`, which has to stay alive until the
    // comparison.
    const BooleanColumn col = BooleanColumn::from_options("", opt).slice(1, 5);
    const arrow::Bitmap& values = col.chunk(0).values();
    std::vector<uint32_t> want;
    for (size_t i = 0; i + 1 < offsets.size(); ++i) {
      uint32_t n = 0;
      // The added 1 makes up for the slice. The mixed bits become true, false, true, true, false
      // after it, so the counts are 2, 0 and 1.
      for (int64_t j = offsets[i]; j < offsets[i + 1]; ++j) n += bits[size_t(j) + 1];
      want.push_back(n);
    }
    EXPECT_EQ(count_set_bits_by_offsets(values, offsets), want);
  }
}

TEST(ListKernelsTest, ColumnMinMaxFoldChunks) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Builds a column with one chunk per inner vector. There must be at least one, because the first
  // is used as the column that the rest are appended to.
  const auto chunked = [](std::vector<std::vector<std::optional<double>>> chunks) {
    Float64Column out = Float64Column::from_options("", chunks[0]);
    for (size_t i = 1; i < chunks.size(); ++i) EXPECT_TRUE(out.append(Float64Column::from_options("", chunks[i])).has_value());
    return out;
  };
  struct Want {
    std::vector<std::vector<std::optional<double>>> chunks;
    std::optional<double> min, max;
  };
  // The fold over chunks follows the rule within a row: a chunk that yields NaN gives way to a
  // number from a later one, and a chunk of nulls adds nothing. With -0.0 and 0.0 in separate
  // chunks neither is less, so the earlier zero is both min and max.
  const std::vector<Want> table = {
      {{{nan, nan}, {3.0}, {1.0, nan}}, 1.0, 3.0},
      {{{nan, std::nullopt}, {nan}}, nan, nan},
      {{{-0.0}, {0.0}}, -0.0, -0.0},
      {{{0.0}, {-0.0}}, 0.0, 0.0},
      {{{std::nullopt}, {}}, std::nullopt, std::nullopt},
  };
  for (size_t i = 0; i < table.size(); ++i) {
    SCOPED_TRACE(i);
    // Appending may flag the column sorted, which answers from its ends; the fold is what is tested here.
    Float64Column c = chunked(table[i].chunks);
    c.set_sorted_flag(Sortedness::Not);
    EXPECT_TRUE(same(chunked_min(c), table[i].min));
    EXPECT_TRUE(same(chunked_max(c), table[i].max));
  }
  // The parts are {5, null}, {null}, {} and {-3}. The two in the middle have no value and must not
  // stand in for one, for example as a 0.
  Int64Column ints = Int64Column::from_options("", std::vector<std::optional<int64_t>>{5, std::nullopt});
  ASSERT_OK(ints.append(Int64Column::full_null("", 1)));
  ASSERT_OK(ints.append(Int64Column::from_options("", std::vector<std::optional<int64_t>>{})));
  ASSERT_OK(ints.append(Int64Column::from_options("", std::vector<std::optional<int64_t>>{-3})));
  EXPECT_EQ(chunked_min(ints), -3);
  EXPECT_EQ(chunked_max(ints), 5);
  // As in the rows, a signed comparison would swap the two answers, since 4294967295 would read as
  // -1.
  UInt32Column u = UInt32Column::from_options("", std::vector<std::optional<uint32_t>>{4294967295u});
  ASSERT_OK(u.append(UInt32Column::from_options("", std::vector<std::optional<uint32_t>>{1})));
  EXPECT_EQ(chunked_min(u), 1u);
  EXPECT_EQ(chunked_max(u), 4294967295u);
}

TEST(ListKernelsTest, DispersionTypes) {
  const ListColumn ints = make_list<Int64Type>({{{1, 2, 3, 4}}, {{7}}, {{}}, std::nullopt});
  const auto var1 = values_of<Float64Type>(list_column_var(ints, 1));
  ASSERT_EQ(var1.size(), 4u);
  // The mean is 2.5 and the squares add up to 5, so dividing by 3 gives 1.667 here and dividing by
  // 4 gives the 1.25 below.
  EXPECT_DOUBLE_EQ(*var1[0], 1.6666666666666667);
  EXPECT_FALSE(var1[1] || var1[2] || var1[3]);
  // With nothing taken off the divisor, the single 7 has variance 0 rather than null.
  EXPECT_EQ(values_of<Float64Type>(list_column_var(ints, 0))[1], 0.0);
  EXPECT_EQ(values_of<Float64Type>(list_column_var(ints, 0))[0], 1.25);

  const DataType ms = DataType::duration(TimeUnit::Milliseconds);
  // Builds a column of one list on Int64 values and then relabels it as a list of Duration, so the
  // numbers are counts of `unit`.
  const auto duration_list = [](std::vector<int64_t> v, TimeUnit unit) {
    ListColumn c = make_list<Int64Type>({Row<int64_t>(std::vector<std::optional<int64_t>>(v.begin(), v.end()))});
    c.set_dtype(DataType::list(DataType::duration(unit)));
    return c;
  };
  // Each entry is 1 ms and 3 ms written in a different unit. The deviations are -1 and 1 ms, so
  // the variance is 2 / 1 = 2, and the result is a Millisecond Duration whatever the input unit
  // was.
  for (const auto& [values, unit] : std::vector<std::pair<std::vector<int64_t>, TimeUnit>>{
           {{1000000, 3000000}, TimeUnit::Nanoseconds},
           {{1000, 3000}, TimeUnit::Microseconds},
           {{1, 3}, TimeUnit::Milliseconds}}) {
    const Series var = list_column_var(duration_list(values, unit), 1);
    EXPECT_EQ(var.dtype(), ms);
    EXPECT_EQ(values_of<Int64Type>(series_to_physical(var)), (std::vector<std::optional<int64_t>>{2}));
  }
  // 0.707 truncated toward zero.
  const Series sd = list_column_std(duration_list({1, 2}, TimeUnit::Milliseconds), 1);
  EXPECT_EQ(sd.dtype(), ms);
  EXPECT_EQ(values_of<Int64Type>(series_to_physical(sd)), (std::vector<std::optional<int64_t>>{0}));
  const Series f32 = list_column_std(make_list<Float32Type>({{{1.0f, 2.0f}}}), 1);
  EXPECT_EQ(f32.dtype(), DataType::float32());
  EXPECT_EQ(values_of<Float32Type>(f32)[0], static_cast<float>(std::sqrt(0.5)));
  // Strings have no deviation, so every row is null in a Float64 Series. Taking nothing off the
  // divisor rules out the list of one string being null merely for its length.
  const Series strings = list_column_std(make_list<StringType>({{{"a"}}, {{"b", "c"}}}), 0);
  EXPECT_EQ(strings.dtype(), DataType::float64());
  EXPECT_EQ(strings.null_count(), 2u);
  // Medians per row: Float32 stays Float32, a Duration median truncates in its unit.
  ASSERT_OK_AND_ASSIGN(Series med, list_column_median(make_list<Int32Type>(Rows<int32_t>{std::vector<std::optional<int32_t>>{1, 2, 3, 4}, std::nullopt, std::vector<std::optional<int32_t>>{}})));
  EXPECT_EQ(med.dtype(), DataType::float64());
  EXPECT_EQ(values_of<Float64Type>(med), (std::vector<std::optional<double>>{2.5, std::nullopt, std::nullopt}));
  ASSERT_OK_AND_ASSIGN(Series fmed, list_column_median(make_list<Float32Type>(Rows<float>{std::vector<std::optional<float>>{1.0f, 2.0f}, std::vector<std::optional<float>>{std::nullopt}})));
  EXPECT_EQ(fmed.dtype(), DataType::float32());
  EXPECT_EQ(values_of<Float32Type>(fmed), (std::vector<std::optional<float>>{1.5f, std::nullopt}));
  // The median of 1 and 2 is 1.5 and is cut to 1. It stays in Microseconds, unlike the variance
  // and standard deviation, which come out in Milliseconds.
  ASSERT_OK_AND_ASSIGN(Series dmed, list_column_median(duration_list({1, 2}, TimeUnit::Microseconds)));
  EXPECT_EQ(dmed.dtype(), DataType::duration(TimeUnit::Microseconds));
  EXPECT_EQ(values_of<Int64Type>(series_to_physical(dmed)), (std::vector<std::optional<int64_t>>{1}));
  ASSERT_OK_AND_ASSIGN(Series smed, list_column_median(make_list<StringType>({{{"a"}}})));
  EXPECT_EQ(smed.null_count(), 1u);
}

// ---- Row operations -------------------------------------------------------------------------------

using IRows = Rows<int64_t>;

// Wraps plain values as a Series for the kernels that take their argument as a Column, where one
// value serves every row and several pair with the rows.
Series test_series_of_i64(std::vector<std::optional<int64_t>> v) {
  return wrap_column_as_series(Int64Column::from_options("p", v));
}

// Reads a List column back into the model form. It serves lists of Int64 alone, because the cast
// of the child array is not checked.
IRows rows_of(const ListColumn& c) {
  IRows out;
  for (const auto& row : c.to_options()) {
    if (!row) {
      out.emplace_back(std::nullopt);
      continue;
    }
    const auto& child = static_cast<const arrow::PrimitiveArray<int64_t>&>(**row);
    std::vector<std::optional<int64_t>> v;
    // The child's own nulls come back as empty optionals, so a null element is kept apart from a
    // null list.
    for (size_t i = 0; i < child.len(); ++i) v.push_back(child.get(i));
    out.emplace_back(std::move(v));
  }
  return out;
}

// Applies `f` to the lists that are not null and passes null lists through, as the row kernels do.
// A row that `f` empties becomes an empty list, not a null one.
template <class F>
IRows map_rows(const IRows& rows, F f) {
  IRows out;
  for (const auto& r : rows) out.push_back(r ? Row<int64_t>(f(*r)) : std::nullopt);
  return out;
}

std::vector<std::optional<int64_t>> ref_slice(const std::vector<std::optional<int64_t>>& r, int64_t offset,
                                              uint64_t length) {
  // A negative offset counts from the end and stops at the first element; the length is cut at the end.
  const int64_t n = int64_t(r.size());
  // For three elements, offset -2 starts at 1, offset -5 gives -2 and is clamped to 0, and offset
  // 4 is clamped to 3 and yields an empty row.
  const int64_t start = std::clamp<int64_t>(offset < 0 ? offset + n : offset, 0, n);
  // The length is compared with what remains instead of being added to the start, because the
  // largest uint64_t would overflow that sum.
  const int64_t stop = length >= uint64_t(n - start) ? n : start + int64_t(length);
  return {r.begin() + start, r.begin() + stop};
}

// A positive period moves elements towards the end and a negative one towards the front; the row
// keeps its length and the freed places are null. {1, 2, 3} becomes {null, 1, 2} for 1 and {2, 3,
// null} for -1.
std::vector<std::optional<int64_t>> ref_shift(const std::vector<std::optional<int64_t>>& r, int64_t p) {
  const int64_t n = int64_t(r.size());
  std::vector<std::optional<int64_t>> out(r.size());
  for (int64_t i = 0; i < n; ++i) {
    if (i - p >= 0 && i - p < n) out[size_t(i)] = r[size_t(i - p)];
  }
  return out;
}

TEST(ListKernelsTest, RowOperationsMatchPerRowModel) {
  for (auto& [c, rows] : random_cases<Int64Type>(41, [rng = std::mt19937(1)]() mutable { return int64_t(rng() % 9); })) {
    SCOPED_TRACE(c.inner_nulls ? "inner nulls" : "no inner nulls");
    // The column is read back unchanged first, so that a fault in building or slicing it shows
    // here and not as a failure of a kernel.
    EXPECT_EQ(rows_of(c.column), rows);
    EXPECT_EQ(rows_of(list_reverse(c.column)), map_rows(rows, [](auto r) {
                std::reverse(r.begin(), r.end());
                return r;
              }));
    ASSERT_OK_AND_ASSIGN(ListColumn sorted, list_sort(c.column, SingleSortOptions{}));
    EXPECT_EQ(sorted.dtype(), c.column.dtype());
    // The comparator answers false for two nulls, as a strict weak ordering requires;
    // std::stable_sort would otherwise have undefined behaviour.
    EXPECT_EQ(rows_of(sorted), map_rows(rows, [](auto r) {
                // Nulls first, then ascending.
                std::stable_sort(r.begin(), r.end(), [](auto& a, auto& b) { return !a && b ? true : a && b && *a < *b; });
                return r;
              }));
    for (int64_t offset : {-2, -1, 0, 1, 3}) {
      // The last length is the largest uint64_t, which stands for everything up to the end of the
      // row.
      for (uint64_t length : {uint64_t{0}, uint64_t{1}, uint64_t{2}, ~uint64_t{0}}) {
        SCOPED_TRACE(testing::Message() << "slice " << offset << ", " << length);
        EXPECT_EQ(rows_of(list_slice(c.column, offset, length)),
                  map_rows(rows, [&](const auto& r) { return ref_slice(r, offset, length); }));
      }
    }
    // Rows have at most five elements, so a period of -7 pushes every element out and leaves
    // nulls, while 0 must leave the rows as they are.
    for (int64_t p : {-7, -1, 0, 2}) {
      SCOPED_TRACE(testing::Message() << "shift " << p);
      ASSERT_OK_AND_ASSIGN(ListColumn shifted,
                           list_shift(c.column, Column(test_series_of_i64({p}))));
      EXPECT_EQ(rows_of(shifted), map_rows(rows, [&](const auto& r) { return ref_shift(r, p); }));
    }
    // Index -6 lies outside every row, and 4 exists just in rows of five. The values between them
    // mix hits and misses.
    for (int64_t k : {-6, -2, -1, 0, 1, 4}) {
      SCOPED_TRACE(testing::Message() << "get " << k);
      std::vector<std::optional<int64_t>> want;
      bool oob = false;
      for (const auto& r : rows) {
        const int64_t n = r ? int64_t(r->size()) : 0;
        const int64_t at = k < 0 ? n + k : k;
        // A null list gives null without counting as out of bounds, so it must not make the strict
        // call below fail.
        if (!r) {
          want.emplace_back();
        } else if (at < 0 || at >= n) {
          oob = true;
          want.emplace_back();
        } else {
          want.push_back((*r)[size_t(at)]);
        }
      }
      ASSERT_OK_AND_ASSIGN(Series got, list_get_at(c.column, k, true));
      EXPECT_EQ(values_of<Int64Type>(got), want);
      // With the last argument false, a single index out of bounds fails the whole call. This is
      // checked when the model met such a row.
      if (oob) {
        EXPECT_ENGINE_ERROR(ComputeError, "get index is out of bounds", list_get_at(c.column, k, false));
      }
    }
  }
}

// Distinct values of a row in order of first occurrence, one null among them when the row has
// nulls.
std::vector<std::optional<int64_t>> ref_unique_stable(
    const std::vector<std::optional<int64_t>>& r) {
  std::vector<std::optional<int64_t>> out;
  for (const auto& v : r) {
    // Two empty optionals compare equal, so repeated nulls collapse into one just as values do:
    // {3, null, 3, null} becomes {3, null}.
    if (std::find(out.begin(), out.end(), v) == out.end()) out.push_back(v);
  }
  return out;
}

TEST(ListKernelsTest, DistinctValuesMatchPerRowModel) {
  for (auto& [c, rows] : random_cases<Int64Type>(
           43, [rng = std::mt19937(2)]() mutable { return int64_t(rng() % 4); })) {
    SCOPED_TRACE(c.inner_nulls ? "inner nulls" : "no inner nulls");
    ASSERT_OK_AND_ASSIGN(ListColumn stable, list_unique_stable(c.column));
    EXPECT_EQ(stable.dtype(), c.column.dtype());
    EXPECT_EQ(rows_of(stable), map_rows(rows, ref_unique_stable));
    // unique promises no order: compare each row as a sorted set.
    ASSERT_OK_AND_ASSIGN(ListColumn distinct, list_unique(c.column));
    EXPECT_EQ(distinct.dtype(), c.column.dtype());
    // An empty optional orders before any value, so rows that contain a null can be sorted for the
    // comparison as well.
    const auto sorted = [](auto r) {
      std::sort(r.begin(), r.end());
      return r;
    };
    EXPECT_EQ(map_rows(rows_of(distinct), sorted),
              map_rows(rows, [&](const auto& r) { return sorted(ref_unique_stable(r)); }));
    ASSERT_OK_AND_ASSIGN(IdxColumn counts, list_n_unique(c.column));
    EXPECT_EQ(counts.name(), c.column.name());
    // The counts come back as one chunk, although the input column was built from several.
    EXPECT_EQ(counts.n_chunks(), 1u);
    std::vector<std::optional<uint32_t>> want;
    for (const auto& r : rows)
      want.push_back(r ? std::optional(uint32_t(ref_unique_stable(*r).size())) : std::nullopt);
    EXPECT_EQ(counts.to_options(), want);
  }
}

TEST(ListKernelsTest, ArgMinAndArgMaxPerRow) {
  const auto n = std::nullopt;
  const double nan = std::nan("");
  // The positions count nulls: in {null, 4, null, 9} the minimum is at 1 and the maximum at 3. Of
  // the two 7s in the first row the earlier one, at 1, is reported.
  const ListColumn ints = make_list<Int64Type>({{{3, 7, 7, 1}}, n, {{}}, {{n, n}}, {{n, 4, n, 9}}});
  ASSERT_OK_AND_ASSIGN(IdxColumn mins, list_arg_min(ints));
  ASSERT_OK_AND_ASSIGN(IdxColumn maxs, list_arg_max(ints));
  EXPECT_EQ(mins.name(), ints.name());
  EXPECT_EQ(mins.to_options(), (std::vector<std::optional<uint32_t>>{3, n, n, n, 1}));
  EXPECT_EQ(maxs.to_options(), (std::vector<std::optional<uint32_t>>{1, n, n, n, 3}));
  // NaN is passed over while a number is present, giving positions 2 and 1 for max and min. A row
  // of NaN alone still has an answer, its first position.
  const ListColumn floats = make_list<Float64Type>({{{nan, 2.0, 5.0}}, {{nan, nan}}});
  ASSERT_OK_AND_ASSIGN(IdxColumn fmax, list_arg_max(floats));
  ASSERT_OK_AND_ASSIGN(IdxColumn fmin, list_arg_min(floats));
  EXPECT_EQ(fmax.to_options(), (std::vector<std::optional<uint32_t>>{2, 0}));
  EXPECT_EQ(fmin.to_options(), (std::vector<std::optional<uint32_t>>{1, 0}));
}

TEST(ListKernelsTest, DistinctValuesEdgeRows) {
  const auto n = std::nullopt;
  // Boolean and nested inner types go through their own distinct values.
  const ListColumn bools = make_list<BooleanType>({{{true, false, true, n, n}}, {{}}, n});
  ASSERT_OK_AND_ASSIGN(ListColumn stable, list_unique_stable(bools));
  EXPECT_EQ(stable.dtype(), bools.dtype());
  ASSERT_OK_AND_ASSIGN(IdxColumn counts, list_n_unique(bools));
  // True, false and null are three distinct values, so a null counts once. The empty list counts 0
  // and the null list stays null.
  EXPECT_EQ(counts.to_options(), (std::vector<std::optional<uint32_t>>{3, 0, n}));
  // The arrays are held in a named vector because `row0` refers into one of them and would dangle
  // if the result of `to_options` were a temporary.
  const std::vector<std::optional<arrow::ArrayRef>> first = stable.to_options();
  const auto& row0 = static_cast<const arrow::BooleanArray&>(**first[0]);
  ASSERT_EQ(row0.len(), 3u);
  EXPECT_EQ(row0.get(0), std::optional(true));
  EXPECT_EQ(row0.get(1), std::optional(false));
  EXPECT_EQ(row0.get(2), std::nullopt);

  // The fast-explode flag: no null row and no empty result.
  const ListColumn full = make_list<Int64Type>({{{3, 1, 3}}, {{2}}});
  ASSERT_OK_AND_ASSIGN(ListColumn a, list_unique_stable(full));
  EXPECT_TRUE(a.can_fast_explode());
  EXPECT_EQ(rows_of(a), (IRows{{{3, 1}}, {{2}}}));
  ASSERT_OK_AND_ASSIGN(ListColumn b, list_unique(make_list<Int64Type>({{{3}}, {{}}})));
  EXPECT_FALSE(b.can_fast_explode());
  ASSERT_OK_AND_ASSIGN(ListColumn d, list_unique(make_list<Int64Type>({{{3}}, n})));
  EXPECT_FALSE(d.can_fast_explode());

  // An empty column stays itself; counts of no rows are an empty column.
  const ListColumn none = full.slice(0, 0);
  ASSERT_OK_AND_ASSIGN(ListColumn e, list_unique(none));
  EXPECT_EQ(e.len(), 0u);
  EXPECT_EQ(e.dtype(), none.dtype());
  ASSERT_OK_AND_ASSIGN(IdxColumn zero, list_n_unique(none));
  EXPECT_EQ(zero.len(), 0u);

  // One row's error is the call's error, and the rows after it are not visited.
  size_t visited = 0;
  const ListColumn three = make_list<Int64Type>({{{1}}, {{2, 2}}, {{3}}});
  EXPECT_ENGINE_ERROR(
      ComputeError, "row two",
      list_try_row_positions(three, [&](const Series& row) -> Result<std::optional<uint32_t>> {
        ++visited;
        if (row.len() == 2) return EngineError::compute("row two");
        return std::optional(uint32_t(row.len()));
      }));
  // The second of three rows fails, so a count of 2 shows that the third was not reached.
  EXPECT_EQ(visited, 2u);
}

TEST(ListKernelsTest, PerRowArguments) {
  const auto n = std::nullopt;
  const ListColumn c = make_list<Int64Type>({{{1, 2, 3}}, {{}}, {{7}}, std::nullopt}, {2});
  // The rows cover the cases in turn: -1 picks the last element 3, a null index gives null, 5 is
  // past the end of {7}, and the last index meets a null list.
  const Int64Column idx = Int64Column::from_options("i", std::vector<std::optional<int64_t>>{-1, n, 5, 0});
  ASSERT_OK_AND_ASSIGN(Series got, list_get_each(c, idx, true));
  EXPECT_EQ(values_of<Int64Type>(got), (std::vector<std::optional<int64_t>>{3, n, n, n}));
  // The 5 against {7} is what fails here; the null index and the null list are not errors.
  EXPECT_ENGINE_ERROR(ComputeError, "get index is out of bounds", list_get_each(c, idx, false));
  // The smallest index is out of bounds, not an overflow.
  const Int64Column low = Int64Column::from_options("i", std::vector<std::optional<int64_t>>{
      std::numeric_limits<int64_t>::min(), n, n, n});
  ASSERT_OK_AND_ASSIGN(Series none, list_get_each(c, low, true));
  EXPECT_EQ(none.null_count(), 4u);

  const Int64Column offsets = Int64Column::from_options("o", std::vector<std::optional<int64_t>>{1, 0, n, 0});
  const Int64Column lengths = Int64Column::from_options("n", std::vector<std::optional<int64_t>>{-1, 1, 1, 1});
  // Offset and length can each be a constant or a column. A length of -1 takes the rest of the
  // row, so {1, 2, 3} from 1 gives {2, 3}, and the null offset in the third row turns that list
  // into null.
  EXPECT_EQ(rows_of(list_slice_each(c, std::nullopt, &offsets, std::nullopt, &lengths)),
            (IRows{{{2, 3}}, {{}}, n, n}));
  // The constant offset -2 reaches before the start of {7}. It stops at the first element without
  // shortening the length, so the 7 is still returned.
  EXPECT_EQ(rows_of(list_slice_each(c, -2, nullptr, std::nullopt, &lengths)), (IRows{{{2, 3}}, {{}}, {{7}}, n}));

  // Periods pair with the rows; a null period gives a null list; one null period nulls every list.
  ASSERT_OK_AND_ASSIGN(ListColumn shifted, list_shift(c, Column(test_series_of_i64({1, 1, n, 0}))));
  EXPECT_EQ(rows_of(shifted), (IRows{{{n, 1, 2}}, {{}}, n, n}));
  // A single null is spread over every row like any other single period, and the result still
  // keeps the List type of the input.
  ASSERT_OK_AND_ASSIGN(ListColumn all_null, list_shift(c, Column(test_series_of_i64({n}))));
  EXPECT_EQ(all_null.null_count(), 4u);
  EXPECT_EQ(all_null.dtype(), c.dtype());
}

TEST(ListKernelsTest, FastExplodeFlagOfRowResults) {
  const ListColumn full = make_list<Int64Type>({{{3, 1}}, {{2}}});
  // The flag says that no list is null or empty, and reversing changes neither, so it can be kept.
  // The checks below lose it through one emptied and one null list.
  EXPECT_TRUE(list_reverse(full).can_fast_explode());
  EXPECT_FALSE(list_slice(full, 1, 5).can_fast_explode());  // the second list becomes empty
  EXPECT_FALSE(list_reverse(make_list<Int64Type>({{{3, 1}}, std::nullopt})).can_fast_explode());
}

TEST(ListKernelsTest, JoinStringLists) {
  const auto n = std::nullopt;
  using S = std::vector<std::optional<std::string_view>>;
  const ListColumn c = make_list<StringType>({{{"a", "b", "c"}}, {{"a", n, "c"}}, {{}}, n}, {1});
  const StringColumn dash = StringColumn::from_options("s", S{"-"});
  // With the last argument false a null element makes the whole result null; with true, as below,
  // it is skipped together with its separator, giving "a-c". An empty list joins to an empty
  // string in both, not to null.
  ASSERT_OK_AND_ASSIGN(StringColumn strict, list_join(c, dash, false));
  EXPECT_EQ(strict.to_options(), (S{"a-b-c", n, "", n}));
  ASSERT_OK_AND_ASSIGN(StringColumn skipping, list_join(c, dash, true));
  EXPECT_EQ(skipping.to_options(), (S{"a-b-c", "a-c", "", n}));
  ASSERT_OK_AND_ASSIGN(StringColumn per_row, list_join(c, StringColumn::from_options("s", S{"", "+", n}), true));
  EXPECT_EQ(per_row.to_options(), (S{"abc", "a+c", n}));
  // One null separator applies to every row and nulls them all, even though nulls inside the lists
  // are being skipped.
  ASSERT_OK_AND_ASSIGN(StringColumn null_sep, list_join(c, StringColumn::from_options("s", S{n}), true));
  EXPECT_EQ(null_sep.null_count(), 4u);
  EXPECT_ENGINE_ERROR(InvalidOperation, "`lst.join` operation not supported for dtype `i64` (expected: String)",
                      list_join(make_list<Int64Type>({{{1}}}), dash, false));
}

TEST(ListKernelsTest, LogicalAndNestedInnerTypes) {
  const auto n = std::nullopt;
  // Dates stay dates through element access and the per-row minimum.
  ListColumn dates = make_list<Int32Type>({{{3, 1}}, n, {{}}});
  dates.set_dtype(DataType::list(DataType::date()));
  // The index -1 takes the last element, 1, of {3, 1}. The empty list has no last element and
  // gives null because misses are allowed by the final argument.
  ASSERT_OK_AND_ASSIGN(Series last, list_get_at(dates, -1, true));
  EXPECT_EQ(last.dtype(), DataType::date());
  EXPECT_EQ(values_of<Int32Type>(series_to_physical(last)), (std::vector<std::optional<int32_t>>{1, n, n}));
  ASSERT_OK_AND_ASSIGN(Series earliest, list_column_min(dates));
  EXPECT_EQ(earliest.dtype(), DataType::date());
  EXPECT_EQ(values_of<Int32Type>(series_to_physical(earliest)), (std::vector<std::optional<int32_t>>{1, n, n}));
  ListColumn durations = make_list<Int64Type>({{{1, 2}}, {{}}, n});
  durations.set_dtype(DataType::list(DataType::duration(TimeUnit::Microseconds)));
  // The sum of durations keeps its unit, and an empty list sums to a duration of 0 while the null
  // list stays null.
  ASSERT_OK_AND_ASSIGN(Series total, list_column_sum(durations));
  EXPECT_EQ(total.dtype(), DataType::duration(TimeUnit::Microseconds));
  EXPECT_EQ(values_of<Int64Type>(series_to_physical(total)), (std::vector<std::optional<int64_t>>{3, 0, n}));
  ASSERT_OK_AND_ASSIGN(ListColumn sorted, list_sort(dates, SingleSortOptions{}));
  EXPECT_EQ(sorted.dtype(), dates.dtype());

  // Lists of lists: rows are List Series.
  const ListColumn inner = make_list<Int64Type>({{{1}}, {{2, 3}}, n});
  std::vector<std::optional<arrow::ArrayRef>> outer_rows;
  // The first outer row holds all three inner lists, {1}, {2, 3} and null; the second row is null
  // and the third holds {2, 3} alone.
  outer_rows.emplace_back(inner.chunk(0).boxed_clone());
  outer_rows.emplace_back(std::nullopt);
  // The sliced column is rechunked before its chunk is taken, so the outer row gets just the one
  // list of the slice.
  outer_rows.emplace_back(inner.slice(1, 1).rechunk().chunk(0).boxed_clone());
  const ListColumn nested = ListColumn::from_options("l", outer_rows);
  ASSERT_EQ(nested.dtype(), DataType::list(DataType::list(DataType::int64())));
  ASSERT_OK_AND_ASSIGN(Series firsts, list_get_at(nested, 0, true));
  EXPECT_EQ(firsts.dtype(), DataType::list(DataType::int64()));
  EXPECT_EQ(rows_of(*series_as_list(firsts).value()), (IRows{{{1}}, n, {{2, 3}}}));
  // Reversing turns the order of the inner lists and leaves their contents alone. The null list
  // that stood last in the first row is now its first element.
  const ListColumn reversed = list_reverse(nested);
  ASSERT_OK_AND_ASSIGN(Series reversed_firsts, list_get_at(reversed, 0, true));
  EXPECT_EQ(rows_of(*series_as_list(reversed_firsts).value()), (IRows{n, n, {{2, 3}}}));
  // A null inner list counts as an element, so the first row has length 3.
  EXPECT_EQ(list_length(nested).to_options(), (std::vector<std::optional<uint32_t>>{3, n, 1}));
}

TEST(ListKernelsTest, LengthsFollowTheListValidity) {
  const auto n = std::nullopt;
  EXPECT_EQ(list_length(make_list<Int64Type>({{{1, 2}}, n, {{}}}, {1})).to_options(),
            (std::vector<std::optional<uint32_t>>{2, n, 0}));
  // Null lists still take up rows: the lengths are as many as the lists, with every one of them
  // null.
  const IdxColumn nulls = list_length(make_list<Int64Type>({n, n}));
  EXPECT_EQ(nulls.null_count(), 2u);
  EXPECT_EQ(nulls.len(), 2u);
}

}  // namespace
}  // namespace vexil::ops
