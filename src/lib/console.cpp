#include "src/lib/console.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <string_view>

#include "src/lib/r_headers.h"
#include "vexil-error/error.h"
#include "vexil-utils/diagnostics.h"

namespace rdovani {

namespace {

std::mutex g_mutex;
std::string g_pending;
// Lets R's thread skip the lock on its frequent wakes while nothing is queued.
std::atomic<bool> g_has_pending{false};

void queue_text(std::string_view text) {
  try {
    const std::lock_guard lock(g_mutex);
    g_pending.append(text);
    g_has_pending.store(true, std::memory_order_release);
  } catch (...) {
    // Diagnostics are best effort: without memory the text is dropped, the work goes on.
  }
}

void queue_warning(const char* message, size_t length, vexil::WarningKind kind) {
  static constexpr std::string_view kNames[] = {"UserWarning", "CategoricalRemappingWarning",
                                                "MapWithoutReturnDtypeWarning"};
  try {
    std::string line(kNames[static_cast<size_t>(kind)]);
    line.append(": ").append(message, length).push_back('\n');
    queue_text(line);
  } catch (...) {
  }
}

}  // namespace

void install_console_queue() {
  vexil::set_diagnostic_sink(&queue_text);
  vexil::set_warning_hook(&queue_warning);
}

void flush_console_queue() noexcept {
  if (!g_has_pending.load(std::memory_order_acquire)) return;
  std::string text;
  {
    const std::lock_guard lock(g_mutex);
    text.swap(g_pending);
    g_has_pending.store(false, std::memory_order_relaxed);
  }
  // In pieces, with the length given, so that a '%' or a long text reaches the console as it is.
  constexpr size_t kPiece = 4096;
  for (size_t at = 0; at < text.size(); at += kPiece) {
    const size_t n = std::min(kPiece, text.size() - at);
    REprintf("%.*s", static_cast<int>(n), text.data() + at);
  }
}

}  // namespace rdovani
