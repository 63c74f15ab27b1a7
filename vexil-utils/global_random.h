/// The process-wide pseudo-random generator behind operations started without a seed.
#pragma once

#include <array>
#include <cstdint>

namespace vexil {

/// A xoshiro256++ state; not thread-safe on its own (the global one is guarded by a lock).
class Xoshiro256pp {
 public:
  explicit Xoshiro256pp(std::array<uint64_t, 4> state) : s_(state) {}
  /// Builds the state from 32 bytes read as four little-endian words; all zeros seed from SplitMix64(0).
  static Xoshiro256pp from_seed_bytes(const uint8_t (&bytes)[32]);
  /// Advances the state by one step and returns its output.
  uint64_t next();
  const std::array<uint64_t, 4>& state() const { return s_; }

 private:
  std::array<uint64_t, 4> s_;
};

/// Returns the next 64-bit draw of the one process-wide sequence, seeding it from the system's
/// random source on first use. Safe from any thread; draws are serialised. When the system source
/// fails, the first draw panics and every later one panics with the poisoned-cell text.
uint64_t global_random_u64();

}  // namespace vexil
