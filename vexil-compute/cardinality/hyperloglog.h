/// A dense HyperLogLog sketch of 2^14 one-byte registers with a fixed-constant hash, so that an
/// estimate is the same in every process and run.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace vexil::compute {

/// The one-value hasher of the sketch; its constants are fixed, never process-seeded.
class SketchHasher {
 public:
  static constexpr uint64_t kInit = 0xcfb051501d9fa1e3ULL;
  static constexpr uint64_t kFinish = 0xcd774d4d2acd12d4ULL;
  static constexpr uint64_t kLane0 = 0x7f9c3e8a1bf6d8cbULL;
  static constexpr uint64_t kLane1 = 0x312a706283903ab3ULL;
  static constexpr uint64_t kFoldMultiplier = 0x5851f42d4c957f2dULL;

  void write_word(uint64_t w);
  void write_block(uint64_t lo, uint64_t hi);
  void write_bytes(std::span<const uint8_t> s);
  uint64_t finish() const;

 private:
  uint64_t s_ = kInit;
};

/// Returns the sketch hash of one 64-bit word, of one 128-bit value, of a byte string.
uint64_t sketch_hash_word(uint64_t w);
uint64_t sketch_hash_block(uint64_t lo, uint64_t hi);
uint64_t sketch_hash_bytes(std::span<const uint8_t> s);

/// The sketch: registers only grow; `estimate` reads them without change. A plain 16 KiB value
/// that belongs to one call on one thread.
class HyperLogLog {
 public:
  static constexpr unsigned kPrecision = 14;
  static constexpr size_t kRegisters = size_t(1) << kPrecision;

  void add_word(uint64_t w) { insert_hash(sketch_hash_word(w)); }
  void add_block(uint64_t lo, uint64_t hi) { insert_hash(sketch_hash_block(lo, hi)); }
  void add_bytes(std::span<const uint8_t> s) { insert_hash(sketch_hash_bytes(s)); }
  void insert_hash(uint64_t h);
  /// Returns the estimated number of distinct values added (the improved estimator, computed in
  /// a fixed order of double operations, rounded half away from zero, saturating).
  uint64_t estimate() const;

  const std::array<uint8_t, kRegisters>& registers() const { return registers_; }
  std::array<uint8_t, kRegisters>& registers_mut() { return registers_; }

 private:
  std::array<uint8_t, kRegisters> registers_{};
};

}  // namespace vexil::compute
