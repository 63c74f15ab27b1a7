/// The one stop flag of the running call: set when the host reports a user interrupt (or when the
/// engine is asked to stop), read by every loop of engine work between its units.
#pragma once

#include "vexil-error/error.h"
#include "vexil-error/result.h"

namespace vexil {

/// Returns true when the host has a pending user interrupt. It runs on the host's own thread only,
/// and may keep the host's own unwinding aside to be resumed once the engine has returned.
using InterruptCheck = bool (*)();

/// Installs the host's check; the calling thread becomes the one thread that asks it. Called once,
/// before any engine work (the R layer does it while the package loads).
void set_interrupt_check(InterruptCheck check);

/// Returns true once the current call was asked to stop. Any thread may ask; it reads the flag. On
/// the host's thread it also asks the host, at most once per short slice, and sets the flag when
/// the host reports an interrupt, so work running there (and waits for the worker pool) notice
/// Ctrl-C.
bool interrupt_requested();
/// Fails with `interrupted_error()` once the current call was asked to stop.
Status check_interrupt();
/// Sets the stop flag of the current call: every thread's next check sees it.
void request_interrupt();

/// The error of work the user stopped: the IO error "interrupted by the user", with the code EINTR.
EngineError interrupted_error();
/// Whether `error` is the one `interrupted_error` builds (not a system call's own EINTR).
bool is_interrupted_error(const EngineError& error);

/// One call of the host into the engine: the stop flag starts clear and is cleared again when the
/// call ends, so a stop never outlives the call it stopped. Calls do not nest.
class InterruptScope {
 public:
  InterruptScope();
  ~InterruptScope();
  InterruptScope(const InterruptScope&) = delete;
  InterruptScope& operator=(const InterruptScope&) = delete;
};

}  // namespace vexil
