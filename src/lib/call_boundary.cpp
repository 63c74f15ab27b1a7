/// Failure capture at the routine edge and the process-wide error-message slot.
#include "src/lib/call_boundary.h"

#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>

#include "vexil-error/panic.h"

namespace rdovani {

namespace {

// The last R error message. Raising an R error leaves the routine without returning, so the text
// lives here rather than in any frame; a new message frees the previous one.
char* g_error_slot = nullptr;

constexpr const char kOutOfMemory[] = "DOVANI: out of memory";

// Stores `a` + `b` (each up to its first NUL: R texts cannot hold one). Never throws, so it is
// safe inside a catch handler; without memory it falls back to a static text.
void set_error(const char* a, const char* b = "") noexcept {
  std::free(g_error_slot);
  const size_t la = std::strlen(a);
  const size_t lb = std::strlen(b);
  g_error_slot = static_cast<char*>(std::malloc(la + lb + 1));
  if (g_error_slot == nullptr) return;
  std::memcpy(g_error_slot, a, la);
  std::memcpy(g_error_slot + la, b, lb);
  g_error_slot[la + lb] = '\0';
}

void set_panicked(const char* routine) noexcept { set_error("User function panicked: ", routine); }

// Runs `produce()` (which stores the R result) and turns every C++ exception into the message of
// the error slot.
template <class Produce>
BoundaryExit guard(const char* routine, Produce&& produce) noexcept {
  try {
    produce();
    return BoundaryExit::Returned;
  } catch (const RUnwind&) {
    return BoundaryExit::Unwinding;
  } catch (const vexil::Panic& p) {
    if (p.message().empty()) {
      set_panicked(routine);
    } else {
      set_error(p.message().c_str());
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
  return guard(routine, [&] { *out = body(data); });
}

void raise_pending(BoundaryExit exit) {
  if (exit == BoundaryExit::Unwinding) continue_r_unwind();
  Rf_error("%s", g_error_slot != nullptr ? g_error_slot : kOutOfMemory);
}

}  // namespace rdovani
