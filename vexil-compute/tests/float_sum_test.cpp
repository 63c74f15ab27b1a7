#include "vexil-compute/float_sum.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <optional>
#include <random>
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

// The order written out plainly: nulls as +0, a leading run of n % 128 values from -0.0, then the block region
// split at half its block count (rounded down), each block summed in 16 lanes and folded 8, 4, then in pairs.
template <class Acc>
Acc reference_block(const std::vector<Acc>& x, size_t start) {
  Acc lane[16];
  for (size_t j = 0; j < 16; ++j) {
    lane[j] = Acc(0);
    for (size_t r = 0; r < 8; ++r) lane[j] += x[start + 16 * r + j];
  }
  for (size_t j = 0; j < 8; ++j) lane[j] += lane[j + 8];
  for (size_t j = 0; j < 4; ++j) lane[j] += lane[j + 4];
  return (lane[0] + lane[2]) + (lane[1] + lane[3]);
}
template <class Acc>
Acc reference_tree(const std::vector<Acc>& x, size_t start, size_t blocks) {
  if (blocks == 1) return reference_block(x, start);
  size_t left = blocks / 2;
  return reference_tree(x, start, left) + reference_tree(x, start + 128 * left, blocks - left);
}
template <class Acc, class T>
Acc reference_sum(const std::vector<T>& values, const std::vector<bool>& valid) {
  std::vector<Acc> x(values.size());
  for (size_t i = 0; i < values.size(); ++i) x[i] = valid[i] ? static_cast<Acc>(values[i]) : Acc(0);
  size_t u = x.size() % 128;
  Acc lead = Acc(-0.0);
  for (size_t i = 0; i < u; ++i) lead += x[i];
  Acc blocks = x.size() >= 128 ? reference_tree(x, u, (x.size() - u) / 128) : Acc(0);
  return blocks + lead;
}

template <class T>
uint64_t bits_of(T v) {
  if constexpr (sizeof(T) == 8) {
    return std::bit_cast<uint64_t>(v);
  } else {
    return std::bit_cast<uint32_t>(v);
  }
}

constexpr double k2p53 = 9007199254740992.0;

TEST(FloatSumTest, LeadingRunComesFirstAndIsSummedInOrder) {
  // 130 values: positions 0 and 1 are the leading run (2^53 + 1 rounds back to 2^53), positions 2..129 one block
  // of ones; the block sum 128 is added to the run's sum last.
  std::vector<double> v(130, 1.0);
  v[0] = k2p53;
  EXPECT_EQ(float_sum_masked<double>(array_of(v)), k2p53 + 128);
}

TEST(FloatSumTest, BlockLanesAndTreeSplitAreFixed) {
  // One block: positions 8 and 24 share lane 8, so their ones meet first and survive next to 2^53.
  std::vector<double> block(128, 0.0);
  block[0] = k2p53;
  block[8] = 1.0;
  block[24] = 1.0;
  EXPECT_EQ(float_sum_masked<double>(array_of(block)), k2p53 + 2);
  // 384 values split 128 + 256: the last two blocks (one each) are summed before the first (2^53).
  std::vector<double> v(384, 0.0);
  v[0] = k2p53;
  v[128] = 1.0;
  v[256] = 1.0;
  EXPECT_EQ(float_sum_masked<double>(array_of(v)), k2p53 + 2);
  // 640 values split 256 + 384.
  std::vector<double> w(640, 0.0);
  w[0] = k2p53;
  w[128] = 1.0;
  w[256] = 1.0;
  EXPECT_EQ(float_sum_masked<double>(array_of(w)), k2p53);
  w[128] = 0.0;
  w[384] = 1.0;
  EXPECT_EQ(float_sum_masked<double>(array_of(w)), k2p53 + 2);
}

TEST(FloatSumTest, ZerosAndEmpty) {
  EXPECT_EQ(bits_of(float_sum_masked<double>(array_of<double>({}))), bits_of(0.0));
  EXPECT_EQ(bits_of(float_sum_masked<double>(array_of<double>({-0.0, -0.0}))), bits_of(0.0));
  EXPECT_EQ(bits_of(float_sum_masked<double>(array_of(std::vector<double>(128, -0.0)))), bits_of(0.0));
  EXPECT_EQ(bits_of(float_sum_masked<double>(array_of(std::vector<double>(300, -0.0)))), bits_of(0.0));
}

TEST(FloatSumTest, NullsAddPositiveZeroAndHideTheirValues) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<double> v(384);
  std::vector<bool> valid(384, true);
  for (size_t i = 0; i < v.size(); ++i) v[i] = 0.1 * static_cast<double>(i) - 7.3;
  for (size_t i : {0u, 1u, 2u, 200u, 201u, 383u}) {
    v[i] = nan;
    valid[i] = false;
  }
  std::vector<double> zeroed = v;
  for (size_t i = 0; i < v.size(); ++i) {
    if (!valid[i]) zeroed[i] = 0.0;
  }
  const double masked = float_sum_masked<double>(array_of(v, valid));
  EXPECT_EQ(bits_of(masked), bits_of(float_sum_masked<double>(array_of(zeroed))));
  EXPECT_EQ(bits_of(masked), bits_of(reference_sum<double>(v, valid)));
  // A valid NaN reaches the result; every value null gives +0.
  EXPECT_TRUE(std::isnan(float_sum_masked<double>(array_of(v))));
  EXPECT_EQ(bits_of(float_sum_masked<double>(array_of(v, std::vector<bool>(384, false)))), bits_of(0.0));
  // A validity without unset bits sums exactly as none.
  EXPECT_EQ(bits_of(float_sum_masked<double>(array_of(zeroed, std::vector<bool>(384, true)))),
            bits_of(float_sum_masked<double>(array_of(zeroed))));
}

TEST(FloatSumTest, MatchesTheReferenceForManyLengthsAndSlices) {
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> value(-1e6, 1e6);
  for (size_t n : {1u, 127u, 128u, 129u, 130u, 255u, 256u, 383u, 384u, 640u, 1000u, 4099u}) {
    std::vector<double> v(n + 11);
    std::vector<bool> valid(n + 11);
    for (size_t i = 0; i < v.size(); ++i) {
      v[i] = value(rng) * std::exp2(static_cast<double>(rng() % 40));
      valid[i] = rng() % 5 != 0;
    }
    // A slice at a bit offset that is not a multiple of 8.
    PrimitiveArray<double> arr = array_of(v, valid).sliced(11, n);
    std::vector<double> sv(v.begin() + 11, v.end());
    std::vector<bool> svalid(valid.begin() + 11, valid.end());
    EXPECT_EQ(bits_of(float_sum_masked<double>(arr)), bits_of(reference_sum<double>(sv, svalid))) << n;
    EXPECT_EQ(bits_of(float_sum_masked<double>(array_of(sv))),
              bits_of(reference_sum<double>(sv, std::vector<bool>(n, true))))
        << n;
    std::vector<float> fv(sv.begin(), sv.end());
    EXPECT_EQ(bits_of(float_sum_masked<float>(array_of(fv, svalid))), bits_of(reference_sum<float>(fv, svalid))) << n;
    EXPECT_EQ(bits_of(float_sum_masked<double>(array_of(fv, svalid))), bits_of(reference_sum<double>(fv, svalid)))
        << n;
  }
}

TEST(FloatSumTest, IntegersConvertBeforeAdding) {
  // Above 2^53 each value rounds to the nearest double first; u64 values above i64::MAX stay positive.
  std::vector<int64_t> big = {9007199254740993, 9007199254740993};
  EXPECT_EQ(float_sum_masked<double>(array_of(big)), 2 * k2p53);
  std::vector<uint64_t> huge = {18446744073709551615ull};
  EXPECT_EQ(float_sum_masked<double>(array_of(huge)), 18446744073709551616.0);
  std::vector<int32_t> small(200, -3);
  EXPECT_EQ(float_sum_masked<double>(array_of(small)), -600.0);
}

TEST(FloatSumTest, SinglePrecisionNeverWidens) {
  std::vector<float> v = {16777216.0f, 1.0f, 1.0f};
  EXPECT_EQ(float_sum_masked<float>(array_of(v)), 16777216.0f);
  EXPECT_EQ(float_sum_masked<double>(array_of(v)), 16777218.0);
}

}  // namespace
}  // namespace vexil::compute
