/*
 * Compares the kernels set_at_nulls and set_masked_to_value with a plain row-by-row computation
 * over random arrays. Fixed seeds make the data repeatable, and sample() hands out slices, with or
 * without validity. Further checks cover storage sharing when there is nothing to fill, and fill
 * values whose exact bits must survive.
 */
#include "vexil-compute/set/set.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <vector>

#include "vexil-arrow/bitmap/from_iter.h"

namespace vexil::compute {
namespace {

using arrow::Bitmap;

std::vector<bool> random_bools(size_t n, uint32_t per_mille, std::mt19937& rng) {
  std::vector<bool> v(n);
  // The remainder lies in 0 to 999, so a per_mille of 0 gives all false and 1000 gives all true.
  for (size_t i = 0; i < n; ++i) v[i] = rng() % 1000 < per_mille;
  return v;
}

// A sliced array (offset 3) so that the kernels see values and validity that do not start at 0.
arrow::PrimitiveArray<int64_t> sample(size_t n, std::optional<std::vector<bool>> valid,
                                      std::mt19937& rng) {
  std::vector<int64_t> v(n + 3);
  for (auto& x : v) x = int64_t(rng() % 100);
  auto a = arrow::PrimitiveArray<int64_t>::from_slice(v);
  if (valid) {
    // Three leading bits pair with the three extra values that the slice drops, which keeps
    // valid[i] aligned with row i of the result.
    std::vector<bool> vv(3, true);
    vv.insert(vv.end(), valid->begin(), valid->end());
    a = std::move(a).with_validity(arrow::bitmap_from_bools(vv));
  }
  return a.sliced(3, n);
}

TEST(SetKernels, SetAtNullsMatchesThePerRowReference) {
  std::mt19937 rng(11);
  for (size_t n : {0u, 1u, 63u, 64u, 200u}) {
    // Density 0 makes every row null, while 1000 leaves a validity bitmap without a null in it;
    // the output must have no validity in either case.
    for (uint32_t density : {0u, 100u, 900u, 1000u}) {
      auto a = sample(n, random_bools(n, density, rng), rng);
      auto out = set_at_nulls<int64_t>(a, -7);
      ASSERT_EQ(out.len(), n);
      EXPECT_EQ(out.validity(), nullptr);
      for (size_t i = 0; i < n; ++i) {
        // Sample values run from 0 to 99, so -7 can only come from the fill.
        EXPECT_EQ(out.value(i), a.get(i).value_or(-7)) << "n " << n << " row " << i;
      }
    }
  }
  // Without nulls the storage is shared.
  auto plain = sample(10, std::nullopt, rng);
  // Equal data pointers show that the slice's offset was kept as well as its storage.
  EXPECT_EQ(set_at_nulls<int64_t>(plain, 0).values_span().data(), plain.values_span().data());
}

TEST(SetKernels, SetMaskedToValueMatchesThePerRowReference) {
  std::mt19937 rng(12);
  for (size_t n : {0u, 5u, 64u, 130u}) {
    for (bool with_validity : {false, true}) {
      std::vector<bool> m = random_bools(n, 400, rng);
      auto a =
          with_validity ? sample(n, random_bools(n, 700, rng), rng) : sample(n, std::nullopt, rng);
      auto out = set_masked_to_value<int64_t>(a, arrow::bitmap_from_bools(m), 99,
                                              arrow::ArrowDataType::int64());
      ASSERT_EQ(out.len(), n);
      EXPECT_EQ(out.validity() != nullptr, a.validity() != nullptr);
      for (size_t i = 0; i < n; ++i) {
        // The mask wins over validity: a masked null row becomes a valid 99, while an unmasked row
        // keeps its value or its null.
        const std::optional<int64_t> want = m[i] ? std::optional<int64_t>(99) : a.get(i);
        EXPECT_EQ(out.get(i), want) << "row " << i;
      }
    }
  }
}

TEST(SetKernels, NanFillIsWrittenBitForBit) {
  // NaN never compares equal to itself, so the checks compare bit patterns, and the low bits make
  // this NaN distinguishable from a default one.
  const double nan = std::bit_cast<double>(uint64_t{0x7ff800000000beefULL});
  auto a = arrow::PrimitiveArray<double>::from_options(
      std::vector<std::optional<double>>{1.0, std::nullopt, 3.0});
  auto filled = set_at_nulls<double>(a, nan);
  EXPECT_EQ(std::bit_cast<uint64_t>(filled.value(1)), 0x7ff800000000beefULL);
  auto masked = set_masked_to_value<double>(a, arrow::bitmap_from_bools(std::vector<bool>{1, 0, 0}),
                                            nan, arrow::ArrowDataType::float64());
  EXPECT_EQ(std::bit_cast<uint64_t>(masked.value(0)), 0x7ff800000000beefULL);
  // Row 1 is null and unmasked, so it must stay null.
  EXPECT_FALSE(masked.get(1).has_value());
}

}  // namespace
}  // namespace vexil::compute
