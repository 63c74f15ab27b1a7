/// Tests of the stack-depth guard under deep recursion.
#include "vexil-utils/stack_guard.h"

#include "vexil-testing/testing.h"
#include "vexil-utils/worker_pool.h"

namespace vexil {
namespace {

struct Node {
  Node* next = nullptr;
};

// A recursion of a million levels that would overflow any thread stack without the guard.
size_t depth(const Node* n) {
  if (n == nullptr) return 0;
  return stack_guard([&] { return depth(n->next) + 1; });
}

size_t depth_throwing(const Node* n, size_t level) {
  if (n == nullptr) panic(fmt::format("bottom at {}", level));
  return stack_guard([&] { return depth_throwing(n->next, level + 1); });
}

std::vector<Node> chain(size_t n) {
  std::vector<Node> nodes(n);
  for (size_t i = 0; i + 1 < n; ++i) nodes[i].next = &nodes[i + 1];
  return nodes;
}

TEST(StackGuardTest, DeepRecursionCompletes) {
  auto nodes = chain(1'000'000);
  EXPECT_EQ(depth(&nodes[0]), 1'000'000u);
  // The segments are gone afterwards: the guard measures the thread's own stack again.
  EXPECT_GT(remaining_stack(), kStackRedZone);
}

TEST(StackGuardTest, ExceptionsCrossSegments) {
  auto nodes = chain(300'000);
  EXPECT_PANIC("bottom at 300000", depth_throwing(&nodes[0], 0));
  size_t calls = 0;
  stack_guard([&] { ++calls; });
  EXPECT_EQ(calls, 1u);
}

TEST(StackGuardTest, WorksOnWorkerThreads) {
  auto nodes = chain(300'000);
  WorkerPool pool(2, "guard");
  size_t result = pool.install([&] {
    size_t a = 0, b = 0;
    pool.join([&] { a = depth(&nodes[0]); }, [&] { b = depth(&nodes[100'000]); });
    return a + b;
  });
  EXPECT_EQ(result, 500'000u);
}

}  // namespace
}  // namespace vexil
