/// Combining hash values of tree nodes into one structural hash.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vexil::plan {

/// Mixes `v` into the running hash `h` (order-sensitive).
inline size_t hash_mix(size_t h, size_t v) {
  uint64_t x = (static_cast<uint64_t>(h) ^ static_cast<uint64_t>(v)) * 0x9E3779B97F4A7C15ull;
  return static_cast<size_t>(x ^ (x >> 29) ^ static_cast<uint64_t>(h << 7));
}

}  // namespace vexil::plan
