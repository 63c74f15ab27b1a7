/// Failure capture at the routine edge and the process-wide error-message slot.
#include "src/lib/call_boundary.h"

#include <exception>
#include <new>
#include <string>
#include <string_view>

#include "src/lib/console.h"
#include "src/lib/message_text.h"
#include "src/lib/vector_alloc.h"
#include "vexil-error/panic.h"
#include "vexil-utils/interrupt.h"

namespace rdovani {

namespace {

// The last R error message. Raising an R error leaves the routine without returning, so the text
// lives here rather than in any frame. A fixed buffer: R keeps no more of a message anyway, and
// storing never allocates inside a catch handler.
char g_error_slot[kRMessageBytes + 1] = "";

// Stores `a` + `b` as R can show it (valid UTF-8, no NUL, within R's message length; see
// fit_r_message). Never throws; without memory to join the two parts, the first alone is kept.
void set_error(std::string_view a, std::string_view b = {}) noexcept {
  if (b.empty()) {
    fit_r_message(a, g_error_slot);
    return;
  }
  try {
    std::string joined;
    joined.reserve(a.size() + b.size());
    joined.append(a).append(b);
    fit_r_message(joined, g_error_slot);
  } catch (...) {
    fit_r_message(a, g_error_slot);
  }
}

void set_panicked(const char* routine) noexcept { set_error("User function panicked: ", routine); }

// Runs `produce()` (which stores the R result) and turns every C++ exception into the message of
// the error slot.
template <class Produce>
BoundaryExit guard(const char* routine, Produce&& produce) noexcept {
  try {
    const vexil::InterruptScope call;
    const RoutinePages pages;
    produce();
    return BoundaryExit::Returned;
  } catch (const RUnwind&) {
    return BoundaryExit::Unwinding;
  } catch (const vexil::Panic& p) {
    if (p.message().empty()) {
      set_panicked(routine);
    } else {
      set_error(p.message());
    }
  } catch (const std::bad_alloc&) {
    set_error("DOVANI: out of memory in ", routine);
  } catch (const std::exception& e) {
    const char* what = e.what();
    if (what == nullptr || *what == '\0') {
      set_panicked(routine);
    } else {
      set_error(what);
    }
  } catch (...) {
    set_panicked(routine);
  }
  return BoundaryExit::Failed;
}

}  // namespace

BoundaryExit run_guarded(const char* routine, RValue (*body)(void*), void* data,
                         SEXP* out) noexcept {
  // The engine's diagnostics of the call reach the console once its work is over, on R's thread.
  struct Flush {
    ~Flush() { flush_console_queue(); }
  } flush;
  return guard(routine, [&] {
    const RValue value = body(data);
    if (auto bad = find_text_r_cannot_hold(value)) {
      vexil::panic("DOVANI: cannot convert the result of " + std::string(routine) +
                   " to R: " + *bad);
    }
    *out = to_r(value);
  });
}

BoundaryExit run_guarded_r(const char* routine, SEXP (*body)(void*), void* data,
                           SEXP* out) noexcept {
  struct Flush {
    ~Flush() { flush_console_queue(); }
  } flush;
  return guard(routine, [&] { *out = body(data); });
}

void stop_if_interrupted() {
  // The message is never shown: the call ends in the interrupt condition R's check holds.
  if (vexil::interrupt_requested()) vexil::panic(vexil::interrupted_error().display());
}

void raise_pending(BoundaryExit exit) {
  if (has_held_jump()) resume_held_jump();
  if (exit == BoundaryExit::Unwinding) continue_r_unwind();
  Rf_error("%s", g_error_slot);
}

}  // namespace rdovani
