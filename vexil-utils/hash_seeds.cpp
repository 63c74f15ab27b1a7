/// The process-wide hash key block, the seed source and keyed byte hashing.
#include "vexil-utils/hash_seeds.h"

#include <atomic>
#include <cstring>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include <fmt/format.h>

#include "vexil-error/panic.h"
#include "vexil-utils/os_random.h"

namespace vexil {

namespace {

void fill_random_or_panic(void* out, size_t len) {
  if (int err = os_random_fill(static_cast<uint8_t*>(out), len); err != 0) {
    panic(fmt::format("could not read the system random source: OS Error: {}", err));
  }
}

// Created once per process and published without a lock; never freed (readers hold bare references).
template <class T, class Make>
const T& publish_once(std::atomic<T*>& slot, Make make) {
  // The acquire load pairs with the release half of the exchange below, so a thread that sees the
  // pointer also sees the finished object behind it.
  T* cur = slot.load(std::memory_order_acquire);
  if (cur != nullptr) [[likely]] return *cur;
  T* mine = make();
  if (slot.compare_exchange_strong(cur, mine, std::memory_order_acq_rel, std::memory_order_acquire)) {
    return *mine;
  }
  delete mine;
  // The failed exchange has loaded the winner's pointer into cur. It must be the strong form: a
  // spurious failure would leave cur null here.
  return *cur;
}

std::atomic<FixedSeeds*> g_fixed{nullptr};
std::atomic<std::atomic<uint64_t>*> g_counter{nullptr};

// Zero is split off because shifting a 64-bit word by 64 bits is undefined.
uint64_t rotate_left(uint64_t x, unsigned r) { return r == 0 ? x : (x << r) | (x >> (64 - r)); }

}  // namespace

const FixedSeeds& hasher_fixed_seeds() {
  return publish_once(g_fixed, [] {
    auto* f = new FixedSeeds;
    fill_random_or_panic(f, sizeof *f);
    return f;
  });
}

uint64_t hasher_seed_source() {
  auto& counter = publish_once(g_counter, [] {
    uint64_t start;
    fill_random_or_panic(&start, sizeof start);
    return new std::atomic<uint64_t>(start);
  });
  // Relaxed order is enough, as only the distinctness of the returned values matters and no other
  // memory is published through the counter. The cast is legal because the object was created
  // non-const.
  return const_cast<std::atomic<uint64_t>&>(counter).fetch_add(1, std::memory_order_relaxed);
}

HashSeeds hash_seeds_new() {
  const FixedSeeds& f = hasher_fixed_seeds();
  uint64_t s = hasher_seed_source();
  uint64_t base = folded_multiply(s ^ f.a[1], kFoldMultiplier);
  auto mix = [base, &f](uint64_t x, uint64_t y) {
    uint64_t b1 = folded_multiply(x ^ base, kFoldMultiplier);
    uint64_t b2 = folded_multiply(y ^ b1, kFoldMultiplier);
    return rotate_left(folded_multiply(b2, f.a[0]), unsigned(b2 & 63));
  };
  // Each word of b serves once as x and once as y, always with a different partner, so no two keys
  // mix the same ordered pair.
  return HashSeeds{mix(f.b[0], f.b[2]), mix(f.b[1], f.b[3]), mix(f.b[2], f.b[1]), mix(f.b[3], f.b[0])};
}

uint64_t hash_bytes_with_seed(uint64_t seed, const void* data, size_t len) {
  // An empty view may carry a null pointer, so a valid one is passed in its place; with length
  // zero nothing is read from it.
  return XXH3_64bits_withSeed(len == 0 ? "" : data, len, seed);
}

}  // namespace vexil
