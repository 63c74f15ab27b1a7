/// Tests of the process-wide random generator.
#include "vexil-utils/global_random.h"

#include <unistd.h>

#include "vexil-testing/testing.h"

namespace vexil {
namespace {

TEST(GlobalRandomTest, GeneratorSteps) {
  Xoshiro256pp r({1, 2, 3, 4});
  EXPECT_EQ(r.next(), (uint64_t{5} << 23) + 1);
  uint8_t zeros[32] = {};
  auto z = Xoshiro256pp::from_seed_bytes(zeros);
  EXPECT_EQ(z.state()[0], 0xe220a8397b1dcdafULL);  // SplitMix64 from 0
  EXPECT_NE(z.state()[1], 0u);
  uint8_t bytes[32] = {};
  bytes[0] = 1;
  bytes[8] = 2;
  EXPECT_EQ(Xoshiro256pp::from_seed_bytes(bytes).state()[0], 1u);  // little-endian words
  EXPECT_EQ(Xoshiro256pp::from_seed_bytes(bytes).state()[1], 2u);
}

// Runs a child that draws one value and hands it back through a pipe.
uint64_t draw_in_child(bool draw_before_fork) {
  int fds[2];
  EXPECT_EQ(::pipe(fds), 0);
  int code = test::run_in_child({}, [&] {
    uint64_t v = global_random_u64();
    if (draw_before_fork) {
      // A grandchild must not replay its parent's next draw.
      int inner[2];
      if (::pipe(inner) != 0) return false;
      pid_t pid = ::fork();
      if (pid == 0) {
        uint64_t g = global_random_u64();
        (void)!::write(inner[1], &g, sizeof g);
        ::_exit(0);
      }
      uint64_t mine = global_random_u64(), theirs = 0;
      if (::read(inner[0], &theirs, sizeof theirs) != sizeof theirs) return false;
      if (mine == theirs) return false;
    }
    return ::write(fds[1], &v, sizeof v) == sizeof v;
  });
  EXPECT_EQ(code, 0);
  uint64_t v = 0;
  EXPECT_EQ(::read(fds[0], &v, sizeof v), ssize_t(sizeof v));
  ::close(fds[0]);
  ::close(fds[1]);
  return v;
}

TEST(GlobalRandomTest, ProcessesDrawDifferentSequences) {
  EXPECT_NE(draw_in_child(false), draw_in_child(false));
  draw_in_child(true);
}

}  // namespace
}  // namespace vexil
