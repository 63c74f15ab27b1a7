/// Tests of the bounded channel and of owned threads: back-pressure, both ends going away, and
/// failures carried to the joiner.
#include "vexil-utils/channel.h"

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "vexil-testing/testing.h"
#include "vexil-utils/owned_thread.h"

namespace vexil {
namespace {

using namespace std::chrono_literals;

TEST(ChannelTest, OrderAndEndOfStream) {
  auto [tx, rx] = make_channel<int>(2);
  // The sender moves into the thread's function, so no sender stays on this side to keep the
  // channel open. The receive loop below ends only on nullopt, which comes once every sender is
  // gone.
  ASSERT_OK_AND_ASSIGN(OwnedThread producer, OwnedThread::start([tx = std::move(tx)]() mutable -> Status {
                         for (int i = 0; i < 100; ++i) EXPECT_TRUE(tx.send(i));
                         return ok();
                       }));
  std::vector<int> got;
  while (std::optional<int> v = rx.recv()) got.push_back(*v);
  ASSERT_EQ(got.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(got[i], i);
  ASSERT_OK(producer.join());
}

TEST(ChannelTest, FullChannelBlocksUntilReceived) {
  auto [tx, rx] = make_channel<int>(1);
  ASSERT_TRUE(tx.send(1));
  std::atomic<bool> second_sent{false};
  std::thread t([&, tx2 = tx]() mutable {
    EXPECT_TRUE(tx2.send(2));
    second_sent = true;
  });
  // Gives the thread time to reach the full channel. A slow thread cannot fail the next check
  // wrongly, since it has not sent yet either.
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(second_sent.load());
  // Taking 1 frees the only slot, so the blocked send can finish; joining before this would wait
  // for ever.
  EXPECT_EQ(rx.recv(), 1);
  t.join();
  EXPECT_TRUE(second_sent.load());
  EXPECT_EQ(rx.recv(), 2);
}

TEST(ChannelTest, BlockedSenderWakesWhenReceiverGoes) {
  auto [tx, rx] = make_channel<int>(1);
  ASSERT_TRUE(tx.send(1));
  // Written by the thread and read only after the join, so it needs no atomic.
  std::optional<bool> result;
  std::thread t([&] { result = tx.send(2); });
  // If the thread is late, its send finds the receiver already gone and still returns false.
  std::this_thread::sleep_for(50ms);
  { Receiver<int> gone = std::move(rx); }
  t.join();
  EXPECT_EQ(result, false);
  EXPECT_FALSE(tx.send(3));
}

TEST(ChannelTest, ReceiverEndsWhenEverySenderCopyIsGone) {
  auto [tx, rx] = make_channel<int>(4);
  {
    Sender<int> copy = tx;
    ASSERT_TRUE(copy.send(7));
  }
  { Sender<int> last = std::move(tx); }
  // A value queued before the last sender went is still delivered; the end shows only after it.
  EXPECT_EQ(rx.recv(), 7);
  EXPECT_EQ(rx.recv(), std::nullopt);
}

TEST(OwnedThreadTest, OutcomeReachesEveryJoiner) {
  ASSERT_OK_AND_ASSIGN(OwnedThread failing,
                       OwnedThread::start([]() -> Status { return EngineError::compute("disk full"); }));
  EXPECT_ENGINE_ERROR(ComputeError, "disk full", failing.join());
  // A second join, also from another thread, reports the same failure.
  std::thread other([&] { EXPECT_ENGINE_ERROR(ComputeError, "disk full", failing.join()); });
  other.join();
  EXPECT_TRUE(failing.finished());

  ASSERT_OK_AND_ASSIGN(OwnedThread throwing,
                       OwnedThread::start([]() -> Status { throw std::runtime_error("thrown"); }));
  // The exception leaves the thread's function and is thrown again, with its type, in the joining
  // thread.
  EXPECT_THROW((void)throwing.join(), std::runtime_error);
}

}  // namespace
}  // namespace vexil
