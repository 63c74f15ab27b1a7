/*
 * Sends each piece of diagnostic text to one process-wide sink function, or to standard error
 * while none is installed. The sink pointer is atomic, so it can be swapped while other threads
 * write.
 */
#include "vexil-utils/diagnostics.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace vexil {

namespace {

std::atomic<DiagnosticSink> g_sink{nullptr};

void write_stderr(std::string_view text) {
  size_t off = 0;
  while (off < text.size()) {
    const ssize_t w = ::write(STDERR_FILENO, text.data() + off, text.size() - off);
    if (w < 0) {
      if (errno == EINTR) continue;
      return;  // Diagnostics are best effort: a closed stderr loses them, nothing else.
    }
    // A short write leaves a tail, which the next pass sends.
    off += static_cast<size_t>(w);
  }
}

}  // namespace

DiagnosticSink set_diagnostic_sink(DiagnosticSink sink) { return g_sink.exchange(sink); }

void write_diagnostic(std::string_view text) {
  if (DiagnosticSink sink = g_sink.load()) {
    sink(text);
  } else {
    write_stderr(text);
  }
}

}  // namespace vexil
