/// Stack-depth guard for deep recursion: continues on a fresh large stack segment when the current
/// stack runs low.
#pragma once

#include <cstddef>
#include <optional>
#include <type_traits>
#include <utility>

namespace vexil {

namespace detail {

/// Returns true when fewer than the red-zone bytes of the current stack remain.
bool stack_is_low();
/// Runs `call(obj)` on a fresh stack segment of the calling thread and rethrows what it throws.
void run_on_new_stack(void* obj, void (*call)(void*));

}  // namespace detail

/// Bytes kept free below the current frame before recursion moves to a new segment; every level of
/// a guarded recursion must use less than this between two guards.
inline constexpr size_t kStackRedZone = size_t{1} << 20;
/// Size of each fresh stack segment.
inline constexpr size_t kStackSegmentSize = size_t{64} << 20;

/// Returns the bytes between the current frame and the low end of the current stack segment.
size_t remaining_stack();

/// Runs `f` and returns its result: directly while enough stack remains, else on a fresh segment of
/// the same thread (thread-locals and the worker identity stay valid). Exceptions reach the caller.
/// Wrap each level of a deep recursion (plan walks, deep tree copies and destruction) in it.
template <class F>
auto stack_guard(F&& f) -> std::invoke_result_t<F&> {
  using R = std::invoke_result_t<F&>;
  if (!detail::stack_is_low()) [[likely]] return f();
  if constexpr (std::is_void_v<R>) {
    auto call = [&] { f(); };
    detail::run_on_new_stack(&call, [](void* o) { (*static_cast<decltype(call)*>(o))(); });
  } else {
    std::optional<R> out;
    auto call = [&] { out.emplace(f()); };
    detail::run_on_new_stack(&call, [](void* o) { (*static_cast<decltype(call)*>(o))(); });
    return std::move(*out);
  }
}

}  // namespace vexil
