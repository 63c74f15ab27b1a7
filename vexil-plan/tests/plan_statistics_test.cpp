/// Tests of the per-column statistic expressions and of the hive-column removal.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "vexil-plan/dsl/builders.h"
#include "vexil-plan/plans/conversion/statistics.h"
#include "vexil-plan/tests/optimizer_test_support.h"

namespace vexil::plan {
namespace {

using test::schema_of;

// Expected placeholder for a column that a statistic skips: the cast keeps the column's type and
// the alias its name, so the result still matches the schema.
Expr typed_null(const char* name, DataType t) {
  return alias(cast(null_literal(), std::move(t)), name);
}

TEST(StatisticsTest, MeanAggregatesNumbersAndNullsTheRest) {
  const SchemaRef s =
      schema_of({{"a", DataType::int64()}, {"b", DataType::string()}, {"c", DataType::boolean()}});
  // One expression comes back per column, in schema order, so the results can be checked by index.
  // The string column cannot be averaged and gets a null, while the boolean one is averaged.
  const std::vector<Expr> out = stats_exprs(Statistic::mean(), *s);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0], mean(col("a")));
  EXPECT_EQ(out[1], typed_null("b", DataType::string()));
  EXPECT_EQ(out[2], mean(col("c")));
}

TEST(StatisticsTest, MaxKeepsOrderedTypesAndNullsCategoricals) {
  const SchemaRef s = schema_of({{"s", DataType::string()},
                                 {"d", DataType::date()},
                                 {"k", DataType::categorical()},
                                 {"*", DataType::float64()}});
  const std::vector<Expr> out = stats_exprs(Statistic::max(), *s);
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(out[0], max(col("s")));
  EXPECT_EQ(out[1], max(col("d")));
  EXPECT_EQ(out[2], typed_null("k", DataType::categorical()));
  // A column named "*" is read through the wildcard.
  EXPECT_EQ(out[3], max(Expr(ex::Wildcard{})));
}

TEST(StatisticsTest, ParametersReachTheAggregations) {
  const SchemaRef s = schema_of({{"x", DataType::float32()}, {"t", DataType::time()}});
  // The quantile is passed as an expression, and the comparison below requires that same
  // expression and the interpolation rule in the result.
  const Expr q = lit(LitValue{litv::Float64{0.25}});
  EXPECT_EQ(stats_exprs(Statistic::var(2), *s)[0], var(col("x"), 2));
  EXPECT_EQ(stats_exprs(Statistic::std_dev(0), *s)[0], std_dev(col("x"), 0));
  const std::vector<Expr> qs = stats_exprs(Statistic::quantile_of(q, QuantileRule::Linear), *s);
  EXPECT_EQ(qs[0], quantile(col("x"), q, QuantileRule::Linear));
  EXPECT_EQ(qs[1], typed_null("t", DataType::time()));
}

// Which types take part in which statistic.
TEST(StatisticsTest, QualifyingTypes) {
  using K = Statistic::Kind;
  struct Case {
    DataType dtype;
    std::vector<K> accepted;
  };
  const std::vector<K> all = {K::Max,    K::Min, K::Sum, K::Mean,
                              K::Median, K::Var, K::Std, K::Quantile};
  // A kind missing from `accepted` must be refused, so each type is checked against all eight.
  // Boolean drops just the quantile, a duration also drops variance and deviation, and a datetime
  // further drops the sum but keeps the mean. A string type that is still unknown gets nothing,
  // unlike a known string, which has max and min.
  const std::vector<Case> cases = {
      {DataType::int128(), all},
      {DataType::uint8(), all},
      {DataType::float64(), all},
      {DataType::unknown(UnknownKind::integer(3)), all},
      {DataType::unknown(UnknownKind::float_()), all},
      {DataType::boolean(), {K::Max, K::Min, K::Sum, K::Mean, K::Median, K::Var, K::Std}},
      {DataType::duration(TimeUnit::Milliseconds), {K::Max, K::Min, K::Sum, K::Mean, K::Median}},
      {DataType::datetime(TimeUnit::Microseconds), {K::Max, K::Min, K::Mean, K::Median}},
      {DataType::string(), {K::Max, K::Min}},
      {DataType::binary(), {K::Max, K::Min}},
      {DataType::enum_(), {}},
      {DataType::unknown(UnknownKind::str()), {}},
      {DataType::null(), {}},
      {DataType::list(DataType::int64()), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dtype.debug());
    for (K k : all) {
      const bool expected = std::find(c.accepted.begin(), c.accepted.end(), k) != c.accepted.end();
      EXPECT_EQ(statistic_accepts(k, c.dtype), expected) << static_cast<int>(k);
    }
  }
}

// Puts a comma between names, so `{x, y}` gives "x,y". The separator depends on text being there
// already, so an empty first name adds no comma.
std::string joined(const std::vector<NameStr>& names) {
  std::string out;
  for (const NameStr& n : names) {
    if (!out.empty()) out += ",";
    out += n.view();
  }
  return out;
}

TEST(StatisticsTest, RemoveHiveColumns) {
  const SchemaRef hive = schema_of({{"year", DataType::int32()}});
  // The hive column sits in the middle, so the result "x,y" also shows that the order of the other
  // columns is kept.
  const ReaderSchema with_year =
      schema_of({{"x", DataType::int64()}, {"year", DataType::int32()}, {"y", DataType::string()}});
  auto out = remove_hive_columns(with_year, hive.get());
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(joined(*out), "x,y");

  const ReaderSchema without = schema_of({{"x", DataType::int64()}, {"y", DataType::string()}});
  // Null means there was nothing to remove, either because no column matches or because there is
  // no hive schema, so the pointer must be tested before the names are read.
  EXPECT_EQ(remove_hive_columns(without, hive.get()), nullptr);
  EXPECT_EQ(remove_hive_columns(with_year, nullptr), nullptr);

  // The Arrow form of the reader schema is read the same way.
  const ReaderSchema arrow =
      std::make_shared<const ArrowSchema>(schema_to_arrow_schema(*std::get<SchemaRef>(with_year)));
  out = remove_hive_columns(arrow, hive.get());
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(joined(*out), "x,y");
}

}  // namespace
}  // namespace vexil::plan
