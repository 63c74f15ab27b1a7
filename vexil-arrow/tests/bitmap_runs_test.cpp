/*
 * Checks the two run iterators over a bitmap against a walk of the same bools one bit at a time.
 * Masks start as bool vectors, become bitmaps, are drained into vectors of half-open runs and must
 * equal what the walk gives. The second test cuts off 1 to 7 leading bits first, so runs begin
 * inside a byte and positions must count from the slice start.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "vexil-arrow/bitmap/from_iter.h"
#include "vexil-arrow/bitmap/runs.h"

namespace vexil::arrow {
namespace {

// The runs as a per-bit walk sees them.
std::vector<BitRun> reference_runs(const std::vector<bool>& bits, bool set_only) {
  std::vector<BitRun> out;
  size_t i = 0;
  while (i < bits.size()) {
    size_t j = i;
    while (j < bits.size() && bits[j] == bits[i]) ++j;
    if (!set_only || bits[i]) out.push_back({i, j, bool(bits[i])});
    i = j;
  }
  // An empty mask still gives the mask iterator one run, {0, 0, false}, while the set-only
  // iterator gives nothing.
  if (!set_only && bits.empty()) out.push_back({0, 0, false});
  return out;
}

std::vector<BitRun> drain_set(SetBitRunIter it) {
  std::vector<BitRun> out;
  while (auto r = it.next()) out.push_back(*r);
  return out;
}
std::vector<BitRun> drain_mask(MaskRunIter it) {
  std::vector<BitRun> out;
  while (auto r = it.next()) out.push_back(*r);
  // An exhausted iterator must stay exhausted when asked again.
  EXPECT_FALSE(it.next().has_value());
  return out;
}

TEST(BitmapRuns, TableOfMasks) {
  struct Case {
    const char* name;
    std::vector<bool> bits;
  };
  std::vector<Case> cases = {
      {"mixed", {0, 0, 1, 1, 1, 1, 0, 1}},        {"all set 130", std::vector<bool>(130, true)},
      {"all unset", std::vector<bool>(5, false)}, {"empty", {}},
      {"trailing unset", {1, 1, 0, 0}},           {"single set", {1}},
  };
  std::vector<bool> across(200, false);
  // Bits 60 to 139 touch three 64-bit words, yet must come out as the single run {60, 140}.
  for (size_t i = 60; i < 140; ++i) across[i] = true;
  cases.push_back({"run across words", across});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bitmap b = bitmap_from_bools(c.bits);
    EXPECT_EQ(drain_set(SetBitRunIter(b)), reference_runs(c.bits, true));
    EXPECT_EQ(drain_mask(MaskRunIter(b)), reference_runs(c.bits, false));
  }
  const Bitmap mixed = bitmap_from_bools(cases[0].bits);
  EXPECT_EQ(drain_mask(MaskRunIter(mixed)),
            (std::vector<BitRun>{{0, 2, false}, {2, 6, true}, {6, 7, false}, {7, 8, true}}));
  EXPECT_EQ(drain_set(SetBitRunIter(bitmap_from_bools(cases[1].bits))),
            (std::vector<BitRun>{{0, 130, true}}));
}

TEST(BitmapRuns, SlicedRandomMasksMatchTheBitWalk) {
  std::mt19937 rng(7);
  for (size_t offset = 1; offset <= 7; ++offset) {
    for (uint32_t density : {0u, 50u, 500u, 950u, 1000u}) {
      std::vector<bool> all(offset + 300);
      // Density is in thousandths, so 0 sets no bit and 1000 sets them all.
      for (size_t i = 0; i < all.size(); ++i) all[i] = rng() % 1000 < density;
      const std::vector<bool> bits(all.begin() + long(offset), all.end());
      const Bitmap b = bitmap_from_bools(all).sliced(offset, bits.size());
      SCOPED_TRACE(testing::Message() << "offset " << offset << " density " << density);
      EXPECT_EQ(drain_set(SetBitRunIter(b)), reference_runs(bits, true));
      EXPECT_EQ(drain_mask(MaskRunIter(b)), reference_runs(bits, false));
    }
  }
}

}  // namespace
}  // namespace vexil::arrow
