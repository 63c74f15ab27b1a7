/// Tests of order statistics per key through the executor over a CSV scan: median, quantile and n_unique
/// against a reference over each key's sorted values and against the plan collected without rewrites.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "vexil-core/series/downcast.h"
#include "vexil-lazy/collect.h"
#include "vexil-lazy/tests/both_ways.h"
#include "vexil-plan/dsl/builders.h"
#include "vexil-testing/testing.h"

namespace vexil::lazy {
namespace {

using test_support::expect_same_both_ways;
using Key = std::optional<int64_t>;

// Writes 5,000 rows to a CSV and keeps the same data in memory as the reference: `values_` holds
// each key's non-null x, sorted, and `keys_` every key, the null key included.
class OrderStatisticsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time from writing over each other's
    // file.
    path_ = ::testing::TempDir() + "order_statistics_" + std::to_string(::getpid()) + ".csv";
    std::string text = "k,x\n";
    for (int i = 0; i < 5000; ++i) {
      // Every 31st key is null; the others run over 0 to 46, as 37 and 47 share no factor.
      const Key key = i % 31 == 0 ? Key() : Key((i * 37) % 47);
      const bool null_x = i % 11 == 0;
      // x lies between -50 and 62, so values repeat and both signs occur.
      const int64_t x = (i * 7919) % 113 - 50;
      // A null is written as an empty field; row 0, null in both columns, is just a comma.
      text += (key ? std::to_string(*key) : std::string()) + "," + (null_x ? std::string() : std::to_string(x)) + "\n";
      // Null x values stay out of the reference, as the median and the quantiles ignore them. The
      // key is recorded below either way.
      if (!null_x) values_[key].push_back(double(x));
      keys_.insert(key);
    }
    std::ofstream(path_, std::ios::binary) << text;
    for (auto& [k, v] : values_) std::sort(v.begin(), v.end());
  }
  void TearDown() override { std::remove(path_.c_str()); }

  LazyFrame scan() const {
    io::CsvReadOptions options = io::csv_read_options_default();
    // Well below the size of the data, so the rows of one key need not arrive in one chunk.
    options.chunk_size = 700;
    Result<LazyFrame> lf = CsvScanBuilder(path_).with_options(std::move(options)).finish();
    EXPECT_TRUE(lf.has_value());
    return std::move(*lf);
  }

  LazyFrame by_key(plan::Expr agg) const {
    std::vector<plan::Expr> keys;
    keys.push_back(plan::col("k"));
    return scan().group_by_agg(std::move(keys), plan::alias(std::move(agg), NameStr("s")), false);
  }

  // The quantile of the whole column through a selection.
  std::optional<double> whole(plan::Expr q, QuantileRule rule) const {
    std::vector<plan::Expr> exprs;
    exprs.push_back(plan::quantile(plan::col("x"), std::move(q), rule));
    DataFrame df = expect_same_both_ways([&] { return scan().select(exprs); });
    // An unexpected height gives no value, so the caller's comparison fails instead of reading a
    // row that is not there.
    if (df.height() != 1) return std::nullopt;
    EXPECT_EQ(df.columns()[0].name(), "x");
    const Series s = *series_cast(df.columns()[0].materialized_series(), DataType::float64(), CastMode::NonStrict);
    return downcast_series<Float64Type>(s).get(0);
  }

  // Collects optimised and plain, checks they agree, and returns the statistic per key.
  std::map<Key, std::optional<double>> per_key(const plan::Expr& agg) const {
    DataFrame df = expect_same_both_ways([&] { return by_key(agg); }, /*ordered=*/false);
    std::map<Key, std::optional<double>> out;
    if (df.width() != 2) return out;
    const auto keys = downcast_series<Int64Type>(df.columns()[0].materialized_series()).to_options();
    // Read as float64 whatever type the statistic has, so medians, quantiles and distinct counts
    // share this path.
    const Series s = *series_cast(df.columns()[1].materialized_series(), DataType::float64(), CastMode::NonStrict);
    const auto v = downcast_series<Float64Type>(s).to_options();
    // The null key is an entry like any other, stored under an empty optional.
    for (size_t i = 0; i < keys.size(); ++i) out[keys[i]] = v[i];
    return out;
  }

  // R's quantile type 7 (Linear) and type 1 (Equiprobable) of the sorted values.
  std::optional<double> type7(const std::vector<double>& v, double p) const {
    if (v.empty()) return std::nullopt;
    // For 10, 20, 30, 40 and p = 0.25, h is 0.75: three quarters of the way from the first value
    // to the second, 17.5.
    const double h = double(v.size() - 1) * p;
    const size_t lo = size_t(std::floor(h));
    // At p = 1 the position is the last value, which has no upper neighbour to interpolate with.
    return lo + 1 < v.size() ? v[lo] + (h - double(lo)) * (v[lo + 1] - v[lo]) : v[lo];
  }
  std::optional<double> type1(const std::vector<double>& v, double p) const {
    if (v.empty()) return std::nullopt;
    const double np = double(v.size()) * p;
    // For four values, p = 0.25 gives rank 1, the first value, and p = 0.3 rounds 1.2 up to rank
    // 2.
    const size_t j = size_t(std::ceil(np));
    // Ranks start at 1. p = 0 gives rank 0, which must not wrap below the first index, so it takes
    // the smallest value.
    return v[j == 0 ? 0 : j - 1];
  }

  std::string path_;
  std::set<Key> keys_;
  std::map<Key, std::vector<double>> values_;
};

plan::Expr q_lit(double q) { return plan::lit({plan::litv::Float64{q}}); }

TEST_F(OrderStatisticsTest, MedianQuantileAndDistinctCountPerKey) {
  const auto medians = per_key(plan::median(plan::col("x")));
  // Stops here on a missing group, since `at` below would throw for its key. The comparisons are
  // exact, and -1, never a real key, stands for the null key in messages.
  ASSERT_EQ(medians.size(), keys_.size());
  for (const Key& k : keys_) EXPECT_EQ(medians.at(k), type7(values_[k], 0.5)) << (k ? *k : -1);
  // The levels 0.0 and 1.0 reach the edge cases of both reference formulas.
  for (const double p : {0.0, 0.1, 0.25, 0.9, 1.0}) {
    SCOPED_TRACE(p);
    const auto linear = per_key(plan::quantile(plan::col("x"), q_lit(p), QuantileRule::Linear));
    const auto equi = per_key(plan::quantile(plan::col("x"), q_lit(p), QuantileRule::Equiprobable));
    for (const Key& k : keys_) {
      EXPECT_EQ(linear.at(k), type7(values_[k], p)) << (k ? *k : -1);
      EXPECT_EQ(equi.at(k), type1(values_[k], p)) << (k ? *k : -1);
    }
  }
  const auto distinct = per_key(plan::n_unique(plan::col("x")));
  for (const Key& k : keys_) {
    const std::set<double> d(values_[k].begin(), values_[k].end());
    // Every key has a null x among its rows here, which counts as one value.
    EXPECT_EQ(distinct.at(k), double(d.size() + 1)) << (k ? *k : -1);
  }
}

TEST_F(OrderStatisticsTest, QuantileOfTheWholeFrameReadsItsLevelAsANumber) {
  std::vector<double> all;
  // Includes the values under the null key: the whole column does not care about keys.
  for (const auto& [k, v] : values_) all.insert(all.end(), v.begin(), v.end());
  std::sort(all.begin(), all.end());
  EXPECT_EQ(whole(q_lit(0.5), QuantileRule::Linear), type7(all, 0.5));
  // A string level is read as the number it spells, so this is the quantile at 0.25.
  EXPECT_EQ(whole(plan::lit({plan::litv::String{NameStr("0.25")}}), QuantileRule::Equiprobable), type1(all, 0.25));
  // True is read as 1, the top level, so the answer is the largest value.
  EXPECT_EQ(whole(plan::lit({plan::litv::Boolean{true}}), QuantileRule::Lower), all.back());
}

TEST_F(OrderStatisticsTest, QuantileLevelErrorsAreExact) {
  auto with_q = [&](plan::Expr q) {
    return by_key(plan::quantile(plan::col("x"), std::move(q), QuantileRule::Linear)).collect();
  };
  EXPECT_ENGINE_ERROR(ComputeError, "quantile should be between 0.0 and 1.0", with_q(q_lit(1.5)));
  // A column gives one level per row where a single one is needed.
  EXPECT_ENGINE_ERROR(ComputeError,
                      "vexil only supports computing a single quantile; make sure the 'quantile' expression input "
                      "produces a single quantile",
                      with_q(plan::col("x")));
  // Unlike "0.25" above, this string spells no number.
  EXPECT_ENGINE_ERROR(ComputeError, "could not extract number from any-value of dtype: 'str'",
                      with_q(plan::lit({plan::litv::String{NameStr("x")}})));
}

}  // namespace
}  // namespace vexil::lazy
