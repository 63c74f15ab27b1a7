/// The one-time step that limits the engine to one worker thread unless the user chose a count.
#pragma once

namespace rdovani {

/// Sets VEXIL_MAX_THREADS to "1" when it is absent or not valid UTF-8; any readable value (the
/// empty one included) is left alone. Runs at most once per process, on R's main thread before
/// the first engine call creates any thread; concurrent callers wait for the first. When setting
/// the variable fails, this and every later call panic with the failure text.
void set_default_thread_limit();

}  // namespace rdovani
