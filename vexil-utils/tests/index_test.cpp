/// Tests of the row-index bounds check and the parallel scatter.
#include "vexil-utils/index.h"

#include <numeric>
#include <random>

#include "vexil-testing/testing.h"
#include "vexil-utils/worker_pool.h"

namespace vexil {
namespace {

TEST(IndexTest, BoundsCheck) {
  EXPECT_OK(check_indices_in_bounds(std::vector<RowIdx>{0, 4, 2}, 5));
  EXPECT_ENGINE_ERROR(OutOfBounds, "indices are out of bounds",
                      check_indices_in_bounds(std::vector<RowIdx>{0, 5, 2}, 5));
  EXPECT_OK(check_indices_in_bounds({}, 0));
  EXPECT_ENGINE_ERROR(OutOfBounds, "out of bounds", check_indices_in_bounds(std::vector<RowIdx>{0}, 0));
  EXPECT_EQ(msg_indices_out_of_bounds().text(), "indices are out of bounds");
}

// The scatter runs on the process-wide pool, so each pool size gets a process of its own.
bool scatter_matches_reference() {
  std::vector<std::pair<RowIdx, RowIdx>> small{{10, 2}, {20, 0}, {30, 1}};
  std::vector<RowIdx> out;
  place_at_positions(small, out);
  if (out != std::vector<RowIdx>{20, 30, 10}) return false;
  place_at_positions({}, out);
  if (!out.empty()) return false;
  for (size_t n : {5u, 30u, 100u, 100000u}) {
    std::vector<RowIdx> perm(n);
    std::iota(perm.begin(), perm.end(), 0);
    std::shuffle(perm.begin(), perm.end(), std::mt19937(42));
    std::vector<std::pair<RowIdx, RowIdx>> pairs(n);
    std::vector<RowIdx> expected(n);
    for (size_t i = 0; i < n; ++i) {
      pairs[i] = {RowIdx(i * 3), perm[i]};
      expected[perm[i]] = RowIdx(i * 3);
    }
    place_at_positions(pairs, out);
    if (out != expected) return false;
  }
  // A position past the end panics instead of writing outside the output.
  try {
    std::vector<std::pair<RowIdx, RowIdx>> bad{{1, 0}, {2, 7}};
    place_at_positions(bad, out);
    return false;
  } catch (const Panic&) {
  }
  return true;
}

TEST(IndexTest, PlaceAtPositions) {
  for (const char* threads : {"1", "4"}) {
    SCOPED_TRACE(threads);
    EXPECT_EQ(test::run_in_child({{"VEXIL_MAX_THREADS", threads}}, scatter_matches_reference), 0);
  }
}

}  // namespace
}  // namespace vexil
