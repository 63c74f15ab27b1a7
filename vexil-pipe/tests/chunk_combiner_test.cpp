/// Tests of the chunk combiner: which frames it hands out, and when.
#include "vexil-pipe/operators/chunk_combiner.h"

#include "vexil-pipe/tests/pipe_test_util.h"
#include "vexil-testing/testing.h"

namespace vexil::pipe {
namespace {

// An Int64 frame of about `bytes` bytes (eight per row).
DataFrame sized(uint64_t bytes) { return test::int_frame(bytes / 8); }

// Sizes are in bytes throughout. A case feeds its frames one by one, compares the sizes that come
// out of each add, and then checks what finish still held.
TEST(ChunkCombinerTest, HandsOutByTheTarget) {
  constexpr uint64_t kTarget = 4194304;
  // The table relies on a frame's estimated size being its row count times eight, so that is
  // checked before a case runs.
  ASSERT_EQ(frame_estimated_size(sized(100000)), 100000u);
  struct Case {
    const char* what;
    std::vector<uint64_t> adds;
    // The sizes handed out by each add, then by finish (0: nothing).
    std::vector<std::vector<uint64_t>> outputs;
    uint64_t tail;
  };
  std::vector<uint64_t> small(42, 100000);
  std::vector<std::vector<uint64_t>> small_out(42);
  // After 41 frames 4100000 bytes are held, still below 4194304. The 42nd makes 4200000, so that
  // add hands out the lot as one frame and leaves no tail.
  small_out[41] = {4200000};
  const Case cases[] = {
      {"small frames until the target is passed", small, small_out, 0},
      {"a big frame pushes out the held one", {500000, 2000000}, {{}, {500000}}, 2000000},
      {"a frame above the target goes out after the held one", {500000, 5000000}, {{}, {500000, 5000000}}, 0},
      {"a frame above the target alone", {5000000}, {{5000000}}, 0},
      {"a quarter of the target joins (strict test)", {500000, 1048576}, {{}, {}}, 1548576},
      {"frames of height 0 are appended", {800, 0, 0}, {{}, {}, {}}, 800},
      {"nothing added", {}, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ChunkCombiner combiner(kTarget);
    for (size_t i = 0; i < c.adds.size(); ++i) {
      std::vector<uint64_t> got;
      for (const DataFrame& f : combiner.add(sized(c.adds[i]))) got.push_back(frame_estimated_size(f));
      EXPECT_EQ(got, c.outputs[i]) << "add " << i;
    }
    std::optional<DataFrame> tail = combiner.finish();
    // A missing tail counts as size 0 here, which a frame without rows would also give. The next
    // check tells the two apart.
    EXPECT_EQ(tail ? frame_estimated_size(*tail) : 0, c.tail);
    EXPECT_EQ(tail.has_value(), c.tail != 0);
  }
}

TEST(ChunkCombinerTest, FramesOfOtherColumnsAreABrokenInvariant) {
  ChunkCombiner combiner(1 << 20);
  (void)combiner.add(test::int_frame(3));
  // Both frames have the same height and type and differ in the column name alone. The first is 24
  // bytes, far below the target, so it is still held when the second arrives.
  DataFrame other = test::int_frame(3);
  other.columns_mut()[0].rename(NameStr("y"));
  EXPECT_PANIC("These are chunks from the same dataframe", (void)combiner.add(std::move(other)));
}

}  // namespace
}  // namespace vexil::pipe
