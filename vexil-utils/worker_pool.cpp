/// WorkerPool machinery: worker threads, per-worker deques with stealing, sleeping and the global pool.
#include "vexil-utils/worker_pool.h"

#include <pthread.h>
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "vexil-error/debug_text.h"
#include "vexil-error/env.h"
#include "vexil-error/error.h"
#include "vexil-error/lazy_cell.h"
#include "vexil-error/panic.h"
#include "vexil-utils/env_switches.h"
#include "vexil-utils/interrupt.h"
#include "vexil-utils/sys.h"

namespace vexil {

namespace {

// The pool a worker thread belongs to and its index there.
struct WorkerIdentity {
  const void* pool = nullptr;
  size_t index = 0;
};
thread_local WorkerIdentity tls_worker;

// A mutex-guarded deque: the owner pushes and pops at the back, thieves take from the front.
struct JobQueue {
  std::mutex mu;
  std::deque<detail::Job*> jobs;
};

// Linux keeps at most 15 bytes of a thread name; cut on a character boundary. Named by the creating
// thread, so the names are in place when the pool's constructor returns.
void set_os_thread_name(std::thread& t, const std::string& name) {
  size_t n = std::min<size_t>(name.size(), 15);
  while (n > 0 && n < name.size() && (uint8_t(name[n]) & 0xC0) == 0x80) --n;
  std::string cut = name.substr(0, n);
  ::pthread_setname_np(t.native_handle(), cut.c_str());
}

}  // namespace

struct WorkerPool::State {
  std::vector<std::unique_ptr<JobQueue>> queues;
  JobQueue injector;
  std::vector<std::thread> threads;
  std::atomic<uint64_t> epoch{0};
  std::atomic<int> sleepers{0};
  std::mutex sleep_mu;
  std::condition_variable sleep_cv;
  std::atomic<bool> stop{false};
  // Workers past their start; the constructor waits for all of them.
  std::atomic<size_t> started{0};

  detail::Job* take_front(JobQueue& q) {
    std::lock_guard lock(q.mu);
    if (q.jobs.empty()) return nullptr;
    detail::Job* j = q.jobs.front();
    q.jobs.pop_front();
    return j;
  }

  detail::Job* find_work(size_t me) {
    {
      JobQueue& own = *queues[me];
      std::lock_guard lock(own.mu);
      if (!own.jobs.empty()) {
        detail::Job* j = own.jobs.back();
        own.jobs.pop_back();
        return j;
      }
    }
    if (detail::Job* j = take_front(injector)) return j;
    size_t n = queues.size();
    for (size_t k = 1; k < n; ++k) {
      if (detail::Job* j = take_front(*queues[(me + k) % n])) return j;
    }
    return nullptr;
  }

  // Sleeps until the epoch moves past `seen` or `pred` holds. Wakers bump the epoch before reading
  // the sleeper count, and sleepers count themselves before re-reading the epoch (both sequentially
  // consistent), so a wake-up is never lost.
  template <class Pred>
  void sleep(uint64_t seen, Pred pred) {
    std::unique_lock lock(sleep_mu);
    sleepers.fetch_add(1);
    while (epoch.load() == seen && !pred()) sleep_cv.wait(lock);
    sleepers.fetch_sub(1);
  }

  void wake(bool all) {
    epoch.fetch_add(1);
    if (sleepers.load() > 0) {
      std::lock_guard lock(sleep_mu);
      if (all) {
        sleep_cv.notify_all();
      } else {
        sleep_cv.notify_one();
      }
    }
  }

  void worker_loop(const WorkerPool* pool, size_t me) {
    tls_worker = WorkerIdentity{pool, me};
    started.fetch_add(1, std::memory_order_release);
    started.notify_all();
    for (;;) {
      uint64_t seen = epoch.load();
      if (detail::Job* j = find_work(me)) {
        j->execute(j);
        continue;
      }
      if (stop.load(std::memory_order_acquire)) break;
      sleep(seen, [this] { return stop.load(std::memory_order_acquire); });
    }
  }

  void stop_and_join() {
    stop.store(true, std::memory_order_release);
    wake(true);
    for (auto& t : threads) t.join();
    threads.clear();
  }
};

bool spawn_detached_thread(void (*fn)(void*), void* arg) noexcept {
  try {
    AsyncSignalsBlocked blocked;
    std::thread(fn, arg).detach();
    return true;
  } catch (...) {
    return false;
  }
}

std::string worker_thread_name(std::string_view prefix, size_t index) {
  return fmt::format("{}-{}", prefix, index);
}

WorkerPool::WorkerPool(size_t threads, std::string name_prefix)
    : threads_(threads == 0 ? processor_count() : threads), state_(std::make_unique<State>()) {
  if (sequential()) return;
  for (size_t i = 0; i < threads_; ++i) state_->queues.push_back(std::make_unique<JobQueue>());
  std::optional<std::system_error> failure;
  {
    AsyncSignalsBlocked blocked;
    try {
      state_->threads.reserve(threads_);
      for (size_t i = 0; i < threads_; ++i) {
        state_->threads.emplace_back([st = state_.get(), this, i] { st->worker_loop(this, i); });
        set_os_thread_name(state_->threads.back(), worker_thread_name(name_prefix, i));
      }
    } catch (const std::system_error& e) {
      failure.emplace(e);
    }
  }
  if (failure) {
    state_->stop_and_join();
    IoError io = IoError::from_errno(failure->code().value());
    panic(fmt::format("could not spawn threads: ThreadPoolBuildError {{ kind: IOError({}) }}", io.debug()));
  }
  // A pool is handed out only once every worker has started: a fork right after it must not copy a
  // thread halfway through its start, whose held allocator locks the child would inherit.
  for (size_t n; (n = state_->started.load(std::memory_order_acquire)) < state_->threads.size();) {
    state_->started.wait(n, std::memory_order_acquire);
  }
}

WorkerPool::~WorkerPool() { state_->stop_and_join(); }

bool WorkerPool::is_worker_thread() const { return tls_worker.pool == this; }

std::optional<size_t> WorkerPool::current_thread_index() const {
  if (tls_worker.pool != this) return std::nullopt;
  return tls_worker.index;
}

void WorkerPool::push_local(detail::Job* job) {
  {
    JobQueue& q = *state_->queues[tls_worker.index];
    std::lock_guard lock(q.mu);
    q.jobs.push_back(job);
  }
  state_->wake(false);
}

bool WorkerPool::pop_local_if(detail::Job* job) {
  JobQueue& q = *state_->queues[tls_worker.index];
  std::lock_guard lock(q.mu);
  if (q.jobs.empty() || q.jobs.back() != job) return false;
  q.jobs.pop_back();
  return true;
}

void WorkerPool::wait_until(const std::atomic<bool>& done) {
  size_t me = tls_worker.index;
  int idle_rounds = 0;
  while (!done.load(std::memory_order_acquire)) {
    uint64_t seen = state_->epoch.load();
    if (detail::Job* j = state_->find_work(me)) {
      j->execute(j);
      idle_rounds = 0;
      continue;
    }
    if (done.load(std::memory_order_acquire)) break;
    // A short spin catches siblings that are about to finish without paying for a sleep.
    if (++idle_rounds < 64) {
      std::this_thread::yield();
      continue;
    }
    state_->sleep(seen, [&] { return done.load(std::memory_order_acquire); });
  }
}

void WorkerPool::complete(std::atomic<bool>& done) {
  State* st = state_.get();
  done.store(true, std::memory_order_release);
  st->wake(true);
}

namespace {

// A task handed over by a thread outside the pool, which sleeps on the latch until it ran.
struct OutsideJob : detail::Job {
  explicit OutsideJob(detail::FnRef f) : fn(f) { execute = &run; }
  static void run(detail::Job* j) {
    auto* self = static_cast<OutsideJob*>(j);
    try {
      self->fn();
    } catch (...) {
      self->error = std::current_exception();
    }
    std::lock_guard lock(self->mu);
    self->finished = true;
    self->cv.notify_one();
  }
  detail::FnRef fn;
  std::exception_ptr error;
  std::mutex mu;
  std::condition_variable cv;
  bool finished = false;
};

}  // namespace

void WorkerPool::run_outside(detail::FnRef f) {
  OutsideJob job(f);
  {
    std::lock_guard lock(state_->injector.mu);
    state_->injector.jobs.push_back(&job);
  }
  state_->wake(false);
  {
    // The host's thread waits in short slices and asks the host between them, so a Ctrl-C sets the
    // stop flag the workers check while this thread would otherwise sleep.
    constexpr std::chrono::milliseconds kWaitSlice{10};
    std::unique_lock lock(job.mu);
    while (!job.cv.wait_for(lock, kWaitSlice, [&] { return job.finished; })) {
      lock.unlock();
      interrupt_requested();
      lock.lock();
    }
  }
  if (job.error) std::rethrow_exception(job.error);
}

void Scope::record(std::exception_ptr e) {
  std::lock_guard lock(mu_);
  if (!first_error_) first_error_ = std::move(e);
}

void Scope::task_done() {
  WorkerPool* pool = pool_;
  if (pending_.fetch_sub(1, std::memory_order_acq_rel) == 1) pool->complete(all_done_);
}

void Scope::enqueue(detail::Job* job) {
  if (pool_->sequential()) {
    inline_queue_.push_back(job);
  } else if (pool_->is_worker_thread()) {
    pool_->push_local(job);
  } else {
    // A spawn from a thread outside the pool (a scope handle passed out of its body).
    {
      std::lock_guard lock(pool_->state_->injector.mu);
      pool_->state_->injector.jobs.push_back(job);
    }
    pool_->state_->wake(false);
  }
}

void Scope::run_inline_queue() {
  for (size_t i = 0; i < inline_queue_.size(); ++i) inline_queue_[i]->execute(inline_queue_[i]);
  inline_queue_.clear();
}

// ---- the process-wide pool ----

namespace {

struct PoolSettings {
  size_t threads;
  std::string prefix;
  WorkerPool* pool;
};

struct GlobalPool {
  explicit GlobalPool(PoolSettings s) : threads(s.threads), prefix(std::move(s.prefix)), pool(s.pool) {}
  size_t threads;
  std::string prefix;
  std::atomic<WorkerPool*> pool;
};

std::mutex g_rebuild_mu;

PoolSettings build_worker_pool();

auto& global_pool_cell() {
  static LazyCell<GlobalPool, PoolSettings (*)()> cell(&build_worker_pool);
  return cell;
}

void before_fork() { g_rebuild_mu.lock(); }
void after_fork_parent() { g_rebuild_mu.unlock(); }
void after_fork_child() {
  g_rebuild_mu.unlock();
  // The parent's workers do not exist here; the old pool is left untouched (its locks may be held).
  if (global_pool_cell().is_built()) global_pool_cell().get().pool.store(nullptr);
}

PoolSettings build_worker_pool() {
  std::string prefix = env_text("VEXIL_THREAD_NAME").value_or("vexil");
  size_t threads;
  std::optional<std::string> text = env_text("VEXIL_MAX_THREADS");
  if (text) {
    // A bad setting is not remembered either: once the variable is fixed, the next use builds.
    auto parsed = parse_u64_decimal(*text);
    if (!parsed) {
      throw TransientPanic(fmt::format(
          "VEXIL_MAX_THREADS must be a whole number of threads, not \"{}\"", escape_controls(*text)));
    }
    threads = size_t(*parsed);
  } else {
    threads = processor_count();
  }
  // A start the system cannot grant fails at once (starting threads until the kernel refuses takes
  // minutes for huge counts) and is not remembered: the user may fix the variable and call again.
  auto refused = [&](const std::string& why) -> TransientPanic {
    std::string message = why;
    if (text) message += fmt::format(" (VEXIL_MAX_THREADS={})", escape_controls(*text));
    return TransientPanic(std::move(message));
  };
  if (threads > 1) {
    if (auto room = startable_thread_count(); room && threads > *room) {
      IoError io = IoError::from_errno(EAGAIN);
      throw refused(fmt::format(
          "could not spawn threads: ThreadPoolBuildError {{ kind: IOError({}) }}: the system can "
          "start at most {} more threads",
          io.debug(), *room));
    }
  }
  // Before any worker exists, so each thread's arena follows the setting.
  fit_allocator_to_memory_limit();
  static std::once_flag atfork_once;
  std::call_once(atfork_once, [] { ::pthread_atfork(&before_fork, &after_fork_parent, &after_fork_child); });
  WorkerPool* pool;
  try {
    pool = new WorkerPool(threads, prefix);
  } catch (const Panic& p) {
    throw refused(p.message());
  }
  return PoolSettings{pool->thread_count(), std::move(prefix), pool};
}

WorkerPool& rebuild_in_child(GlobalPool& g) {
  std::lock_guard lock(g_rebuild_mu);
  WorkerPool* p = g.pool.load(std::memory_order_acquire);
  if (p == nullptr) {
    p = new WorkerPool(g.threads, g.prefix);
    g.pool.store(p, std::memory_order_release);
  }
  return *p;
}

}  // namespace

WorkerPool& worker_pool() {
  GlobalPool& g = global_pool_cell().get();
  WorkerPool* p = g.pool.load(std::memory_order_acquire);
  if (p != nullptr) [[likely]] return *p;
  return rebuild_in_child(g);
}

}  // namespace vexil
