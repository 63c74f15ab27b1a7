/// Safe use of R's C API from C++: R calls that may jump out run under unwind protection.
#pragma once

#include <type_traits>

#include "src/lib/r_headers.h"
#include "src/lib/r_value.h"

namespace rdovani {

/// Thrown when an R call signalled an R condition (an allocation error, an interrupt). The call
/// boundary catches it, lets every C++ destructor run, and then resumes R's unwinding.
struct RUnwind {};

/// Makes the continuation token of the unwind protection; called once while the package loads.
void init_r_api();

/// Resumes the R unwinding that an RUnwind interrupted. Call only from a frame without objects
/// that need destruction.
[[noreturn]] void continue_r_unwind();

/// Asks R for a pending user interrupt (R's own check, which also serves R's event and time-limit
/// checks). When R would jump out, the jump is held instead of taken and true returned: the engine
/// then stops and unwinds, and `resume_held_jump` lets R's jump (its interrupt condition) go on.
bool hold_r_interrupt();
/// Whether `hold_r_interrupt` holds a jump not resumed yet.
bool has_held_jump();
/// Resumes the held jump. Call only from a frame without objects that need destruction.
[[noreturn]] void resume_held_jump();

/// Runs `fn(data)` under R_UnwindProtect; throws RUnwind when R jumps out of it. `fn` must neither
/// throw nor hold objects that need destruction, since an R jump skips its frame.
SEXP unwind_protect(SEXP (*fn)(void*), void* data);

/// Runs `f` (R API calls only, no C++ exceptions) under unwind protection and returns its result,
/// which must be trivially destructible (a SEXP, a pointer, a number).
template <class F>
auto r_call(F&& f) {
  using T = std::invoke_result_t<F&>;
  using Fn = std::remove_reference_t<F>;
  if constexpr (std::is_void_v<T>) {
    unwind_protect(
        [](void* p) -> SEXP {
          (*static_cast<Fn*>(p))();
          return R_NilValue;
        },
        &f);
  } else {
    static_assert(std::is_trivially_destructible_v<T> && std::is_trivially_copyable_v<T>);
    struct Ctx {
      Fn* f;
      T out;
    } ctx{&f, T{}};
    unwind_protect(
        [](void* p) -> SEXP {
          auto* c = static_cast<Ctx*>(p);
          c->out = (*c->f)();
          return R_NilValue;
        },
        &ctx);
    return ctx.out;
  }
}

/// Builds the R object of `value` under unwind protection. The result is unprotected: the caller
/// returns it to R (or protects it) before any further R allocation.
SEXP to_r(const RValue& value);

}  // namespace rdovani
