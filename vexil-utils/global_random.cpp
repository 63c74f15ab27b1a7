/// The process-wide pseudo-random generator.
#include "vexil-utils/global_random.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>

#include <fmt/format.h>

#include "vexil-error/lazy_cell.h"
#include "vexil-error/panic.h"
#include "vexil-utils/os_random.h"

namespace vexil {

namespace {

uint64_t rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

uint64_t splitmix64(uint64_t& x) {
  uint64_t z = (x += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

struct GlobalRandom {
  explicit GlobalRandom(Xoshiro256pp seeded) : rng(seeded) {}
  std::mutex mu;
  Xoshiro256pp rng;
};

// Set in a forked child: it must not repeat the parent's sequence (parallel workers forked from one
// session would otherwise draw identical samples).
std::atomic<bool> g_reseed_after_fork{false};

GlobalRandom* g_random_for_fork = nullptr;

void random_before_fork() {
  if (g_random_for_fork) g_random_for_fork->mu.lock();
}
void random_after_fork_parent() {
  if (g_random_for_fork) g_random_for_fork->mu.unlock();
}
void random_after_fork_child() {
  if (g_random_for_fork) g_random_for_fork->mu.unlock();
  g_reseed_after_fork.store(true, std::memory_order_relaxed);
}

Xoshiro256pp global_random_seed() {
  uint8_t bytes[32];
  if (int err = os_random_fill(bytes, sizeof bytes); err != 0) {
    panic(fmt::format("from_entropy failed: OS Error: {}", err));
  }
  return Xoshiro256pp::from_seed_bytes(bytes);
}

auto& global_random_cell() {
  static LazyCell<GlobalRandom, Xoshiro256pp (*)()> cell(&global_random_seed);
  return cell;
}

}  // namespace

Xoshiro256pp Xoshiro256pp::from_seed_bytes(const uint8_t (&bytes)[32]) {
  std::array<uint64_t, 4> s{};
  bool all_zero = true;
  for (size_t i = 0; i < 4; ++i) {
    uint64_t w = 0;
    for (size_t b = 0; b < 8; ++b) w |= uint64_t(bytes[i * 8 + b]) << (8 * b);
    s[i] = w;
    all_zero &= w == 0;
  }
  // The all-zero state is a fixed point that would yield zeros forever.
  if (all_zero) {
    uint64_t x = 0;
    for (auto& w : s) w = splitmix64(x);
  }
  return Xoshiro256pp(s);
}

uint64_t Xoshiro256pp::next() {
  uint64_t result = rotl(s_[0] + s_[3], 23) + s_[0];
  uint64_t t = s_[1] << 17;
  s_[2] ^= s_[0];
  s_[3] ^= s_[1];
  s_[1] ^= s_[2];
  s_[0] ^= s_[3];
  s_[2] ^= t;
  s_[3] = rotl(s_[3], 45);
  return result;
}

uint64_t global_random_u64() {
  GlobalRandom& g = global_random_cell().get();
  static std::once_flag atfork_once;
  std::call_once(atfork_once, [&g] {
    g_random_for_fork = &g;
    ::pthread_atfork(&random_before_fork, &random_after_fork_parent, &random_after_fork_child);
  });
  std::lock_guard lock(g.mu);
  if (g_reseed_after_fork.exchange(false, std::memory_order_relaxed)) [[unlikely]] {
    uint8_t bytes[32];
    if (os_random_fill(bytes, sizeof bytes) == 0) {
      g.rng = Xoshiro256pp::from_seed_bytes(bytes);
    } else {
      // No system source in the child: at least move off the parent's sequence by the pid.
      uint64_t x = uint64_t(::getpid());
      auto s = g.rng.state();
      for (auto& w : s) w ^= splitmix64(x);
      g.rng = Xoshiro256pp(s);
    }
  }
  return g.rng.next();
}

}  // namespace vexil
