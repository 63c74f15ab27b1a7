/// The host's answer to "has the user asked to stop?", for loops that may wait on outside input.
#pragma once

#include "vexil-error/error.h"

namespace vexil {

/// Returns true when the host has a pending user interrupt. It runs on the host's own thread only.
using InterruptCheck = bool (*)();

/// Installs the host's check; the calling thread becomes the one thread that asks it. Called once,
/// before any engine work (the R layer does it while the package loads).
void set_interrupt_check(InterruptCheck check);

/// Returns true when the user asked to stop. Asks the host only on the thread that installed the
/// check (worker threads get false), so loops that wait for input can give up between waits.
bool interrupt_requested();

/// The IO error of a wait the user stopped: "interrupted by the user", with the code EINTR.
EngineError interrupted_error();
/// Whether `error` is the one `interrupted_error` builds (not a system call's own EINTR).
bool is_interrupted_error(const EngineError& error);

}  // namespace vexil
