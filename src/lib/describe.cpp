/// The summary-statistics entry point (count, mean, std, min and max of each numeric column).
#include "src/lib/arguments.h"
#include "src/lib/call_boundary.h"
#include "src/lib/engine_entry.h"
#include "src/lib/entry_points.h"
#include "src/lib/thread_limit.h"

namespace rdovani {

namespace {

// Describing is not timed, unlike the other entry points.
RValue run_describe(const std::string& /*path*/) { engine_not_built("rust_describe"); }

}  // namespace

}  // namespace rdovani

using namespace rdovani;

extern "C" SEXP wrap__rust_describe(SEXP path) {
  return call_routine("rust_describe", [=] {
    const std::string path_text = character_scalar(path);
    set_default_thread_limit();
    return run_describe(path_text);
  });
}
