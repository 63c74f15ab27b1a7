/// g++ coverage for the libFuzzer driver: the linker routes every instrumented block's trace-pc
/// call here (--wrap); a counter picked by the block's address is bumped, and the counters are
/// handed to the fuzzer as features. Include once, in the target's source.
#pragma once

#include <cstddef>
#include <cstdint>

#ifdef VEXIL_FUZZ_TRACE_PC_HOOK
namespace {
uint8_t g_counters[1 << 16];
}
extern "C" void __sanitizer_cov_8bit_counters_init(uint8_t* start, uint8_t* stop);
extern "C" __attribute__((no_sanitize_coverage)) void __wrap___sanitizer_cov_trace_pc() {
  auto pc = reinterpret_cast<uintptr_t>(__builtin_return_address(0));
  g_counters[(pc ^ (pc >> 16)) & 0xFFFF]++;
}
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  __sanitizer_cov_8bit_counters_init(g_counters, g_counters + sizeof g_counters);
  return 0;
}
#endif
