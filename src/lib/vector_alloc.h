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

/// Most bytes the page recycler keeps once no routine runs: freed pages beyond it go back to the
/// system, so an R session holds little beside its objects between calls. A read's first buffers
/// take these without page faults; the rest of its pages come fresh (huge pages: few faults) as
/// they would anyway, so a larger reserve buys the next call little.
inline constexpr size_t kPagesKeptBetweenCalls = size_t{32} << 20;

/// Marks a routine body's run on R's thread. Meanwhile every freed page is kept for the routine's
/// own buffers (an earlier result R frees during the call included); when the outermost one ends,
/// the recycler is trimmed to `kPagesKeptBetweenCalls` and the C allocator's free memory goes back
/// too (the system takes both while R goes on), and R vectors freed between calls keep no more than
/// that either. The C allocator keeps freed memory for the engine while it works and returns what R
/// frees at the top of its heap between calls (vexil-utils/sys.h).
class RoutinePages {
 public:
  RoutinePages();
  ~RoutinePages();
  RoutinePages(const RoutinePages&) = delete;
  RoutinePages& operator=(const RoutinePages&) = delete;
};

}  // namespace rdovani
