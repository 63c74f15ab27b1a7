/// Tests of the once-filled cell behind the column and schema caches.
#include "vexil-core/frame/once_cell.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace vexil {
namespace {

// Exercises a cell that is filled at most once and then hands out the stored value until it is
// reset. Eight threads race to fill one cell and must all see the same pointer from a single
// build. The other tests cover copying, resetting and a build that throws.
TEST(OnceCell, ConcurrentFillBuildsOnceAndSharesTheValue) {
  OnceCell<std::shared_ptr<int>> cell;
  std::atomic<int> builds{0};
  std::vector<const int*> seen(8);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < seen.size(); ++t) {
    threads.emplace_back([&, t] {
      seen[t] = cell.get_or_init([&] {
                      builds.fetch_add(1);
                      return std::make_shared<int>(7);
                    }).get();
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(builds.load(), 1);
  for (const int* p : seen) EXPECT_EQ(p, seen[0]);
}

TEST(OnceCell, CopyKeepsAFilledValueAndResetEmpties) {
  OnceCell<std::shared_ptr<int>> cell;
  OnceCell<std::shared_ptr<int>> empty_copy(cell);
  EXPECT_FALSE(empty_copy.is_filled());
  cell.set(std::make_shared<int>(3));
  OnceCell<std::shared_ptr<int>> copy(cell);
  ASSERT_TRUE(copy.is_filled());
  // The copy shares the pointer of the source but has its own filled state, so resetting the
  // source later leaves it filled.
  EXPECT_EQ(copy.get()->get(), cell.get()->get());
  cell.set(std::make_shared<int>(4));  // a filled cell keeps its value
  EXPECT_EQ(**cell.get(), 3);
  cell.reset();
  EXPECT_FALSE(cell.is_filled());
  EXPECT_TRUE(copy.is_filled());
}

TEST(OnceCell, ThrowingBuildLeavesTheCellEmpty) {
  OnceCell<int> cell;
  EXPECT_THROW(cell.get_or_init([]() -> int { throw 1; }), int);
  EXPECT_FALSE(cell.is_filled());
  // A build that threw does not use up the cell; the next call runs its own build.
  EXPECT_EQ(cell.get_or_init([] { return 5; }), 5);
}

}  // namespace
}  // namespace vexil
