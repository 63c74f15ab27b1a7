/// The I/O runtime's one-time build.
#include "vexil-utils/io_runtime.h"

#include <algorithm>
#include <memory>
#include <mutex>

#include "vexil-error/env.h"
#include "vexil-utils/diagnostics.h"
#include "vexil-utils/env_switches.h"
#include "vexil-utils/worker_pool.h"

namespace vexil {

namespace {

std::mutex g_build_mutex;
std::unique_ptr<const IoRuntime> g_runtime;

Result<uint64_t> configured_workers() {
  if (std::optional<std::string> text = env_text("VEXIL_ASYNC_THREAD_COUNT")) {
    auto parsed = parse_u64_decimal(*text);
    if (!parsed) return EngineError::compute("integer: {}", parse_int_error_debug(parsed.error()));
    if (*parsed == 0) return EngineError::compute("Worker threads cannot be set to 0");
    return *parsed;
  }
  return std::clamp<uint64_t>(worker_pool().thread_count(), 1, 4);
}

}  // namespace

Result<const IoRuntime*> io_runtime() {
  std::lock_guard lock(g_build_mutex);
  if (g_runtime) return g_runtime.get();
  VEXIL_ASSIGN_OR_RETURN(uint64_t workers, configured_workers());
  if (is_verbose_enabled()) write_diagnostic(fmt::format("Async thread count: {}\n", workers));
  g_runtime = std::make_unique<const IoRuntime>(workers);
  return g_runtime.get();
}

}  // namespace vexil
