/// Tests of the Boolean SeriesImpl: counts, extremes, logical reductions, distinct values.
#include <gtest/gtest.h>

#include "vexil-core/tests/series_test_util.h"
#include "vexil-testing/testing.h"

namespace vexil {
namespace {

using test::make_series;
using test::values_of;
constexpr std::nullopt_t N = std::nullopt;

// Nulls are skipped: {true, null, true, false} sums to 2, counted in u32. An empty column sums to
// 0 and not to null, unlike its extremes below.
TEST(SeriesBooleanTest, SumMeanAndExtremes) {
  Series s = make_series<BooleanType>("b", {true, N, true, false});
  ASSERT_OK_AND_ASSIGN(Scalar sum, s.sum_reduce());
  EXPECT_EQ(sum.dtype, DataType::uint32());
  EXPECT_EQ(*sum.value.get_if<uint32_t>(), 2u);
  ASSERT_OK_AND_ASSIGN(Scalar empty_sum, make_series<BooleanType>("e", {}).sum_reduce());
  EXPECT_EQ(*empty_sum.value.get_if<uint32_t>(), 0u);
  EXPECT_EQ(make_series<BooleanType>("e", {}).impl().sum_as_f64(), 0.0);

  // The mean divides by the non-null rows, so one true among three known values gives 1/3 and not
  // 1/4. With no known value there is no mean at all.
  EXPECT_DOUBLE_EQ(*make_series<BooleanType>("m", {true, N, false, false}).impl().mean_as_f64(), 1.0 / 3.0);
  EXPECT_FALSE(make_series<BooleanType>("m", {N, N}).impl().mean_as_f64().has_value());

  struct Case {
    std::vector<std::optional<bool>> values;
    std::optional<bool> min, max;
  };
  // False ranks below true, and a null does not count as either extreme. The result is null only
  // when the column has no known value, whether it is empty or all null.
  std::vector<Case> cases = {
      {{true, N, true}, true, true},
      {{true, false}, false, true},
      {{N, N}, N, N},
      {{}, N, N},
  };
  for (const auto& c : cases) {
    Series b = make_series<BooleanType>("b", c.values);
    ASSERT_OK_AND_ASSIGN(Scalar mn, b.min_reduce());
    ASSERT_OK_AND_ASSIGN(Scalar mx, b.max_reduce());
    EXPECT_EQ(mn.dtype, DataType::boolean());
    // A null scalar holds no bool to read, so it is tested before the value is dereferenced.
    EXPECT_EQ(mn.is_null() ? std::nullopt : std::optional<bool>(*mn.value.get_if<bool>()), c.min);
    EXPECT_EQ(mx.is_null() ? std::nullopt : std::optional<bool>(*mx.value.get_if<bool>()), c.max);
  }
}

// Here a null is not skipped: true and null gives null. Xor over three trues is true because their
// number is odd, and an empty column reduces to null.
TEST(SeriesBooleanTest, LogicalReductions) {
  ASSERT_OK_AND_ASSIGN(Scalar a, make_series<BooleanType>("b", {true, N}).and_reduce());
  EXPECT_TRUE(a.is_null());
  ASSERT_OK_AND_ASSIGN(Scalar x, make_series<BooleanType>("b", {true, true, true}).xor_reduce());
  EXPECT_TRUE(*x.value.get_if<bool>());
  ASSERT_OK_AND_ASSIGN(Scalar o, make_series<BooleanType>("b", {false, true}).or_reduce());
  EXPECT_TRUE(*o.value.get_if<bool>());
  ASSERT_OK_AND_ASSIGN(Scalar e, make_series<BooleanType>("b", {}).and_reduce());
  EXPECT_TRUE(e.is_null());
}

TEST(SeriesBooleanTest, AddCountsAndRefusals) {
  Series a = make_series<BooleanType>("a", {true, false, N});
  // Adding Booleans counts them in u32. The single true is broadcast, so {true, false, null}
  // becomes {2, 1, null}.
  ASSERT_OK_AND_ASSIGN(Series sum, a.impl().add_to(make_series<BooleanType>("t", {true})));
  EXPECT_EQ(sum.dtype(), DataType::uint32());
  EXPECT_EQ(values_of<UInt32Type>(sum), (std::vector<std::optional<uint32_t>>{2, 1, N}));
  // A single null on the right is broadcast too, which makes all three rows null.
  ASSERT_OK_AND_ASSIGN(Series nulls, a.impl().add_to(make_series<BooleanType>("t", {N})));
  EXPECT_EQ(nulls.len(), 3u);
  EXPECT_EQ(nulls.null_count(), 3u);
  EXPECT_ENGINE_ERROR(SchemaMismatch, "cannot unpack series", a.impl().add_to(make_series<Int32Type>("i", {1})));
  EXPECT_ENGINE_ERROR(InvalidOperation, "`subtract` operation not supported for dtype `bool`", a.impl().subtract(a));
  EXPECT_ENGINE_ERROR(InvalidOperation, "`as_single_ptr` operation not supported for dtype `bool`",
                      a.make_mut().as_single_ptr());
}

TEST(SeriesBooleanTest, DistinctValuesAndBits) {
  Series s = make_series<BooleanType>("b", {true, N, false, true});
  // The distinct values come out as false, true, null, not in order of first appearance, and null
  // counts as a value. arg_unique below gives the rows of first appearance instead: 0, 1 and 2.
  ASSERT_OK_AND_ASSIGN(Series u, s.unique());
  EXPECT_EQ(values_of<BooleanType>(u), (std::vector<std::optional<bool>>{false, true, N}));
  ASSERT_OK_AND_ASSIGN(size_t n, s.n_unique());
  EXPECT_EQ(n, 3u);
  ASSERT_OK_AND_ASSIGN(IdxColumn first, s.arg_unique());
  EXPECT_EQ(first.to_options(), (std::vector<std::optional<uint32_t>>{0, 1, 2}));

  // The bits are widened to u32, with true as 1 and the null kept.
  BitPattern p = make_series<BooleanType>("b", {true, N}).impl().bit_repr();
  ASSERT_TRUE(std::holds_alternative<UInt32Column>(p));
  EXPECT_EQ(std::get<UInt32Column>(p).to_options(), (std::vector<std::optional<uint32_t>>{1, N}));
}

}  // namespace
}  // namespace vexil
