/// OnceCell<T>: a per-object cell filled at most once, safely from many threads at the same time.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

namespace vexil {

/// Holds nothing or one value: the cache inside a shared object (a column's materialised Series, a
/// frame's schema, an expression's output type), read from many threads at once.
///
/// - `get_or_init(f)` builds at most once: the first caller runs `f` while concurrent callers wait
///   and then share its value. If `f` throws, the exception reaches that caller and the cell stays
///   empty, so a waiting or later caller builds instead (no poisoning, unlike the process-wide
///   LazyCell).
/// - `set(v)` fills an empty cell from any thread; a filled cell keeps its first value.
/// - Reading a filled cell is one acquire load. The value never moves while held: references stay
///   valid until the cell is reset, assigned, moved from or destroyed.
/// - Copying copies a filled cell's value; an empty cell copies as empty.
/// - Copy, move, assignment, `reset`, `take` and `get_mut` need exclusive access, as any write
///   does.
///
/// The value lives on the heap behind one atomic word, so a cell is one word wide and moving it is
/// a pointer move (T is never moved, which also keeps g++ 12's false maybe-uninitialized warnings
/// off moved cells). `f` must not fill the same cell again (it would wait for itself).
template <class T>
class OnceCell {
 public:
  OnceCell() = default;
  explicit OnceCell(T value) : state_(to_state(new T(std::move(value)))) {}
  OnceCell(const OnceCell& other) {
    if (const T* v = other.get()) state_.store(to_state(new T(*v)), std::memory_order_relaxed);
  }
  OnceCell(OnceCell&& other) noexcept
      : state_(other.state_.exchange(kEmpty, std::memory_order_acq_rel)) {}
  OnceCell& operator=(const OnceCell& other) {
    if (this != &other) *this = OnceCell(other);
    return *this;
  }
  OnceCell& operator=(OnceCell&& other) noexcept {
    if (this != &other) {
      destroy(state_.exchange(other.state_.exchange(kEmpty, std::memory_order_acq_rel),
                              std::memory_order_acq_rel));
    }
    return *this;
  }
  ~OnceCell() { destroy(state_.load(std::memory_order_acquire)); }

  /// Returns the value of a filled cell, or null.
  const T* get() const { return value_of(state_.load(std::memory_order_acquire)); }
  bool is_filled() const { return get() != nullptr; }

  /// Returns the value, building it with `init()` when the cell is empty (see the class comment).
  template <class F>
  const T& get_or_init(F&& init) const {
    if (const T* v = get()) [[likely]] {
      return *v;
    }
    return build(std::forward<F>(init));
  }

  /// Fills an empty cell with `value` (any thread); returns the value held afterwards, which is the
  /// earlier one when the cell was already filled.
  const T& set(T value) const {
    auto fresh = std::make_unique<T>(std::move(value));
    uintptr_t seen = state_.load(std::memory_order_acquire);
    while (true) {
      if (seen == kBusy) {
        state_.wait(kBusy, std::memory_order_acquire);
        seen = state_.load(std::memory_order_acquire);
      } else if (seen != kEmpty) {
        return *value_of(seen);
      } else if (state_.compare_exchange_strong(seen, to_state(fresh.get()),
                                                std::memory_order_acq_rel,
                                                std::memory_order_acquire)) {
        return *fresh.release();
      }
    }
  }

  /// Empties the cell (exclusive access).
  void reset() noexcept { destroy(state_.exchange(kEmpty, std::memory_order_acq_rel)); }
  /// Replaces whatever the cell holds with `value` (exclusive access).
  void reset(T value) {
    T* fresh = new T(std::move(value));
    destroy(state_.exchange(to_state(fresh), std::memory_order_acq_rel));
  }

  /// Takes the value out, emptying the cell (exclusive access).
  std::optional<T> take() {
    std::unique_ptr<T> held(value_of(state_.exchange(kEmpty, std::memory_order_acq_rel)));
    if (!held) return std::nullopt;
    return std::optional<T>(std::move(*held));
  }

  /// Returns mutable access to the value of a filled cell, or null (exclusive access).
  T* get_mut() { return value_of(state_.load(std::memory_order_acquire)); }

 private:
  // The state word: empty, a build in progress, or the address of the held value (never 0 or 1, as
  // operator new aligns every allocation).
  static constexpr uintptr_t kEmpty = 0;
  static constexpr uintptr_t kBusy = 1;

  static uintptr_t to_state(T* p) { return reinterpret_cast<uintptr_t>(p); }
  static T* value_of(uintptr_t s) { return s > kBusy ? reinterpret_cast<T*>(s) : nullptr; }
  static void destroy(uintptr_t s) noexcept { delete value_of(s); }

  // Claims the build (or waits for another thread's), then publishes the value and wakes the
  // waiters.
  template <class F>
  const T& build(F&& init) const {
    uintptr_t seen = state_.load(std::memory_order_acquire);
    while (true) {
      if (seen == kBusy) {
        state_.wait(kBusy, std::memory_order_acquire);
        seen = state_.load(std::memory_order_acquire);
      } else if (seen != kEmpty) {
        return *value_of(seen);
      } else if (state_.compare_exchange_strong(seen, kBusy, std::memory_order_acquire,
                                                std::memory_order_acquire)) {
        break;
      }
    }
    T* built = nullptr;
    try {
      built = new T(std::forward<F>(init)());
    } catch (...) {
      state_.store(kEmpty, std::memory_order_release);
      state_.notify_all();
      throw;
    }
    state_.store(to_state(built), std::memory_order_release);
    state_.notify_all();
    return *built;
  }

  mutable std::atomic<uintptr_t> state_{kEmpty};
};

}  // namespace vexil
