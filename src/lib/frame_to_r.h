/// The conversion of a collected DataFrame into the named R list the frame-returning routines give.
#pragma once

#include "src/lib/r_headers.h"
#include "vexil-core/frame/frame.h"

namespace rdovani {

/// Converts `frame` into a named R list: one vector per column in frame order, named by the
/// column, then "_elapsed_secs" (a double) and "_nrows" (the height: an integer while it fits in
/// one, else a double). Boolean becomes logical, Int32 integer, Int64 and the floats double,
/// String character, every other type the character display text of its values; every null is
/// R's NA of the vector's type.
///
/// Each column is written straight into its R vector and released right after, so memory peaks at
/// about the frame plus the list. A text R cannot hold panics with "DOVANI: cannot convert column
/// '{}' to R: {}". Runs on R's main thread inside a guarded routine body; every R call runs under
/// unwind protection. The result is unprotected: return it to R before any other R allocation.
SEXP frame_to_r_list(vexil::DataFrame frame, double elapsed_secs);

}  // namespace rdovani
