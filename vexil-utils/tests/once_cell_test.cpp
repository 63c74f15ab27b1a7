/// Tests of the once-filled cell behind the column, schema and expression-type caches.
#include "vexil-utils/once_cell.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

namespace vexil {
namespace {

TEST(OnceCellTest, ConcurrentFillBuildsOnceAndSharesTheValue) {
  OnceCell<std::shared_ptr<int>> cell;
  std::atomic<int> builds{0};
  // Sized up front so that each thread writes only its own element, which needs no lock; the
  // elements are read after the joins.
  std::vector<const int*> seen(8);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < seen.size(); ++t) {
    threads.emplace_back([&, t] {
      seen[t] = cell.get_or_init([&] {
                      builds.fetch_add(1);
                      return std::make_shared<int>(7);
                    })
                    .get();
    });
  }
  for (auto& th : threads) th.join();
  // The count alone would miss a caller handed a different object, so the addresses of the shared
  // int are compared as well.
  EXPECT_EQ(builds.load(), 1);
  for (const int* p : seen) EXPECT_EQ(p, seen[0]);
}

TEST(OnceCellTest, ConcurrentSetKeepsOneValueForEveryone) {
  // A cell takes its first value only once, so each round races six threads on a fresh one.
  for (int round = 0; round < 20; ++round) {
    OnceCell<int> cell;
    std::vector<const int*> seen(6);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < seen.size(); ++t) {
      // The result of set refers to the value the cell kept, which may be another thread's, so all
      // six addresses must equal cell.get().
      threads.emplace_back([&, t] { seen[t] = &cell.set(static_cast<int>(t)); });
    }
    for (auto& th : threads) th.join();
    for (const int* p : seen) EXPECT_EQ(p, cell.get());
  }
}

TEST(OnceCellTest, CopyKeepsAFilledValueAndResetEmpties) {
  OnceCell<std::shared_ptr<int>> cell;
  OnceCell<std::shared_ptr<int>> empty_copy(cell);
  EXPECT_FALSE(empty_copy.is_filled());
  cell.set(std::make_shared<int>(3));
  OnceCell<std::shared_ptr<int>> copy(cell);
  ASSERT_TRUE(copy.is_filled());
  // Copying the cell copies the shared_ptr, so both cells point at the same int.
  EXPECT_EQ(copy.get()->get(), cell.get()->get());
  EXPECT_EQ(*cell.set(std::make_shared<int>(4)), 3);  // a filled cell keeps its value
  EXPECT_EQ(**cell.get(), 3);
  cell.reset();
  EXPECT_FALSE(cell.is_filled());
  EXPECT_TRUE(copy.is_filled());
}

TEST(OnceCellTest, MoveTakeAndReplace) {
  OnceCell<std::vector<int>> cell(std::vector<int>{1, 2});
  const std::vector<int>* held = cell.get();
  OnceCell<std::vector<int>> moved(std::move(cell));
  EXPECT_FALSE(cell.is_filled());
  EXPECT_EQ(moved.get(), held);  // the value itself is not moved
  cell = moved;
  ASSERT_TRUE(cell.is_filled());
  // Copy assignment builds a second vector. The one at held is still alive in moved, so the
  // addresses must differ.
  EXPECT_NE(cell.get(), held);
  moved.reset(std::vector<int>{9});
  EXPECT_EQ(*moved.get(), std::vector<int>{9});
  moved.get_mut()->push_back(8);
  EXPECT_EQ(moved.take(), (std::vector<int>{9, 8}));
  EXPECT_FALSE(moved.is_filled());
  EXPECT_EQ(moved.take(), std::nullopt);
  moved = std::move(cell);
  EXPECT_EQ(*moved.get(), (std::vector<int>{1, 2}));
}

TEST(OnceCellTest, ThrowingBuildLeavesTheCellEmpty) {
  OnceCell<int> cell;
  // The exception thrown by the builder passes through get_or_init to its caller, and the cell can
  // still be filled afterwards.
  EXPECT_THROW(cell.get_or_init([]() -> int { throw 1; }), int);
  EXPECT_FALSE(cell.is_filled());
  EXPECT_EQ(cell.get_or_init([] { return 5; }), 5);
}

TEST(OnceCellTest, WaitersBuildAfterAFailedBuild) {
  // The first builder fails while others wait; exactly one of the others then builds.
  OnceCell<int> cell;
  std::atomic<int> attempts{0};
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&] {
      try {
        int v = cell.get_or_init([&] {
          // Only the first builder to run sees 0. Its sleep gives the other threads time to arrive
          // while the build is in progress.
          if (attempts.fetch_add(1) == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            throw std::runtime_error("first build fails");
          }
          return 42;
        });
        EXPECT_EQ(v, 42);
      } catch (const std::runtime_error&) {
        failures.fetch_add(1);
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 1);
  // Attempt 1 throws to its own caller, attempt 2 stores 42, and the other four threads get that
  // value without building.
  EXPECT_EQ(attempts.load(), 2);
  EXPECT_EQ(*cell.get(), 42);
}

}  // namespace
}  // namespace vexil
