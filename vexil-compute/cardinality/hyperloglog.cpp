/// The HyperLogLog sketch and its hash.
#include "vexil-compute/cardinality/hyperloglog.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace vexil::compute {

namespace {

// Hashes values and estimates how many distinct ones were added. Each sketch_hash function passes
// one value through a fresh SketchHasher, and insert_hash splits the hash into a register index
// and a rank, of which the register keeps the largest. Equal values hash alike, so adding one
// again changes nothing. estimate counts the registers by rank and computes the result from those
// counts alone. The mixing rests on this fold, which xors the two halves of a 128-bit product.
uint64_t fold(uint64_t a, uint64_t b) {
  const unsigned __int128 p = (unsigned __int128)a * b;
  return uint64_t(p) ^ uint64_t(p >> 64);
}

uint64_t read_le(const uint8_t* p, size_t n) {
  uint64_t v = 0;
  // n must be at most 8. Bytes beyond n stay zero, and memcpy permits unaligned input.
  std::memcpy(&v, p, n);
  return v;
}

}  // namespace

void SketchHasher::write_word(uint64_t w) { s_ = fold(w ^ s_, kFoldMultiplier); }

void SketchHasher::write_block(uint64_t lo, uint64_t hi) {
  s_ = std::rotl((s_ + kFinish) ^ fold(lo ^ kLane0, hi ^ kLane1), 23);
}

void SketchHasher::write_bytes(std::span<const uint8_t> s) {
  const uint64_t n = s.size();
  // The length goes in first because blocks alone are ambiguous: an empty string and a single zero
  // byte both write the block (0, 0).
  write_word(n);
  s_ = (s_ + n) * kFoldMultiplier;
  const uint8_t* p = s.data();
  if (n == 0) {
    write_block(0, 0);
  } else if (n == 1) {
    write_block(p[0], p[0]);
  } else if (n <= 3) {
    write_block(read_le(p, 2), p[n - 1]);
  } else if (n <= 8) {
    // The two reads may overlap but cover every byte without leaving the string: for n = 5 they
    // take bytes 0 to 3 and 1 to 4.
    write_block(read_le(p, 4), read_le(p + n - 4, 4));
  } else if (n <= 16) {
    write_block(read_le(p, 8), read_le(p + n - 8, 8));
  } else {
    // The last 16 bytes go first, and the loop then covers the front. For n = 33 it writes bytes
    // 17 to 32, then 0 to 15 and 16 to 31, and stops with r = 1.
    write_block(read_le(p + n - 16, 8), read_le(p + n - 8, 8));
    size_t c = 0;
    uint64_t r = n;
    do {
      write_block(read_le(p + c, 8), read_le(p + c + 8, 8));
      c += 16;
      r -= 16;
    } while (r > 16);
  }
}

uint64_t SketchHasher::finish() const { return std::rotl(fold(s_, kFinish), int(s_ % 64)); }

uint64_t sketch_hash_word(uint64_t w) {
  SketchHasher h;
  h.write_word(w);
  return h.finish();
}

uint64_t sketch_hash_block(uint64_t lo, uint64_t hi) {
  SketchHasher h;
  h.write_block(lo, hi);
  return h.finish();
}

uint64_t sketch_hash_bytes(std::span<const uint8_t> s) {
  SketchHasher h;
  h.write_bytes(s);
  return h.finish();
}

void HyperLogLog::insert_hash(uint64_t h) {
  const size_t index = size_t(h & (kRegisters - 1));
  // The low 14 bits chose the register, and the other 50 give the rank. The bit set at position 50
  // caps it: if all 50 are zero the rank is 51, the last index of c in estimate.
  const uint8_t rank = uint8_t(1 + std::countr_zero((h >> kPrecision) | (uint64_t(1) << 50)));
  if (registers_[index] < rank) registers_[index] = rank;
}

uint64_t HyperLogLog::estimate() const {
  constexpr double m = double(kRegisters);
  constexpr double inv_m = 1.0 / m;  // 2^-14, exact
  uint32_t c[52] = {};
  for (uint8_t r : registers_) ++c[r];

  // Large-range term.
  double t = 0;
  {
    double x = double(kRegisters - c[51]) * inv_m;
    if (x != 0 && x != 1) {
      double z = 1 - x, y = 1, z_prev;
      do {
        z_prev = z;
        x = std::sqrt(x);
        y = y * 0.5;
        const double d = 1 - x;
        z = z - d * d * y;
      } while (z != z_prev);
      t = (z / 3) * m;
    }
  }
  double big_z = t;
  for (int k = 50; k >= 1; --k) big_z = (big_z + double(c[k])) * 0.5;

  // Small-range term.
  double s;
  {
    double x = double(c[0]) * inv_m;
    if (x == 1) {
      // With every register untouched, the infinite term makes the quotient 0, so an empty sketch
      // estimates 0.
      s = INFINITY;
    } else {
      double z = x, y = 1, z_next;
      for (;;) {
        x = x * x;
        z_next = x * y + z;
        y = y + y;
        if (z_next == z) break;
        z = z_next;
      }
      s = z_next * m;
    }
  }
  const double e = 193635250.58498377 / (big_z + s);
  const double r = std::round(e);
  if (!(r > 0)) return 0;
  // Converting a double beyond the uint64_t range is undefined, so such results saturate first.
  if (r > 18446744073709549568.0) return UINT64_MAX;
  return uint64_t(r);
}

}  // namespace vexil::compute
