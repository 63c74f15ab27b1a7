/// Where the engine's verbose diagnostics go.
#pragma once

#include <string_view>

namespace vexil {

/// Receives one piece of diagnostic text (whole lines); may be called from any thread.
using DiagnosticSink = void (*)(std::string_view text);

/// Installs `sink`, or restores standard error when it is null, and returns the previous sink. A
/// host that owns the console installs its own: R's console may be written only from R's thread,
/// so the R package queues the text and prints it there.
DiagnosticSink set_diagnostic_sink(DiagnosticSink sink);

/// Hands `text` to the installed sink in one piece, so that lines of concurrent threads never
/// interleave. Callable from any thread.
void write_diagnostic(std::string_view text);

}  // namespace vexil
