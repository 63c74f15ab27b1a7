/// The structural scan in its SSE2 and AVX2 forms, and the choice between them at first use.
#include "vexil-io/csv/read/structural.h"

#include <bit>
#include <cstring>

#include "vexil-io/csv/read/byte_search.h"

#if defined(__x86_64__)
#include <immintrin.h>
#define VEXIL_STRUCTURAL_HAS_AVX2 1
#else
#define VEXIL_STRUCTURAL_HAS_AVX2 0
#endif

namespace vexil::io::detail {

namespace baseline {
#define VEXIL_STRUCTURAL_AVX2 0
#include "vexil-io/csv/read/structural_kernel_inl.h"
#undef VEXIL_STRUCTURAL_AVX2
}  // namespace baseline

#if VEXIL_STRUCTURAL_HAS_AVX2
// Only the functions of this region use the wider instructions; the build's own target stays the
// x86-64 baseline, and the region runs only after the processor was asked.
#pragma GCC push_options
#pragma GCC target("avx2,bmi,bmi2,popcnt,pclmul")
namespace avx2 {
#define VEXIL_STRUCTURAL_AVX2 1
#include "vexil-io/csv/read/structural_kernel_inl.h"
#undef VEXIL_STRUCTURAL_AVX2
}  // namespace avx2
#pragma GCC pop_options
#endif

namespace {

bool processor_has_avx2() {
#if VEXIL_STRUCTURAL_HAS_AVX2
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
         __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt") &&
         __builtin_cpu_supports("pclmul");
#else
  return false;
#endif
}

using ScanFn = StructuralScan (*)(const uint8_t*, size_t, const StructuralBytes&, uint32_t*);

ScanFn chosen_scan() {
  // A plain function pointer, decided once; its initialiser cannot fail.
#if VEXIL_STRUCTURAL_HAS_AVX2
  static const ScanFn fn = processor_has_avx2() ? &avx2::scan : &baseline::scan;
#else
  static const ScanFn fn = &baseline::scan;
#endif
  return fn;
}

}  // namespace

StructuralScan scan_structure_sse2(const uint8_t* text, size_t len, const StructuralBytes& bytes,
                                   uint32_t* ends) {
  return baseline::scan(text, len, bytes, ends);
}

StructuralScan scan_structure_avx2(const uint8_t* text, size_t len, const StructuralBytes& bytes,
                                   uint32_t* ends) {
#if VEXIL_STRUCTURAL_HAS_AVX2
  if (processor_has_avx2()) return avx2::scan(text, len, bytes, ends);
#endif
  return baseline::scan(text, len, bytes, ends);
}

StructuralScan scan_structure(const uint8_t* text, size_t len, const StructuralBytes& bytes,
                              uint32_t* ends) {
  return chosen_scan()(text, len, bytes, ends);
}

bool structural_scan_uses_avx2() { return chosen_scan() != &baseline::scan; }

}  // namespace vexil::io::detail
