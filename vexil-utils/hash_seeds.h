/// Process-seeded hash keys: the HashSeeds every hash map and hashing pass of the engine uses.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <type_traits>

#include "vexil-utils/vx_str/name_str.h"

namespace vexil {

/// Multiplier of every fold step.
inline constexpr uint64_t kFoldMultiplier = 0x5851f42d4c957f2dULL;
/// The word from which the hash of a null is derived.
inline constexpr uint64_t kNullHashSeed = 3188347919ULL;

/// The process-wide fixed key block: two sets of four words, from the system random source.
struct FixedSeeds {
  uint64_t a[4];
  uint64_t b[4];
};

/// Returns the fixed key block, creating it on first use. Lock-free: racing creators publish with a
/// compare-and-swap and the losers discard their copy. Panics when the system random source fails.
const FixedSeeds& hasher_fixed_seeds();

/// Returns a new seed on every call (an atomic fetch-and-add on a process-seeded counter). Any thread.
uint64_t hasher_seed_source();

/// The four keys of one hashing context. Hashes are comparable only under the same value.
struct HashSeeds {
  uint64_t k0 = 0;
  uint64_t k1 = 0;
  uint64_t k2 = 0;
  uint64_t k3 = 0;
  friend bool operator==(const HashSeeds&, const HashSeeds&) = default;
};

/// Returns fresh keys derived from the fixed block and the next seed of the seed source.
HashSeeds hash_seeds_new();

/// Returns the low 64 bits of the full product a * b XOR its high 64 bits.
inline uint64_t folded_multiply(uint64_t a, uint64_t b) {
  unsigned __int128 p = static_cast<unsigned __int128>(a) * b;
  return static_cast<uint64_t>(p) ^ static_cast<uint64_t>(p >> 64);
}

/// Returns the keyed hash of one 64-bit word.
inline uint64_t hash_word(const HashSeeds& s, uint64_t x) {
  uint64_t b = folded_multiply(x ^ s.k1, kFoldMultiplier);
  uint64_t m = folded_multiply(b, s.k0);
  unsigned r = unsigned(b & 63);
  return r == 0 ? m : (m << r) | (m >> (64 - r));
}

/// Returns the hash of a null under `s`.
inline uint64_t null_hash(const HashSeeds& s) { return hash_word(s, hash_word(s, kNullHashSeed)); }

/// Returns the seeded 64-bit hash of `len` bytes at `data` with `seed` (callers in loops compute the
/// seed once with `null_hash`).
uint64_t hash_bytes_with_seed(uint64_t seed, const void* data, size_t len);

/// Returns the keyed hash of a byte string under `s` (seeded with `null_hash(s)`).
inline uint64_t hash_bytes(const HashSeeds& s, std::string_view bytes) {
  return hash_bytes_with_seed(null_hash(s), bytes.data(), bytes.size());
}
inline uint64_t hash_bytes(const HashSeeds& s, std::span<const uint8_t> bytes) {
  return hash_bytes_with_seed(null_hash(s), bytes.data(), bytes.size());
}

/// A keyed hasher for hash maps (absl::flat_hash_map, tsl::ordered_map, std::unordered_map). Each
/// default-built hasher draws fresh keys; a copied map keeps its hasher's keys. Transparent, so a map
/// keyed by NameStr or std::string can be probed with a std::string_view.
class SeededHash {
 public:
  using is_transparent = void;

  SeededHash() : seeds_(hash_seeds_new()), text_seed_(null_hash(seeds_)) {}
  explicit SeededHash(const HashSeeds& seeds) : seeds_(seeds), text_seed_(null_hash(seeds)) {}

  template <class T>
    requires(std::is_integral_v<T> || std::is_enum_v<T>)
  size_t operator()(T v) const {
    return size_t(hash_word(seeds_, static_cast<uint64_t>(v)));
  }
  size_t operator()(std::string_view s) const {
    return size_t(hash_bytes_with_seed(text_seed_, s.data(), s.size()));
  }
  size_t operator()(const NameStr& s) const { return (*this)(s.view()); }
  size_t operator()(const std::string& s) const { return (*this)(std::string_view(s)); }
  size_t operator()(const char* s) const { return (*this)(std::string_view(s)); }

  const HashSeeds& seeds() const { return seeds_; }

 private:
  HashSeeds seeds_;
  uint64_t text_seed_;
};

/// Transparent equality to pair with SeededHash for text keys.
struct TextEq {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const { return a == b; }
};

}  // namespace vexil
