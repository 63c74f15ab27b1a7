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
/// objects that need destruction live and die inside this call.
BoundaryExit run_guarded(const char* routine, RValue (*body)(void*), void* data,
                         SEXP* out) noexcept;

/// Raises the R error held in the error slot (message passed as data), or resumes an interrupted
/// R unwinding. Called from frames that hold nothing to destroy.
[[noreturn]] void raise_pending(BoundaryExit exit);

/// Runs a routine body (a lambda over SEXP arguments returning RValue) and returns its R result,
/// or raises its failure as an R error once the C++ frames are gone.
template <class Body>
SEXP call_routine(const char* routine, Body body) {
  static_assert(std::is_trivially_destructible_v<Body>,
                "an R error must not skip destructors in this frame");
  SEXP out = R_NilValue;
  const BoundaryExit exit = run_guarded(
      routine, [](void* b) -> RValue { return (*static_cast<Body*>(b))(); }, &body, &out);
  if (exit != BoundaryExit::Returned) raise_pending(exit);
  return out;
}

}  // namespace rdovani
