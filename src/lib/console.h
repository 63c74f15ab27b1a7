/// The engine's diagnostics and warnings in R: R's console may be written only from R's thread,
/// so text from any thread is queued and R's thread prints it.
#pragma once

namespace rdovani {

/// Routes the engine's verbose diagnostics and warnings into the queue; called once at load.
void install_console_queue();

/// Prints and empties the queue through REprintf. R's thread only; never jumps out. Called when a
/// call ends and at each of R's wakes during one, so progress lines appear while the work runs.
void flush_console_queue() noexcept;

}  // namespace rdovani
