/// The two hidden routines: the routine table as R metadata, and the wrapper-text generator.
#include "src/lib/arguments.h"
#include "src/lib/call_boundary.h"
#include "src/lib/entry_points.h"
#include "src/lib/routine_table.h"
#include "src/lib/wrapper_text.h"

namespace rdovani {

namespace {

// Values and names in the lists here pair by position, so a new field must go into both at the
// same place. A routine without arguments gets an empty `args` list.
RValue routine_metadata(const RoutineEntry& routine) {
  std::vector<RValue> args;
  args.reserve(routine.args.size());
  for (const RoutineArg& arg : routine.args) {
    args.push_back(RValue::list(
        {RValue::string(arg.name), RValue::string(arg_kind_label(arg.kind))}, {"name", "arg_type"}));
  }
  return RValue::list(
      {RValue::string(routine.doc), RValue::string(routine.native_name),
       RValue::string(routine.mod_name), RValue::string(routine.r_name),
       RValue::list(std::move(args)), RValue::string(routine.return_kind),
       RValue::boolean(routine.hidden)},
      {"doc", "native_name", "mod_name", "r_name", "args", "return.type", "hidden"});
}

// Takes the routines in table order and without filtering, so the hidden ones are listed too, told
// apart only by their `hidden` flag.
RValue package_metadata() {
  const RoutineTable table = package_routine_table();
  std::vector<RValue> functions;
  functions.reserve(table.routines.size());
  for (const RoutineEntry& routine : table.routines) functions.push_back(routine_metadata(routine));
  // `impls` is always an empty list.
  return RValue::list(
      {RValue::string(table.package_name), RValue::list(std::move(functions)), RValue::list({})},
      {"name", "functions", "impls"});
}

}  // namespace

}  // namespace rdovani

using namespace rdovani;

extern "C" SEXP wrap__get_rdovani_metadata() {
  return call_routine("get_rdovani_metadata", [] { return package_metadata(); });
}

// The two parameters must agree with this routine's entry in the routine table and the arity 2 in
// `kCallMethods`; on a mismatch `R_init_rdovani` raises an R error and the package does not load.
extern "C" SEXP wrap__make_rdovani_wrappers(SEXP use_symbols, SEXP package_name) {
  return call_routine("make_rdovani_wrappers", [=] {
    // Both arguments are converted inside the routine body, before any wrapper text is built.
    const bool symbols = logical_scalar(use_symbols);
    const std::string package = character_scalar(package_name);
    return RValue::string(make_wrapper_text(package_routine_table(), symbols, package));
  });
}
