/// Tests of the call's stop flag: who asks the host, who sees the flag, how long it lives.
#include "vexil-utils/interrupt.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "vexil-testing/testing.h"
#include "vexil-utils/worker_pool.h"

namespace vexil {
namespace {

// Only the thread that installed the check asks it: workers never run host code, but once the host
// reported the interrupt every thread sees the call's stop flag, until the call ends.
TEST(InterruptTest, HostIsAskedOnItsThreadOnly) {
  static int asked = 0;
  asked = 0;
  set_interrupt_check([] {
    ++asked;
    return true;
  });
  {
    InterruptScope call;
    bool on_worker = true;
    std::thread([&] { on_worker = interrupt_requested(); }).join();
    EXPECT_FALSE(on_worker);
    EXPECT_EQ(asked, 0);
    EXPECT_TRUE(interrupt_requested());
    EXPECT_EQ(asked, 1);
    std::thread([&] { on_worker = interrupt_requested(); }).join();
    EXPECT_TRUE(on_worker);
    EXPECT_FALSE(check_interrupt().has_value());
    EXPECT_EQ(asked, 1);  // the flag answers; the host is asked once per call
  }
  set_interrupt_check(nullptr);
  InterruptScope next;
  EXPECT_FALSE(interrupt_requested());
}

// A host thread waiting for the pool keeps asking the host, so the workers' checks see the stop
// while their task runs.
TEST(InterruptTest, PoolWaitAsksTheHost) {
  WorkerPool pool(2, "interrupt");  // the process-wide pool stays unbuilt for the fork tests
  static std::atomic<bool> pressed{false};
  pressed = false;
  set_interrupt_check([] { return pressed.load(); });
  {
    InterruptScope call;
    bool stopped = pool.install([] {
      pressed = true;
      for (int i = 0; i < 20000 && !interrupt_requested(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      return interrupt_requested();
    });
    EXPECT_TRUE(stopped);
  }
  set_interrupt_check(nullptr);
}

}  // namespace
}  // namespace vexil
