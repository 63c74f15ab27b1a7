/// Forked child processes for tests of once-per-process settings.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "vexil-testing/testing.h"

namespace vexil::test {

// Runs `body` in a forked child, so that the changes to the environment and to process-wide state
// stay out of the parent. The exit status carries the result: 0 for true, 1 for false, 2 for an
// exception, 3 for a child ended by a signal, and -1 when the fork fails.
int run_in_child(const std::vector<std::pair<std::string, std::optional<std::string>>>& env,
                 const std::function<bool()>& body) {
  // Output still buffered here would be copied into the child and printed twice.
  std::fflush(nullptr);
  pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    for (const auto& [k, v] : env) {
      if (v) {
        ::setenv(k.c_str(), v->c_str(), 1);
      } else {
        ::unsetenv(k.c_str());
      }
    }
    int code;
    try {
      code = body() ? 0 : 1;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "child exception: %s\n", e.what());
      code = 2;
    } catch (...) {
      code = 2;
    }
    // `_exit` does not flush stdio, so the child's output would be lost without this.
    std::fflush(nullptr);
    ::_exit(code);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 3;
}

}  // namespace vexil::test
