/// Failure capture at the routine edge and the process-wide error-message slot.
#include "src/lib/call_boundary.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <string_view>

#include "src/lib/console.h"
#include "src/lib/vector_alloc.h"
#include "vexil-error/panic.h"
#include "vexil-utils/interrupt.h"

namespace rdovani {

namespace {

// The last R error message. Raising an R error leaves the routine without returning, so the text
// lives here rather than in any frame; a new message frees the previous one.
char* g_error_slot = nullptr;

constexpr const char kOutOfMemory[] = "DOVANI: out of memory";

// Stores `a` + `b`. R texts cannot hold a NUL byte, so a NUL is stored as the two characters "\0"
// rather than cutting the message there. Never throws, so it is safe inside a catch handler;
// without memory the slot stays empty and the caller falls back to a static text.
void set_error(std::string_view a, std::string_view b = {}) noexcept {
  std::free(g_error_slot);
  size_t len = a.size() + b.size();
  for (std::string_view part : {a, b}) {
    len += static_cast<size_t>(std::count(part.begin(), part.end(), '\0'));
  }
  g_error_slot = static_cast<char*>(std::malloc(len + 1));
  if (g_error_slot == nullptr) return;
  char* out = g_error_slot;
  for (std::string_view part : {a, b}) {
    for (char c : part) {
      if (c == '\0') {
        *out++ = '\\';
        *out++ = '0';
      } else {
        *out++ = c;
      }
    }
  }
  *out = '\0';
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
  Rf_error("%s", g_error_slot != nullptr ? g_error_slot : kOutOfMemory);
}

}  // namespace rdovani
