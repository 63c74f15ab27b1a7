/*
 * Compares arg_max and arg_min with a slow scan that picks the first best value, first on random
 * columns and then on small fixed ones. Each random trial keeps its values in a plain vector,
 * builds a Series from them and expects the same position from both sides. In the numeric trials
 * the values may be sorted before the build and the Series flagged as sorted afterwards, so the
 * vector and the flag must agree. The expected position counts null rows and runs across chunks,
 * and it is empty when a column has no non-null value.
 */
#include "vexil-core/series/ops/arg_min_max.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "vexil-core/tests/categorical/categorical_test_util.h"
#include "vexil-core/tests/series_test_util.h"
#include "vexil-testing/testing.h"

namespace vexil {
namespace {

using test::make_series;
using Vals = std::vector<std::optional<double>>;
using Pos = std::optional<uint64_t>;

// A Series of `dtype` over `values`, in chunks of `chunk` rows (0: one chunk).
Series numeric_series(const Vals& values, const DataType& dtype, size_t chunk) {
  Series s = make_series<Float64Type>("x", values);
  auto phys = series_cast(s, physical_dtype(dtype), CastMode::NonStrict);
  EXPECT_TRUE(phys.has_value());
  s = *phys;
  // With 7 values and a chunk of 3, the slices start at 0, 3 and 6 and hold 3, 3 and 1 rows; the
  // min below keeps the last one inside the column.
  if (chunk > 0 && values.size() > chunk) {
    Series out = s.slice(0, chunk);
    for (size_t at = chunk; at < values.size(); at += chunk) {
      EXPECT_OK(out.extend(s.slice(int64_t(at), std::min(chunk, values.size() - at))));
    }
    s = out;
  }
  auto logical = series_from_physical(s, dtype);
  EXPECT_TRUE(logical.has_value());
  return *logical;
}

// The first best non-null value; NaN only when nothing else is present.
template <class V, class Less>
Pos reference(const std::vector<std::optional<V>>& v, bool max, Less less, bool (*is_nan)(const V&)) {
  // For a maximum over {NaN, 2, null, 5, 5} best goes 0, 1, 3 and stays there, because less(5, 5)
  // is false. The strict comparison is what makes the earliest of equal values win.
  Pos best;
  for (size_t i = 0; i < v.size(); ++i) {
    if (!v[i]) continue;
    if (!best) {
      best = i;
      continue;
    }
    const V& b = *v[*best];
    const V& x = *v[i];
    // A NaN in front gives way to the first real number whatever its size, while a later NaN
    // leaves it alone, so a column of NaN keeps its first one.
    if (is_nan(b)) {
      if (!is_nan(x)) best = i;
    } else if (!is_nan(x) && (max ? less(b, x) : less(x, b))) {
      best = i;
    }
  }
  return best;
}

// std::isnan is overloaded and takes its argument by value, so this wrapper supplies the exact
// function pointer type that reference expects.
bool double_nan(const double& d) { return std::isnan(d); }
template <class V>
bool never_nan(const V&) { return false; }

TEST(ArgMinMaxModel, NumericAndTemporalTypesWithFlagsChunksAndNulls) {
  const std::vector<DataType> types = {DataType::int8(),    DataType::int16(),   DataType::int32(),
                                       DataType::int64(),   DataType::uint32(),  DataType::uint64(),
                                       DataType::float32(), DataType::float64(), DataType::date(),
                                       DataType::datetime(TimeUnit::Microseconds), DataType::duration(TimeUnit::Milliseconds),
                                       DataType::time()};
  // The fixed seed repeats the same data on each run, so the trial number in a failure trace is
  // enough to find the case again.
  std::mt19937_64 rng(56120);
  for (int trial = 0; trial < 1200; ++trial) {
    // 1200 trials over 12 types give each type 100 trials.
    const DataType& dtype = types[trial % types.size()];
    const bool is_float = dtype.is_float();
    // Unsigned types and Time draw from 0 to 59, the others from -30 to 29.
    const bool is_unsigned = dtype.is_unsigned_integer() || dtype.is(DTag::Time);
    const size_t n = rng() % 30;
    const int null_rate = int(rng() % 4);
    Vals v;
    for (size_t i = 0; i < n; ++i) {
      const unsigned r = rng() % 10;
      // A null_rate of 3 makes r values 0 to 2 null and, for floats, 5 to 9 NaN, leaving 3 and 4
      // for numbers. At 0 there are no nulls and r values 8 and 9 give NaN.
      if (null_rate > 0 && int(r) < null_rate) {
        v.push_back(std::nullopt);
      } else if (is_float && int(r) >= 8 - null_rate) {
        v.push_back(std::nan(""));
      } else {
        const double x = double(rng() % 60) - (is_unsigned ? 0.0 : 30.0);
        v.push_back(x);
      }
    }
    const int order = int(rng() % 3);  // 0: not flagged, 1: ascending, 2: descending
    // A sorted flag is a promise about the data, so the values are really put in order before the
    // flag is set. Nulls are taken out first because the comparator works on plain doubles, and
    // they come back as one block at either end.
    if (order != 0) {
      std::vector<double> present;
      size_t nulls = 0;
      for (const auto& x : v) {
        if (x) {
          present.push_back(*x);
        } else {
          ++nulls;
        }
      }
      // NaN sorts above every number.
      auto asc = [](double a, double b) { return std::isnan(b) ? !std::isnan(a) : (!std::isnan(a) && a < b); };
      std::stable_sort(present.begin(), present.end(), asc);
      // Reversing the ascending order moves NaN to the front, so the descending layout is its
      // exact mirror.
      if (order == 2) std::reverse(present.begin(), present.end());
      const bool nulls_first = rng() % 2 == 0;
      v.clear();
      if (nulls_first) v.insert(v.end(), nulls, std::nullopt);
      for (double x : present) v.push_back(x);
      if (!nulls_first) v.insert(v.end(), nulls, std::nullopt);
    }
    Series s = numeric_series(v, dtype, rng() % 8);
    if (order != 0) series_set_sortedness(s, order == 1 ? Sortedness::Ascending : Sortedness::Descending);
    const auto less = [](double a, double b) { return a < b; };
    for (bool max : {false, true}) {
      SCOPED_TRACE("trial " + std::to_string(trial) + " " + dtype.display() + (max ? " max" : " min") +
                   " order " + std::to_string(order));
      // The scan reads v after any reordering, so its positions refer to the rows the Series was
      // built from.
      const Pos want = reference<double>(v, max, less, double_nan);
      const Pos got = max ? arg_max(s) : arg_min(s);
      // This assertion must come first: it ensures that got holds a value whenever want does,
      // before both are dereferenced.
      ASSERT_EQ(got.has_value(), want.has_value());
      if (!want) continue;
      EXPECT_EQ(*got, *want);
    }
  }
}

TEST(ArgMinMaxModel, BooleanStringAndCategorical) {
  std::mt19937_64 rng(77);
  for (int trial = 0; trial < 300; ++trial) {
    const size_t n = rng() % 20;
    std::vector<std::optional<bool>> bools;
    test::Texts texts;
    for (size_t i = 0; i < n; ++i) {
      const unsigned r = rng() % 5;
      // r = 0 makes the row null in both columns; 2 and 4 give true, 1 and 3 false.
      bools.push_back(r == 0 ? std::nullopt : std::optional<bool>(r % 2 == 0));
      if (r == 0) {
        texts.push_back(std::nullopt);
      } else {
        std::string t;
        // Texts of 0 to 3 letters from three choices bring in empty strings, duplicates and
        // prefixes of one another.
        for (size_t k = rng() % 4; k > 0; --k) t.push_back("abz"[rng() % 3]);
        texts.push_back(t);
      }
    }
    const size_t chunk = rng() % 6;
    const Series b = make_series<BooleanType>("b", bools);
    const Series s = test::string_series(texts, chunk);
    const Series phys = test::categorical_series(texts, CategoryOrder::Physical);
    const Series lex = test::categorical_series(texts, CategoryOrder::Lexical);
    std::vector<std::optional<std::string>> strs(texts.begin(), texts.end());
    // The Physical column is expected to rank by these codes, whereas the Lexical one shares the
    // String column's answer.
    const auto codes = test::codes_of(**series_as_categorical(phys));
    for (bool max : {false, true}) {
      SCOPED_TRACE("trial " + std::to_string(trial) + (max ? " max" : " min"));
      EXPECT_EQ(max ? arg_max(b) : arg_min(b), reference<bool>(bools, max, std::less<bool>(), never_nan<bool>));
      const Pos by_text = reference<std::string>(strs, max, std::less<std::string>(), never_nan<std::string>);
      EXPECT_EQ(max ? arg_max(s) : arg_min(s), by_text);
      EXPECT_EQ(max ? arg_max(lex) : arg_min(lex), by_text);
      EXPECT_EQ(max ? arg_max(phys) : arg_min(phys),
                reference<uint32_t>(codes, max, std::less<uint32_t>(), never_nan<uint32_t>));
    }
  }
}

TEST(ArgMinMax, Cases) {
  const double nan = std::nan("");
  using I = std::vector<std::optional<int64_t>>;
  auto ints = [](I v) { return make_series<Int64Type>("x", std::move(v)); };
  EXPECT_EQ(arg_max(ints({3, 7, 7, 1})), Pos(1));
  EXPECT_EQ(arg_min(ints({2, 1, 1})), Pos(1));
  EXPECT_EQ(arg_max(ints({std::nullopt, 4, std::nullopt, 9})), Pos(3));
  EXPECT_EQ(arg_min(ints({std::nullopt, 4, std::nullopt, 9})), Pos(1));
  EXPECT_EQ(arg_max(ints({})), Pos());
  EXPECT_EQ(arg_min(ints({std::nullopt, std::nullopt})), Pos());
  // Equal values in two appended pieces: the one in the first piece wins.
  Series two = ints({5});
  EXPECT_OK(series_append(two, ints({5})));
  EXPECT_EQ(arg_max(two), Pos(0));
  // The maximum is the last row, 4, but the minimum has to step over the leading nulls to row 2.
  Series flagged = ints({std::nullopt, std::nullopt, 1, 2, 5});
  series_set_sortedness(flagged, Sortedness::Ascending);
  EXPECT_EQ(arg_max(flagged), Pos(4));
  // The last row also holds the maximum, yet the answer is the start of the run of 3s, row 1.
  Series ties = ints({1, 3, 3, 3});
  series_set_sortedness(ties, Sortedness::Ascending);
  EXPECT_EQ(arg_max(ties), Pos(1));
  EXPECT_EQ(arg_min(flagged), Pos(2));

  // The first true is the maximum and the first false the minimum. When one of them is absent, as
  // in the two cases below, the first non-null row is the answer.
  const Series b = make_series<BooleanType>("b", {std::nullopt, false, true, true});
  EXPECT_EQ(arg_max(b), Pos(2));
  EXPECT_EQ(arg_min(b), Pos(1));
  EXPECT_EQ(arg_max(make_series<BooleanType>("b", {false, false})), Pos(0));
  EXPECT_EQ(arg_min(make_series<BooleanType>("b", {std::nullopt, true})), Pos(1));

  // The first letter decides "b" over "abc", and "ab" is below "abc" because it is a prefix of it.
  EXPECT_EQ(arg_max(make_series<StringType>("s", {"abc", "b"})), Pos(1));
  EXPECT_EQ(arg_min(make_series<StringType>("s", {"abc", "ab"})), Pos(1));
  EXPECT_EQ(arg_min(make_series<StringType>("s", {"b", "a", "a"})), Pos(1));

  // NaN never wins, whatever the layout; all NaN gives the first.
  const Series f = make_series<Float64Type>("f", {nan, 2.0, std::nullopt, 5.0, nan});
  EXPECT_EQ(arg_max(f), Pos(3));
  EXPECT_EQ(arg_min(f), Pos(1));
  // The first piece holds just a NaN, so the answer lies in the second: its row 0 plus the one row
  // before it gives 1.
  Series chunked = make_series<Float64Type>("f", {nan});
  EXPECT_OK(series_append(chunked, make_series<Float64Type>("f", {1.0, std::nullopt})));
  EXPECT_EQ(arg_max(chunked), Pos(1));
  EXPECT_EQ(arg_min(make_series<Float64Type>("f", {std::nullopt, nan, nan})), Pos(1));
  // With two NaN under a Descending flag, the first row is still the answer.
  Series desc_nan = make_series<Float64Type>("f", {nan, nan});
  series_set_sortedness(desc_nan, Sortedness::Descending);
  EXPECT_EQ(arg_max(desc_nan), Pos(0));

  EXPECT_EQ(arg_max(make_series<Int8Type>("i", {3, -4, 9})), Pos(2));
  EXPECT_EQ(arg_min(make_series<Int16Type>("i", {3, -4, 9})), Pos(1));
  // Columns that hold nothing but nulls have no position, whatever their type or length.
  EXPECT_EQ(arg_max(make_series<BinaryType>("x", {std::nullopt})), Pos());
  EXPECT_EQ(arg_max(series_new_null(NameStr("n"), 3)), Pos());
}

}  // namespace
}  // namespace vexil
