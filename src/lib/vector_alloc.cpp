/// R vectors in recycled page mappings, through R's custom allocator hook.
#include "src/lib/vector_alloc.h"

#include <R_ext/Rallocators.h>

#include <chrono>
#include <cstdint>

#include "vexil-utils/page_recycler.h"
#include "vexil-utils/sys.h"

namespace rdovani {

namespace {

// Vectors from this many bytes on get a mapping: below it R's own heap serves as well.
constexpr size_t kMappedFrom = size_t{4} << 20;
// In front of what R gets: the mapping's length, for the free (64 bytes keep R's data aligned).
constexpr size_t kHeaderBytes = 64;

// R's allocation hook: null when the system refuses, which R reports as its allocation error.
void* map_alloc(R_allocator_t* /*allocator*/, size_t bytes) {
  if (bytes > SIZE_MAX - kHeaderBytes) return nullptr;
  const size_t len = bytes + kHeaderBytes;
  void* p = vexil::map_recycled(len);
  if (p == nullptr) return nullptr;
  // Pages not taken from freed buffers are fresh: huge pages make them few faults.
  vexil::advise_huge_pages(p, len);
  *static_cast<size_t*>(p) = len;
  return static_cast<uint8_t*>(p) + kHeaderBytes;
}

// Routine bodies running on R's thread (R's garbage collector, which frees the vectors, runs there
// too), and when the outermost one began.
size_t g_routine_depth = 0;
std::chrono::steady_clock::time_point g_routine_start;

// Calls this short leave too little in the C allocator to be worth a thread that trims it.
constexpr std::chrono::milliseconds kTrimAllocatorAfter{2};

void map_free(R_allocator_t* /*allocator*/, void* data) {
  if (data == nullptr) return;
  uint8_t* base = static_cast<uint8_t*>(data) - kHeaderBytes;
  vexil::unmap_recycled(base, *reinterpret_cast<const size_t*>(base));
  if (g_routine_depth == 0) vexil::trim_recycled_pages(kPagesKeptBetweenCalls);
}

// R copies the hook into every vector it allocates with it; the library is never unloaded, so
// the functions outlive them.
R_allocator_t g_mapped{map_alloc, map_free, nullptr, nullptr};

size_t element_bytes(SEXPTYPE type) {
  switch (type) {
    case REALSXP:
      return sizeof(double);
    case STRSXP:
    case VECSXP:
      return sizeof(SEXP);
    case INTSXP:
    case LGLSXP:
      return sizeof(int);
    default:
      return 1;
  }
}

}  // namespace

RoutinePages::RoutinePages() {
  if (g_routine_depth++ != 0) return;
  g_routine_start = std::chrono::steady_clock::now();
  vexil::allocator_settings_for_work();
}

RoutinePages::~RoutinePages() {
  if (--g_routine_depth != 0) return;
  vexil::allocator_settings_between_work();
  // The worker threads' arenas hold the blocks they freed; R's thread may not wait for them.
  if (std::chrono::steady_clock::now() - g_routine_start >= kTrimAllocatorAfter) {
    vexil::release_freed_memory_later(kPagesKeptBetweenCalls);
  } else {
    vexil::trim_recycled_pages_later(kPagesKeptBetweenCalls);
  }
}

SEXP alloc_result_vector(SEXPTYPE type, size_t length) {
  if (length >= kMappedFrom / element_bytes(type)) {
    return Rf_allocVector3(type, static_cast<R_xlen_t>(length), &g_mapped);
  }
  return Rf_allocVector(type, static_cast<R_xlen_t>(length));
}

}  // namespace rdovani
