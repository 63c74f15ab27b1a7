/// The StringCache's holder count, generations and code table.
#include "vexil-core/chunked_array/logical/categorical/string_cache.h"

#include <absl/container/flat_hash_set.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

#include "vexil-error/panic.h"
#include "vexil-utils/hash_seeds.h"

namespace vexil {

namespace {

// Gives each distinct text a 32-bit code and maps texts to codes and back. Table holds the texts
// in a vector indexed by code and a hash set whose entries refer back into that vector, so both
// must change together. Registration and reset take the table mutex exclusively, readers take it
// shared. A separate mutex guards the holder count; when the last holder leaves, the table is
// emptied under a new identity, and earlier codes mean nothing in that generation.
uint64_t rotl(uint64_t x, unsigned r) { return r == 0 ? x : (x << r) | (x >> (64 - r)); }

// Goes through memcpy because the text bytes need not be aligned for T.
template <class T>
uint64_t load(const char* p) {
  T v;
  std::memcpy(&v, p, sizeof(T));
  return v;
}

struct CacheKeys {
  uint64_t k0, k1, k2, k3;
};

CacheKeys cache_keys() {
  const FixedSeeds& f = hasher_fixed_seeds();
  const uint64_t s[8] = {f.a[0], f.a[1], f.a[2], f.a[3], f.b[0], f.b[1], f.b[2], f.b[3]};
  const uint64_t t = folded_multiply(s[1], kFoldMultiplier);
  auto mix = [&](uint64_t x, uint64_t y) {
    const uint64_t h = folded_multiply(folded_multiply(x ^ t, kFoldMultiplier) ^ y, kFoldMultiplier);
    return rotl(folded_multiply(h, s[0]), unsigned(h & 63));
  };
  return {mix(s[4], s[6]), mix(s[5], s[7]), mix(s[6], s[5]), mix(s[7], s[4])};
}

// One entry of the code index: the text's cache hash and its code. Entries are compared through the
// texts they point at, so the index never stores a text twice.
struct Entry {
  uint64_t hash;
  uint32_t code;
};

struct Table;
// A lookup pair must hash like the stored Entry, or find would probe the wrong place.
struct EntryHash {
  using is_transparent = void;
  size_t operator()(const Entry& e) const { return size_t(e.hash); }
  size_t operator()(const std::pair<uint64_t, std::string_view>& k) const { return size_t(k.first); }
};
struct EntryEq {
  using is_transparent = void;
  // Points at the strings member of the owning Table, so a Table must stay at one address.
  const std::vector<NameStr>* strings;
  bool operator()(const Entry& a, const Entry& b) const { return a.code == b.code; }
  bool operator()(const Entry& a, const std::pair<uint64_t, std::string_view>& k) const {
    return (*strings)[a.code].view() == k.second;
  }
  bool operator()(const std::pair<uint64_t, std::string_view>& k, const Entry& a) const { return (*this)(a, k); }
};

constexpr size_t kGenerationCapacity = 512;

std::atomic<uint32_t> g_identity_counter{0};

struct Table {
  std::vector<NameStr> strings;
  absl::flat_hash_set<Entry, EntryHash, EntryEq> index;
  uint32_t identity;

  Table() : index(kGenerationCapacity, EntryHash{}, EntryEq{&strings}), identity(g_identity_counter.fetch_add(1)) {
    strings.reserve(kGenerationCapacity);
  }
  void reset() {
    // Assigning keeps the vector object, and so the address held by EntryEq, while the old texts
    // are dropped.
    strings = std::vector<NameStr>();
    strings.reserve(kGenerationCapacity);
    index = absl::flat_hash_set<Entry, EntryHash, EntryEq>(kGenerationCapacity, EntryHash{}, EntryEq{&strings});
    identity = g_identity_counter.fetch_add(1);
  }
  uint32_t insert(std::string_view text) { return insert_hashed(string_cache_hash(text), text); }
  uint32_t insert_hashed(uint64_t h, std::string_view text) {
    auto it = index.find(std::pair{h, text});
    if (it != index.end()) return it->code;
    // The code is the count before the append, which keeps strings[code] equal to the text:
    // registering x, y, x in an empty table gives 0, 1, 0.
    const auto code = static_cast<uint32_t>(strings.size());
    strings.emplace_back(text);
    index.insert(Entry{h, code});
    return code;
  }
};

std::mutex g_count_mutex;
uint32_t g_holder_count = 0;

std::shared_mutex& table_mutex() {
  static std::shared_mutex m;
  return m;
}
// Created on first use, never destroyed (worker threads may still read it at exit).
Table& table() {
  static Table* t = new Table();
  return *t;
}

}  // namespace

uint64_t string_cache_hash(std::string_view text) {
  static const CacheKeys k = cache_keys();
  const char* p = text.data();
  const size_t n = text.size();
  // The length must go in here: an empty text and a single zero byte both step with (0, 0) below
  // and differ only by n.
  uint64_t a = (k.k1 + n) * kFoldMultiplier;
  auto step = [&](uint64_t x, uint64_t y) {
    a = rotl((a + k.k0) ^ folded_multiply(x ^ k.k2, y ^ k.k3), 23);
  };
  if (n <= 8) {
    if (n >= 4) {
      // The reads overlap below 8 bytes: n = 5 covers bytes 0-3 and 1-4.
      step(load<uint32_t>(p), load<uint32_t>(p + n - 4));
    } else if (n >= 2) {
      step(load<uint16_t>(p), uint8_t(p[n - 1]));
    } else if (n == 1) {
      step(uint8_t(p[0]), uint8_t(p[0]));
    } else {
      step(0, 0);
    }
  } else if (n <= 16) {
    step(load<uint64_t>(p), load<uint64_t>(p + n - 8));
  } else {
    // The last 16 bytes go in first, so the loop can stop with up to 16 left. For n = 40 this
    // reads bytes 24-39, then the loop takes 0-15 and 16-31 and stops at pos 32.
    step(load<uint64_t>(p + n - 16), load<uint64_t>(p + n - 8));
    size_t pos = 0;
    while (n - pos > 16) {
      step(load<uint64_t>(p + pos), load<uint64_t>(p + pos + 8));
      pos += 16;
    }
  }
  a = folded_multiply(a ^ 0xFF, kFoldMultiplier);
  // The rotation may be 0, which rotl handles apart because a shift by 64 is undefined.
  return rotl(folded_multiply(a, k.k0), unsigned(a & 63));
}

bool string_cache_enabled() {
  std::lock_guard<std::mutex> lock(g_count_mutex);
  return g_holder_count > 0;
}

void string_cache_acquire() {
  std::lock_guard<std::mutex> lock(g_count_mutex);
  ++g_holder_count;
}

void string_cache_release() {
  std::lock_guard<std::mutex> lock(g_count_mutex);
  --g_holder_count;
  if (g_holder_count == 0) {
    Table& t = table();
    // Taken with the count mutex still held, so no new holder is counted until the reset is done.
    // A string_cache_read callback must not drop the last holder: this would wait for its own read
    // lock.
    std::unique_lock<std::shared_mutex> write(table_mutex());
    t.reset();
  }
}

uint32_t string_cache_register(const std::vector<std::string_view>& texts, std::vector<uint32_t>& codes) {
  Table& t = table();
  std::unique_lock<std::shared_mutex> write(table_mutex());
  for (std::string_view s : texts) codes.push_back(t.insert(s));
  if (t.strings.size() > size_t{UINT32_MAX}) panic("not more than 4294967295 categories supported");
  return t.identity;
}

// Each hash must be string_cache_hash of its text; otherwise find can miss a registered text and
// give it a second code.
uint32_t string_cache_register_hashed(const std::vector<std::string_view>& texts, std::vector<uint64_t> hashes,
                                      std::vector<uint32_t>& codes) {
  Table& t = table();
  std::unique_lock<std::shared_mutex> write(table_mutex());
  const size_t n = std::min(texts.size(), hashes.size());
  for (size_t i = 0; i < n; ++i) codes.push_back(t.insert_hashed(hashes[i], texts[i]));
  if (t.strings.size() > size_t{UINT32_MAX}) panic("not more than 4294967295 categories supported");
  return t.identity;
}

// Takes no lock and relies on the one string_cache_read holds, since locking a shared_mutex twice
// on one thread is undefined.
std::optional<uint32_t> StringCacheView::find(std::string_view text) const {
  const Table& t = table();
  auto it = t.index.find(std::pair{string_cache_hash(text), text});
  if (it == t.index.end()) return std::nullopt;
  return it->code;
}

void string_cache_read(const std::function<void(const StringCacheView&)>& f) {
  Table& t = table();
  std::shared_lock<std::shared_mutex> read(table_mutex());
  f(StringCacheView(t.strings, t.identity));
}

std::optional<uint32_t> string_cache_find(std::string_view text) {
  Table& t = table();
  std::shared_lock<std::shared_mutex> read(table_mutex());
  auto it = t.index.find(std::pair{string_cache_hash(text), text});
  if (it == t.index.end()) return std::nullopt;
  return it->code;
}

// Returns a copy because a reference could dangle once the lock is gone, when an insert regrows
// the vector or a reset empties it.
NameStr string_cache_text(uint32_t code) {
  Table& t = table();
  std::shared_lock<std::shared_mutex> read(table_mutex());
  VEXIL_ASSERT(code < t.strings.size());
  return t.strings[code];
}

size_t string_cache_len() {
  Table& t = table();
  std::shared_lock<std::shared_mutex> read(table_mutex());
  return t.strings.size();
}

uint32_t string_cache_identity() {
  Table& t = table();
  std::shared_lock<std::shared_mutex> read(table_mutex());
  return t.identity;
}

}  // namespace vexil
