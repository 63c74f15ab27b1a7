/// The one-time thread limit, with its failed state kept for the rest of the process.
#include "src/lib/thread_limit.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "vexil-error/env.h"
#include "vexil-error/panic.h"

namespace rdovani {

namespace {

enum class StepState { NotRun, Done, Failed };

constinit std::mutex g_mutex;
constinit StepState g_state = StepState::NotRun;
// The system's reason for the failed setenv, kept for every later call.
constinit int g_failure_errno = 0;

constexpr const char* kVariable = "VEXIL_MAX_THREADS";

}  // namespace

void set_default_thread_limit() {
  std::lock_guard lock(g_mutex);
  if (g_state == StepState::Done) return;
  if (g_state == StepState::NotRun) {
    if (vexil::env_text(kVariable).has_value() || ::setenv(kVariable, "1", 1) == 0) {
      g_state = StepState::Done;
      return;
    }
    g_failure_errno = errno;
    g_state = StepState::Failed;
  }
  vexil::panic(std::string("DOVANI: cannot set ") + kVariable + ": " +
               std::strerror(g_failure_errno));
}

}  // namespace rdovani
