/// The process-wide StringCache: stable 32-bit codes for categorical texts, shared by every column
/// built while at least one holder keeps it enabled.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <shared_mutex>
#include <string_view>
#include <vector>

#include "vexil-utils/vx_str/name_str.h"

namespace vexil {

/// Returns true while at least one holder keeps the cache enabled. Any thread.
bool string_cache_enabled();
/// Adds a holder. Any thread.
void string_cache_acquire();
/// Removes a holder; the last one empties the table and starts a new generation (new identity).
/// Pairs with an earlier acquire.
void string_cache_release();

/// Holds the cache for its lifetime (acquire on creation, release on destruction, also on error
/// paths). Not copyable.
class StringCacheHolder {
 public:
  StringCacheHolder() { string_cache_acquire(); }
  ~StringCacheHolder() { string_cache_release(); }
  StringCacheHolder(const StringCacheHolder&) = delete;
  StringCacheHolder& operator=(const StringCacheHolder&) = delete;
};

/// Returns the cache hash of a text: a fixed-seed folded-multiply hash, equal in every generation
/// and on every thread of the process.
uint64_t string_cache_hash(std::string_view text);

/// Registers `texts` in order and returns the generation's identity; the code of each text is
/// appended to `codes`. Takes the table lock for writing once for the whole batch. Panics when the
/// table would hold more than 2^32 - 1 texts.
uint32_t string_cache_register(const std::vector<std::string_view>& texts, std::vector<uint32_t>& codes);
/// As `string_cache_register` with the cache hash of each text given (computed outside the lock); stops at
/// the end of the shorter input.
uint32_t string_cache_register_hashed(const std::vector<std::string_view>& texts, std::vector<uint64_t> hashes,
                                      std::vector<uint32_t>& codes);
/// The current generation as seen under the read lock.
class StringCacheView {
 public:
  StringCacheView(const std::vector<NameStr>& strings, uint32_t identity) : strings_(strings), identity_(identity) {}
  size_t len() const { return strings_.size(); }
  /// The text of `code` (below `len()`).
  std::string_view text(uint32_t code) const { return strings_[code].view(); }
  uint32_t identity() const { return identity_; }
  std::optional<uint32_t> find(std::string_view text) const;

 private:
  const std::vector<NameStr>& strings_;
  uint32_t identity_;
};
/// Runs `f` under the read lock (one hold for the whole call).
void string_cache_read(const std::function<void(const StringCacheView&)>& f);
/// Returns the code of `text` in the current generation, or absent; takes the read lock.
std::optional<uint32_t> string_cache_find(std::string_view text);
/// Returns the text of `code` (a copy; `code` below the length); takes the read lock.
NameStr string_cache_text(uint32_t code);
/// Returns the number of texts registered in the current generation.
size_t string_cache_len();
/// Returns the identity of the current generation.
uint32_t string_cache_identity();

}  // namespace vexil
