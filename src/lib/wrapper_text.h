/// Generates the text of the package's R wrapper file from the routine table.
#pragma once

#include <string>
#include <string_view>

#include "src/lib/routine_table.h"

namespace rdovani {

/// Returns the R source that defines one R function per non-hidden routine of `table`, with its
/// roxygen documentation. With `use_symbols` the calls name the registered routines as symbols
/// and a useDynLib block is written; otherwise they name them as strings with PACKAGE given.
std::string make_wrapper_text(const RoutineTable& table, bool use_symbols,
                              std::string_view package_name);

}  // namespace rdovani
