/// Allocation of the R vectors that results are written into.
#pragma once

#include <cstddef>

#include "src/lib/r_headers.h"

namespace rdovani {

/// Allocates an R vector of `type` and `length` (an R call: run it under r_call). Vectors of a few
/// MiB and more take their memory from the page recycler (vexil-utils/page_recycler.h) through
/// R's allocator hook: pages of the engine buffers just freed (or of earlier results R freed) are
/// moved in, so filling the vector costs no page faults, and the frame's memory turns into the
/// result's instead of adding to it. R frees such vectors as any other.
SEXP alloc_result_vector(SEXPTYPE type, size_t length);

}  // namespace rdovani
