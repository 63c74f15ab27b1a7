/// A fixed-size map from texts to the handles made for them, so that a column's repeated texts
/// get their R string made once.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include "vexil-utils/hash_seeds.h"

namespace rdovani {

/// Open-addressing table of `text -> V` whose keys borrow the caller's bytes (they must outlive
/// the cache). All memory is taken at construction: lookups and inserts allocate nothing and
/// throw nothing, so they may run between R calls inside R's unwind protection. Inserts stop
/// once half the slots are used. Columns of mostly distinct texts switch the cache off after a
/// trial window, so they pay for the lookups only during that window.
/// A text's hash with its first and last bytes: for texts of up to `kShort` bytes the two words
/// and the length determine every byte, so equal keys mean equal texts without a byte comparison.
struct TextKey {
  static constexpr size_t kShort = 16;

  uint64_t head = 0;
  uint64_t tail = 0;
  uint64_t hash = 0;

  /// Fixed-size loads that stay inside the text (overlapping reads for 4-16 bytes, three single
  /// bytes below that); texts longer than `kShort` are hashed whole.
  static TextKey of(std::string_view text) {
    TextKey k;
    const size_t n = text.size();
    const char* p = text.data();
    if (n >= 8) {
      k.head = load8(p);
      k.tail = load8(p + n - 8);
    } else if (n >= 4) {
      k.head = load4(p) | (load4(p + n - 4) << 32);
    } else if (n > 0) {
      k.head = uint64_t{static_cast<uint8_t>(p[0])} | uint64_t{static_cast<uint8_t>(p[n / 2])} << 8 |
               uint64_t{static_cast<uint8_t>(p[n - 1])} << 16;
    }
    if (n <= kShort) {
      k.hash = vexil::folded_multiply(k.head ^ vexil::kFoldMultiplier,
                                      k.tail ^ (uint64_t{n} << 56) ^ 0x9e3779b97f4a7c15ULL);
    } else {
      k.hash = vexil::hash_bytes_with_seed(0x9e3779b97f4a7c15ULL, p, n);
    }
    return k;
  }

  /// Whether `text` (of key `k`) equals `known` (of this key).
  bool matches(const TextKey& k, std::string_view text, std::string_view known) const {
    return hash == k.hash && known.size() == text.size() && head == k.head && tail == k.tail &&
           (text.size() <= kShort || std::memcmp(known.data(), text.data(), text.size()) == 0);
  }

 private:
  static uint64_t load8(const char* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
  }
  static uint64_t load4(const char* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
  }
};

template <class V>
class TextCache {
 public:
  /// `slots` is rounded up to a power of two.
  explicit TextCache(size_t slots = size_t{1} << 15)
      : mask_(std::bit_ceil(slots) - 1), slots_(std::make_unique<Slot[]>(mask_ + 1)) {}

  /// Whether lookups are still worth making.
  bool enabled() const { return enabled_; }

  /// Returns the value stored for `text`, or null. Counts the lookup for the trial window.
  const V* find(std::string_view text) { return find(text, TextKey::of(text)); }

  /// `find` with the key of `text` worked out by the caller (see `prefetch`).
  const V* find(std::string_view text, const TextKey& k) {
    for (size_t i = k.hash & mask_;; i = (i + 1) & mask_) {
      const Slot& s = slots_[i];
      if (s.data == nullptr) break;
      if (s.key.matches(k, text, std::string_view(s.data, s.len))) {
        ++hits_;
        judge();
        return &s.value;
      }
    }
    judge();
    return nullptr;
  }

  /// Starts loading the first slot a lookup of key `k` reads, so that a run of lookups whose keys
  /// are known first waits for memory once instead of once per lookup.
  void prefetch(const TextKey& k) const { __builtin_prefetch(&slots_[k.hash & mask_]); }

  /// Stores `value` for `text`, which `find` just missed; a full table keeps what it has.
  void insert(std::string_view text, V value) { insert(text, value, TextKey::of(text)); }

  /// `insert` with the key of `text` worked out by the caller.
  void insert(std::string_view text, V value, const TextKey& k) {
    if (used_ * 2 >= mask_ + 1 || text.empty()) return;
    size_t i = k.hash & mask_;
    while (slots_[i].data != nullptr) i = (i + 1) & mask_;
    slots_[i] = Slot{text.data(), text.size(), k, value};
    ++used_;
  }

 private:
  // Lookups judged before deciding; a column below a hit in four is left to R's own table.
  static constexpr size_t kTrial = 8192;
  struct Slot {
    const char* data = nullptr;
    size_t len = 0;
    TextKey key;
    V value{};
  };

  void judge() {
    if (++lookups_ == kTrial && hits_ * 4 < kTrial) enabled_ = false;
  }

  size_t mask_;
  std::unique_ptr<Slot[]> slots_;
  size_t used_ = 0;
  size_t hits_ = 0;
  size_t lookups_ = 0;
  bool enabled_ = true;
};

}  // namespace rdovani
