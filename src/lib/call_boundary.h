/// The edge between R and C++: every registered routine runs its body through `call_routine`.
#pragma once

#include <type_traits>

#include "src/lib/r_api.h"
#include "src/lib/r_value.h"

namespace rdovani {

/// How a guarded routine body ended.
enum class BoundaryExit { Returned, Failed, Unwinding };

/// Runs `body(data)` and converts its result into `*out`, catching every C++ exception: a panic
/// with a text gives exactly that text, one without a text (or an unknown exception) gives
/// "User function panicked: <routine>". The message goes to the process-wide error slot. All
/// objects that need destruction live and die inside this call, the engine's stop flag among
/// them: it is clear for the body and cleared after it.
BoundaryExit run_guarded(const char* routine, RValue (*body)(void*), void* data,
                         SEXP* out) noexcept;
/// As `run_guarded`, for a body that builds its R result itself (under unwind protection) and
/// returns it unprotected.
BoundaryExit run_guarded_r(const char* routine, SEXP (*body)(void*), void* data,
                           SEXP* out) noexcept;

/// Resumes R's jump held by the interrupt check (the user's Ctrl-C: the call ends in R's interrupt
/// condition, whatever the engine returned), else raises the R error held in the error slot
/// (message passed as data) or resumes an interrupted R unwinding. Called from frames that hold
/// nothing to destroy.
[[noreturn]] void raise_pending(BoundaryExit exit);

/// Ends the routine body once the user pressed Ctrl-C (asking R at most once per short slice):
/// for the R layer's own long loops, between the engine's work and R's result.
void stop_if_interrupted();

/// Runs a routine body (a lambda over SEXP arguments returning RValue, or an R object it built
/// itself) and returns its R result, or raises its failure as an R error once the C++ frames are
/// gone.
template <class Body>
SEXP call_routine(const char* routine, Body body) {
  static_assert(std::is_trivially_destructible_v<Body>,
                "an R error must not skip destructors in this frame");
  SEXP out = R_NilValue;
  BoundaryExit exit;
  if constexpr (std::is_same_v<std::invoke_result_t<Body&>, SEXP>) {
    exit = run_guarded_r(
        routine, [](void* b) -> SEXP { return (*static_cast<Body*>(b))(); }, &body, &out);
  } else {
    exit = run_guarded(
        routine, [](void* b) -> RValue { return (*static_cast<Body*>(b))(); }, &body, &out);
  }
  if (exit != BoundaryExit::Returned || has_held_jump()) raise_pending(exit);
  return out;
}

}  // namespace rdovani
