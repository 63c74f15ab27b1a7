/// Package load: registers the ten routines of the routine table with R as `.Call` routines.
#include <array>

#include "src/lib/console.h"
#include "src/lib/entry_points.h"
#include "src/lib/r_api.h"
#include "src/lib/routine_table.h"
#include "vexil-error/panic.h"
#include "vexil-utils/interrupt.h"

namespace {

// R stores every routine as DL_FUNC and calls it with the registered number of arguments; the
// generic function type in between keeps the conversion explicit.
template <class Fn>
DL_FUNC entry(Fn* fn) {
  return reinterpret_cast<DL_FUNC>(reinterpret_cast<void (*)()>(fn));
}

// In routine-table order; the arities are checked against the table at load.
const std::array<R_CallMethodDef, 11> kCallMethods = {{
    {"wrap__rust_read_csv", entry(&wrap__rust_read_csv), 4},
    {"wrap__rust_sink_parquet", entry(&wrap__rust_sink_parquet), 4},
    {"wrap__rust_read_parquet", entry(&wrap__rust_read_parquet), 1},
    {"wrap__rust_transcode_utf8", entry(&wrap__rust_transcode_utf8), 3},
    {"wrap__rust_describe", entry(&wrap__rust_describe), 1},
    {"wrap__rust_group_agg", entry(&wrap__rust_group_agg), 4},
    {"wrap__rust_filter", entry(&wrap__rust_filter), 4},
    {"wrap__rust_sort", entry(&wrap__rust_sort), 3},
    {"wrap__get_rdovani_metadata", entry(&wrap__get_rdovani_metadata), 0},
    {"wrap__make_rdovani_wrappers", entry(&wrap__make_rdovani_wrappers), 2},
    {nullptr, nullptr, 0},
}};

// A mismatch between the registration list and the routine table is a build fault; R reports a
// failed load step (the package is not attached) instead of a crash.
bool registrations_match_table() {
  try {
    const rdovani::RoutineTable table = rdovani::package_routine_table();
    if (table.routines.size() + 1 != kCallMethods.size()) return false;
    for (size_t i = 0; i < table.routines.size(); ++i) {
      const auto& routine = table.routines[i];
      if (rdovani::registered_name(routine.native_name) != kCallMethods[i].name) return false;
      if (static_cast<int>(routine.args.size()) != kCallMethods[i].numArgs) return false;
    }
    return true;
  } catch (...) {
    return false;
  }
}

// R's thread asks for Ctrl-C every few milliseconds while a call runs; the engine's queued
// progress lines are printed on the same wake.
bool check_host() {
  rdovani::flush_console_queue();
  return rdovani::hold_r_interrupt();
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void R_init_rdovani(DllInfo* dll) {
  if (!registrations_match_table()) {
    Rf_error("%s", "rdovani: the routine registrations do not match the routine table");
  }
  rdovani::init_r_api();
  rdovani::install_console_queue();
  vexil::set_interrupt_check(&check_host);
  R_registerRoutines(dll, nullptr, kCallMethods.data(), nullptr, nullptr);
  R_useDynamicSymbols(dll, FALSE);
  R_forceSymbols(dll, FALSE);
}
