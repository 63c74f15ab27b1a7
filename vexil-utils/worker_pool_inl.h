/// Template bodies of WorkerPool: install, join, parallel ranges and scopes.
#pragma once

#include "vexil-utils/worker_pool.h"

namespace vexil {

/// A job living on the stack of the thread that forked it; that thread waits for it to complete.
template <class F>
struct StackJob : detail::Job {
  StackJob(F* f, WorkerPool* pool) : fn(f), owner(pool) { execute = &run; }
  static void run(detail::Job* j) {
    auto* self = static_cast<StackJob*>(j);
    try {
      (*self->fn)();
    } catch (...) {
      self->error = std::current_exception();
    }
    self->owner->complete(self->done);
  }
  F* fn;
  WorkerPool* owner;
  std::exception_ptr error;
  std::atomic<bool> done{false};
};

template <class F>
auto WorkerPool::install(F&& f) -> std::invoke_result_t<F&> {
  using R = std::invoke_result_t<F&>;
  if (sequential() || is_worker_thread()) return f();
  if constexpr (std::is_void_v<R>) {
    auto call = [&] { f(); };
    run_outside(detail::FnRef::of(call));
  } else {
    std::optional<R> out;
    auto call = [&] { out.emplace(f()); };
    run_outside(detail::FnRef::of(call));
    return std::move(*out);
  }
}

template <class A, class B>
void WorkerPool::join(A&& a, B&& b) {
  if (sequential()) {
    a();
    b();
    return;
  }
  if (!is_worker_thread()) {
    install([&] { join(a, b); });
    return;
  }
  using BF = std::remove_reference_t<B>;
  StackJob<BF> job_b(&b, this);
  push_local(&job_b);
  std::exception_ptr error_a;
  try {
    a();
  } catch (...) {
    error_a = std::current_exception();
  }
  if (pop_local_if(&job_b)) {
    // Nobody took `b`: it never started, so a failure of `a` ends the join here.
    if (error_a) std::rethrow_exception(error_a);
    b();
    return;
  }
  wait_until(job_b.done);
  if (error_a) std::rethrow_exception(error_a);
  if (job_b.error) std::rethrow_exception(job_b.error);
}

template <class F>
void WorkerPool::split_range(size_t lo, size_t hi, size_t grain, F& f) {
  if (hi - lo <= grain) {
    f(lo, hi);
    return;
  }
  size_t mid = lo + (hi - lo) / 2;
  join([&] { split_range(lo, mid, grain, f); }, [&] { split_range(mid, hi, grain, f); });
}

template <class F>
void WorkerPool::parallel_for(size_t begin, size_t end, F&& f, size_t min_len) {
  if (end <= begin) return;
  if (sequential()) {
    f(begin, end);
    return;
  }
  if (!is_worker_thread()) {
    install([&] { parallel_for(begin, end, f, min_len); });
    return;
  }
  // About four pieces per thread balance uneven pieces without drowning in tiny tasks.
  size_t n = end - begin;
  size_t pieces = threads_ * 4;
  size_t grain = std::max<size_t>({min_len, (n + pieces - 1) / pieces, 1});
  split_range(begin, end, grain, f);
}

/// A spawned task: owns its callable and frees itself after running.
template <class F>
struct SpawnJob : detail::Job {
  SpawnJob(F&& f, Scope* s) : fn(std::move(f)), scope(s) { execute = &run; }
  static void run(detail::Job* j);
  F fn;
  Scope* scope;
};

template <class F>
void Scope::spawn(F&& f) {
  using Fn = std::decay_t<F>;
  pending_.fetch_add(1, std::memory_order_relaxed);
  auto* job = new SpawnJob<Fn>(Fn(std::forward<F>(f)), this);
  enqueue(job);
}

template <class F>
void SpawnJob<F>::run(detail::Job* j) {
  auto* self = static_cast<SpawnJob*>(j);
  Scope* scope = self->scope;
  try {
    self->fn();
  } catch (...) {
    scope->record(std::current_exception());
  }
  delete self;
  scope->task_done();
}

template <class F>
void WorkerPool::scope(F&& body) {
  if (!sequential() && !is_worker_thread()) {
    install([&] { scope(body); });
    return;
  }
  Scope s(this);
  try {
    body(s);
  } catch (...) {
    s.record(std::current_exception());
  }
  if (sequential()) s.run_inline_queue();
  s.task_done();
  if (!sequential()) wait_until(s.all_done_);
  if (s.first_error_) std::rethrow_exception(s.first_error_);
}

}  // namespace vexil
