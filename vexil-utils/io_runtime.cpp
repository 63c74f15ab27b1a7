/// The I/O runtime: its one-time build, its worker threads, the blocking run of an operation, and
/// the threads' end at process exit and absence in a forked child.
#include "vexil-utils/io_runtime.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <exception>
#include <future>
#include <mutex>
#include <new>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "vexil-error/env.h"
#include "vexil-utils/diagnostics.h"
#include "vexil-utils/env_switches.h"
#include "vexil-utils/interrupt.h"
#include "vexil-utils/sys.h"

namespace vexil {

namespace {

// One operation handed to the runtime; it lives on the stack of the thread that waits for it.
struct RuntimeTask {
  explicit RuntimeTask(detail::FnRef f) : fn(f) {}
  detail::FnRef fn;
  std::exception_ptr error;
  std::mutex mu;
  std::condition_variable cv;
  bool finished = false;

  void finish() {
    // Notified under the lock: the waiter may destroy the task as soon as it sees it finished.
    std::lock_guard lock(mu);
    finished = true;
    cv.notify_one();
  }

  void wait() {
    // The waiter sleeps in short slices and asks for interrupts between them: on the host's thread
    // that asks the host, so a Ctrl-C sets the stop flag the operation's loops check.
    constexpr std::chrono::milliseconds kWaitSlice{10};
    std::unique_lock lock(mu);
    while (!cv.wait_for(lock, kWaitSlice, [&] { return finished; })) {
      lock.unlock();
      interrupt_requested();
      lock.lock();
    }
  }
};

}  // namespace

struct IoRuntime::State {
  std::mutex mu;
  std::condition_variable work;
  std::deque<RuntimeTask*> queue;
  size_t running = 0;       // tasks taken by a thread and not finished yet
  size_t pool_waiters = 0;  // WorkerPool workers waiting for a task
  bool stop = false;
  // Threads of this process. A forked child has none: the parent's handles are left behind (they
  // cannot be joined there) and `lost` makes the next `run` start new ones.
  std::vector<std::thread>* threads = new std::vector<std::thread>();
  std::vector<std::vector<std::thread>*> left_behind;  // handles of the parent's threads, never used
  bool lost = false;

  ~State() { delete threads; }

  Status start_threads(uint64_t n);
  void worker_loop();
};

namespace {

thread_local const IoRuntime::State* tls_runtime = nullptr;

std::atomic<int (*)(uint64_t)> g_spawn_check{nullptr};

// Linux keeps at most 15 bytes of a thread name.
void name_thread(std::thread& t, size_t index) {
  const std::string name = fmt::format("vexil-async-{}", index).substr(0, 15);
  ::pthread_setname_np(t.native_handle(), name.c_str());
}

}  // namespace

// Called with `mu` held, or before the state is shared. All or nothing: the new threads wait at a
// gate, away from `mu`, until every one has started; when one cannot start, the gate turns the
// others back and they are joined, so nothing is left running and the next start begins from none.
Status IoRuntime::State::start_threads(uint64_t n) {
  if (n > 1) {
    if (auto room = startable_thread_count(); room && n > *room) {
      return EngineError::compute("failed to spawn thread: the system can start at most {} more threads", *room);
    }
  }
  std::promise<bool> opened;
  std::shared_future<bool> gate = opened.get_future().share();
  std::vector<std::thread> started;
  auto refused = [&](std::string reason) -> Status {
    opened.set_value(false);
    for (std::thread& t : started) t.join();
    return EngineError::compute("failed to spawn thread: {}", reason);
  };
  try {
    AsyncSignalsBlocked blocked;
    // Reserved up front, so handing the started threads over cannot fail.
    threads->reserve(threads->size() + n);
    started.reserve(n);
    for (uint64_t i = 0; i < n; ++i) {
      if (auto check = g_spawn_check.load(); check != nullptr) {
        if (int err = check(i); err != 0) throw std::system_error(err, std::generic_category());
      }
      started.emplace_back([this, gate] {
        if (gate.get()) worker_loop();
      });
      name_thread(started.back(), i);
    }
  } catch (const std::system_error& e) {
    return refused(IoError::from_errno(e.code().value()).debug());
  } catch (const std::length_error&) {
    return refused(fmt::format("{} threads are more than a process can hold", n));
  } catch (const std::bad_alloc&) {
    return refused(fmt::format("{} threads are more than a process can hold", n));
  }
  for (std::thread& t : started) threads->push_back(std::move(t));
  opened.set_value(true);
  return ok();
}

void IoRuntime::State::worker_loop() {
  tls_runtime = this;
  std::unique_lock lock(mu);
  while (true) {
    work.wait(lock, [&] { return stop || !queue.empty(); });
    if (queue.empty()) return;  // stopped and drained
    RuntimeTask* task = queue.front();
    queue.pop_front();
    ++running;
    lock.unlock();
    try {
      task->fn();
    } catch (...) {
      task->error = std::current_exception();
    }
    // Free again before the waiter wakes, so its next operation finds this thread.
    lock.lock();
    --running;
    lock.unlock();
    task->finish();
    lock.lock();
  }
}

IoRuntime::IoRuntime(uint64_t workers, std::unique_ptr<State> state) : workers_(workers), state_(std::move(state)) {}

IoRuntime::~IoRuntime() { shutdown(); }

Result<std::unique_ptr<IoRuntime>> IoRuntime::start(uint64_t workers) {
  auto state = std::make_unique<State>();
  VEXIL_TRY(state->start_threads(workers));
  return std::unique_ptr<IoRuntime>(new IoRuntime(workers, std::move(state)));
}

bool IoRuntime::on_runtime_thread() const { return tls_runtime == state_.get(); }

Status IoRuntime::run(detail::FnRef op) const {
  RuntimeTask task(op);
  WorkerPool& pool = worker_pool();
  const bool pool_worker = pool.is_worker_thread();
  bool in_place = on_runtime_thread();
  if (!in_place) {
    std::lock_guard lock(state_->mu);
    if (state_->lost) {
      VEXIL_TRY(state_->start_threads(workers_));
      state_->lost = false;
    }
    // The caller runs the operation itself when every runtime thread is taken, or when it is the
    // last pool worker not waiting here: an operation may hand work to the pool, and a pool whose
    // workers all wait, or a runtime thread waiting for a worker that waits for it, never finishes.
    in_place = state_->stop || state_->threads->size() <= state_->running + state_->queue.size() ||
               (pool_worker && state_->pool_waiters + 1 >= pool.thread_count());
    if (!in_place) {
      state_->queue.push_back(&task);
      if (pool_worker) ++state_->pool_waiters;
    }
  }
  if (in_place) {
    op();
    return ok();
  }
  state_->work.notify_one();
  task.wait();
  if (pool_worker) {
    std::lock_guard lock(state_->mu);
    --state_->pool_waiters;
  }
  if (task.error) std::rethrow_exception(task.error);
  return ok();
}

void IoRuntime::shutdown() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(state_->mu);
    state_->stop = true;
    threads.swap(*state_->threads);
  }
  state_->work.notify_all();
  for (std::thread& t : threads) {
    if (t.get_id() == std::this_thread::get_id()) {
      t.detach();
    } else {
      t.join();
    }
  }
}

namespace {

std::mutex g_build_mutex;
// Never destroyed: the threads are stopped and joined by an exit handler, before static objects go.
IoRuntime* g_runtime = nullptr;

Result<uint64_t> configured_workers() {
  if (std::optional<std::string> text = env_text("VEXIL_ASYNC_THREAD_COUNT")) {
    auto parsed = parse_u64_decimal(*text);
    if (!parsed) return EngineError::compute("integer: {}", parse_int_error_debug(parsed.error()));
    if (*parsed == 0) return EngineError::compute("Worker threads cannot be set to 0");
    return *parsed;
  }
  return std::clamp<uint64_t>(worker_pool().thread_count(), 1, 4);
}

void runtime_at_exit() {
  if (g_runtime) g_runtime->shutdown();
}

}  // namespace

// Fork handlers: the child inherits the locks free and the runtime without threads.
struct IoRuntimeFork {
  static void before() {
    g_build_mutex.lock();
    if (g_runtime) g_runtime->state_->mu.lock();
  }
  static void parent() {
    if (g_runtime) g_runtime->state_->mu.unlock();
    g_build_mutex.unlock();
  }
  static void child() {
    if (g_runtime) {
      IoRuntime::State& s = *g_runtime->state_;
      s.mu.unlock();
      // The parent's tasks and waiters belong to threads the child does not have.
      s.queue.clear();
      s.running = 0;
      s.pool_waiters = 0;
      // The parent's thread handles cannot be joined here; they are left behind.
      s.left_behind.push_back(s.threads);
      s.threads = new std::vector<std::thread>();
      s.lost = true;
    }
    g_build_mutex.unlock();
  }
};

void detail::set_io_runtime_spawn_check(int (*check)(uint64_t index)) { g_spawn_check.store(check); }

Result<const IoRuntime*> io_runtime() {
  static std::once_flag atfork_once;
  std::call_once(atfork_once, [] {
    ::pthread_atfork(&IoRuntimeFork::before, &IoRuntimeFork::parent, &IoRuntimeFork::child);
  });
  std::lock_guard lock(g_build_mutex);
  if (g_runtime) return g_runtime;
  VEXIL_ASSIGN_OR_RETURN(uint64_t workers, configured_workers());
  if (is_verbose_enabled()) write_diagnostic(fmt::format("Async thread count: {}\n", workers));
  VEXIL_ASSIGN_OR_RETURN(std::unique_ptr<IoRuntime> runtime, IoRuntime::start(workers));
  g_runtime = runtime.release();
  std::atexit(&runtime_at_exit);
  return g_runtime;
}

}  // namespace vexil
