/// Tests of the file sinks' writer thread: chunk order across batches, a failed write as the next
/// send's error, and an exception on the thread reaching the caller.
#include "vexil-pipe/executors/sinks/output/file_writer.h"

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "vexil-testing/testing.h"

namespace vexil::pipe {
namespace {

TEST(FileWriterLinkTest, WritesInChunkOrderOnceNoSmallerNumberCanCome) {
  auto written = std::make_shared<std::vector<int>>();
  FileWriterCalls<int> calls;
  calls.write = [written](int v) {
    written->push_back(v);
    return ok();
  };
  calls.finish = [] { return ok(); };
  ASSERT_OK_AND_ASSIGN(FileWriterLink<int> link, FileWriterLink<int>::start(8, 3, true, std::move(calls)));
  // Batches of at most 3 chunks, each batch's numbers in any order; chunk 4 came in two parts.
  const std::pair<uint32_t, int> sends[] = {{2, 20}, {0, 0}, {1, 10}, {4, 40}, {3, 30}, {4, 41}, {5, 50}, {6, 60}};
  for (auto [no, v] : sends) ASSERT_OK(link.send(no, v));
  ASSERT_OK(link.finish());
  EXPECT_EQ(*written, (std::vector<int>{0, 10, 20, 30, 40, 41, 50, 60}));
  EXPECT_PANIC("called `Option::unwrap()` on a `None` value", (void)link.finish());
}

TEST(FileWriterLinkTest, AFailedWriteIsTheNextSendsError) {
  FileWriterCalls<int> calls;
  calls.write = [](int v) -> Status {
    if (v == 1) return EngineError::compute("disk full");
    return ok();
  };
  calls.finish = [] { return ok(); };
  ASSERT_OK_AND_ASSIGN(FileWriterLink<int> link, FileWriterLink<int>::start(2, 1, false, std::move(calls)));
  ASSERT_OK(link.send(0, 1));
  Status st = ok();
  for (int i = 0; i < 10000 && st; ++i) {
    st = link.send(uint32_t(i + 1), 0);
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  EXPECT_ENGINE_ERROR(ComputeError, "disk full", st);
  EXPECT_ENGINE_ERROR(ComputeError, "disk full", link.finish());
}

TEST(FileWriterLinkTest, AnExceptionOnTheThreadReachesTheCaller) {
  FileWriterCalls<int> calls;
  calls.write = [](int) -> Status { throw std::runtime_error("thrown on the writer thread"); };
  calls.finish = [] { return ok(); };
  ASSERT_OK_AND_ASSIGN(FileWriterLink<int> link, FileWriterLink<int>::start(2, 1, false, std::move(calls)));
  ASSERT_OK(link.send(0, 1));
  EXPECT_THROW((void)link.finish(), std::runtime_error);
}

}  // namespace
}  // namespace vexil::pipe
