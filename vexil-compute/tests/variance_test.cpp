/*
 * Pins down the variance state (weight, mean and m2, the sum of squared deviations from the mean)
 * to the last bit. Expected results are written out by hand in the same order of floating-point
 * operations as the kernel must use, since another grouping could round differently. The tests go
 * from tiny inputs through block splitting and null skipping to merging, finalizing and element
 * conversion.
 */
#include "vexil-compute/variance.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <optional>
#include <vector>

#include "vexil-arrow/bitmap/from_iter.h"

namespace vexil::compute {
namespace {

using arrow::PrimitiveArray;

template <class T>
PrimitiveArray<T> array_of(const std::vector<T>& values, const std::optional<std::vector<bool>>& valid = {}) {
  std::optional<arrow::Bitmap> validity;
  if (valid) validity = arrow::bitmap_from_bools(*valid);
  return PrimitiveArray<T>::new_unchecked(arrow::default_arrow_dtype<T>(), arrow::Buffer<T>::from_slice(values),
                                          std::move(validity));
}

void expect_bits(const VarianceState& got, double weight, double mean, double m2) {
  EXPECT_EQ(got.weight, weight);
  // Comparing bits catches a last-place rounding difference and also tells 0.0 from -0.0, which ==
  // would not.
  EXPECT_EQ(std::bit_cast<uint64_t>(got.mean), std::bit_cast<uint64_t>(mean)) << got.mean << " vs " << mean;
  EXPECT_EQ(std::bit_cast<uint64_t>(got.m2), std::bit_cast<uint64_t>(m2)) << got.m2 << " vs " << m2;
}

TEST(VarianceStateTest, OneAndTwoValues) {
  expect_bits(array_variance_state(array_of<int32_t>({5})), 1, 5, 0);
  expect_bits(array_variance_state(array_of<double>({1, 2})), 2, 1.5, 0.5);
  expect_bits(array_variance_state(array_of<double>({})), 0, 0, 0);
  expect_bits(array_variance_state(array_of<double>({1, 2}, std::vector<bool>{false, false})), 0, 0, 0);
}

TEST(VarianceStateTest, FourValuesGiveTheKnownVariance) {
  VarianceState s = array_variance_state(array_of<int32_t>({1, 2, 3, 4}));
  // The mean is 2.5 and m2 is 5, so finalize(1) is 5/3 and finalize(0) is 5/4. With finalize(4)
  // the divisor 4 - 4 is zero and there is no result.
  EXPECT_EQ(*s.finalize(1), 1.6666666666666667);
  EXPECT_EQ(std::sqrt(*s.finalize(1)), 1.2909944487358056);
  EXPECT_EQ(*s.finalize(0), 1.25);
  EXPECT_FALSE(s.finalize(4).has_value());
  EXPECT_EQ(*array_variance_state(array_of<int32_t>({7})).finalize(0), 0.0);
  EXPECT_FALSE(array_variance_state(array_of<int32_t>({7})).finalize(1).has_value());
}

// The blocks written out: 128 values, then the remaining one, each with its two passes, merged in order.
TEST(VarianceStateTest, HundredTwentyNineValuesAreOneFullBlockThenOne) {
  std::vector<double> v(129);
  // Most multiples of 0.1 are inexact in binary, so these values, from 1000 to about 1001.6, make
  // the result sensitive to the order of additions.
  for (size_t i = 0; i < v.size(); ++i) v[i] = 0.1 * static_cast<double>(i * i % 17) + 1e3;
  double sum = v[0];
  for (size_t i = 1; i < 128; ++i) sum = sum + v[i];
  // 0.0078125 is exactly 1/128, so multiplying by it rounds the same as dividing by 128.
  const double mean_a = sum * 0.0078125;
  double m2_a = (v[0] - mean_a) * (v[0] - mean_a);
  for (size_t i = 1; i < 128; ++i) m2_a = m2_a + (v[i] - mean_a) * (v[i] - mean_a);
  // Merging the first block into the empty state gives the block itself.
  double w = 128, mean = mean_a, m2 = m2_a;
  // The second block: one value, mean itself, m2 0.
  const double wb = 1, mb = v[128], m2b = 0;
  w = w + wb;
  // delta needs the mean from before the merge, while the m2 step below needs the updated one, so
  // these statements can't be reordered.
  const double delta = mean - mb;
  mean = mean - (wb / w) * delta;
  m2 = m2 + (((mean - mb) * wb) * delta + m2b);
  expect_bits(array_variance_state(array_of(v)), w, mean, m2);
  // Nulls are skipped: the same values with nulls between them give the same bits.
  std::vector<double> spread;
  std::vector<bool> valid;
  for (double x : v) {
    spread.push_back(x);
    valid.push_back(true);
    // The filler at null rows would swamp the sums if it were read. Matching bits also require
    // blocks to be filled by valid values: 128 slots here hold only 64 of them.
    spread.push_back(-1e300);
    valid.push_back(false);
  }
  expect_bits(array_variance_state(array_of(spread, valid)), w, mean, m2);
}

TEST(VarianceStateTest, MergeFollowsItsGroupingAndSkipsEmptyStates) {
  VarianceState a{3, 2.0, 2.0};
  const VarianceState b{5, 10.0 / 3.0, 7.25};
  VarianceState ab = a;
  ab.merge(b);
  // Here delta is about -1.333, the mean moves from 2 to about 2.833, and m2 becomes 2 + 3.333 +
  // 7.25, about 12.583.
  double w = 8, delta = 2.0 - 10.0 / 3.0;
  double mean = 2.0 - (5.0 / w) * delta;
  double m2 = 2.0 + (((mean - 10.0 / 3.0) * 5.0) * delta + 7.25);
  expect_bits(ab, w, mean, m2);
  VarianceState ba = b;
  ba.merge(a);
  // Swapping the operands gives the same result mathematically but rounds along another path, so
  // the expected bits are computed separately.
  double w2 = 8, delta2 = 10.0 / 3.0 - 2.0;
  double mean2 = 10.0 / 3.0 - (3.0 / w2) * delta2;
  double m22 = 7.25 + (((mean2 - 2.0) * 3.0) * delta2 + 2.0);
  expect_bits(ba, w2, mean2, m22);
  VarianceState same = a;
  same.merge(VarianceState{});
  expect_bits(same, 3, 2.0, 2.0);
  // Two chunks give the bits of one for these values.
  VarianceState parts = array_variance_state(array_of<int32_t>({1, 2}));
  parts.merge(array_variance_state(array_of<int32_t>({3, 4})));
  EXPECT_EQ(*parts.finalize(1), *array_variance_state(array_of<int32_t>({1, 2, 3, 4})).finalize(1));
}

TEST(VarianceStateTest, ElementTypesConvertToDouble) {
  // The largest uint64_t, 2^64 - 1, has no exact double and rounds up to 2^64.
  expect_bits(array_variance_state(array_of<uint64_t>({18446744073709551615ull})), 1, 18446744073709551616.0, 0);
  expect_bits(array_variance_state(array_of<float>({0.1f})), 1, static_cast<double>(0.1f), 0);
  VarianceState nan = array_variance_state(array_of<double>({1, std::nan(""), 3}));
  EXPECT_TRUE(std::isnan(nan.mean));
}

}  // namespace
}  // namespace vexil::compute
