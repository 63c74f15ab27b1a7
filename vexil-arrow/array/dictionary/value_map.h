/// DictionaryValueMap: the distinct values of a growing dictionary and the hash index that finds
/// a value's key.
#pragma once

#include <cstdint>
#include <cstring>
#include <limits>
#include <span>
#include <string_view>
#include <type_traits>
#include <vector>

#include "vexil-arrow/array/binary/binary.h"
#include "vexil-arrow/array/binview/mutable.h"
#include "vexil-arrow/array/dictionary/dictionary.h"
#include "vexil-arrow/array/primitive/builder.h"
#include "vexil-error/macros.h"
#include "vexil-utils/hash_seeds.h"

namespace vexil::arrow {

/// How the map reads, hashes, compares and appends the values of one values-builder kind.
template <class B>
struct ValueKind;

template <NativeInteger T>
struct ValueKind<PrimitiveArrayBuilder<T>> {
  using Value = T;
  static size_t len(const PrimitiveArrayBuilder<T>& b) { return b.len(); }
  static uint64_t hash(const HashSeeds& s, T v) {
    using U = std::make_unsigned_t<T>;
    return hash_word(s, uint64_t(U(v)));
  }
  static bool equal(const PrimitiveArrayBuilder<T>& b, size_t i, T v) { return b.values()[i] == v; }
  static void push(PrimitiveArrayBuilder<T>& b, T v) { b.push_value(v); }
};

template <class K>
struct ValueKind<BinaryArrayBuilder<int64_t, K>> {
  using Value = std::span<const uint8_t>;
  static size_t len(const BinaryArrayBuilder<int64_t, K>& b) { return b.len(); }
  static uint64_t hash(const HashSeeds& s, Value v) { return hash_bytes_with_seed(null_hash(s), v.data(), v.size()); }
  static bool equal(const BinaryArrayBuilder<int64_t, K>& b, size_t i, Value v) {
    const auto stored = b.value(i);
    return stored.size() == v.size() && (v.empty() || std::memcmp(stored.data(), v.data(), v.size()) == 0);
  }
  static void push(BinaryArrayBuilder<int64_t, K>& b, Value v) {
    // The map stops at the key type's limit long before 64-bit offsets could overflow.
    auto r = b.try_push(v);
    VEXIL_ASSERT(r.has_value(), "assertion failed: values.try_push(value).is_ok()");
  }
};

template <class K>
struct ValueKind<ViewArrayBuilder<K>> {
  using Value = std::span<const uint8_t>;
  static size_t len(const ViewArrayBuilder<K>& b) { return b.len(); }
  static uint64_t hash(const HashSeeds& s, Value v) { return hash_bytes_with_seed(null_hash(s), v.data(), v.size()); }
  static bool equal(const ViewArrayBuilder<K>& b, size_t i, Value v) {
    const View& view = b.views()[i];
    if (view.length != v.size()) return false;
    const auto stored = b.value_bytes_of(view);
    return v.empty() || std::memcmp(stored.data(), v.data(), v.size()) == 0;
  }
  static void push(ViewArrayBuilder<K>& b, Value v) { b.push_value(v); }
};

/// The largest key a map of key type K hands out.
template <DictionaryKey K>
constexpr uint64_t kLargestDictionaryKey = std::is_same_v<K, i128> || sizeof(K) == 8
                                               ? std::numeric_limits<uint64_t>::max()
                                               : uint64_t(std::numeric_limits<K>::max());

/// Keeps every distinct value once, in first-appearance order, in a values builder (value k has
/// key k), with a table of (hash, key) entries that finds a value's key. Each map hashes under
/// keys of its own. One thread.
template <DictionaryKey K, class B>
class DictionaryValueMap {
 public:
  using Kind = ValueKind<B>;
  using Value = typename Kind::Value;

  /// Takes an empty values builder; ComputeError "initializing value map with non-empty values
  /// array" otherwise (the builder is released).
  static Result<DictionaryValueMap> try_new(B values) {
    VEXIL_ENSURE(Kind::len(values) == 0, ComputeError, "initializing value map with non-empty values array");
    return DictionaryValueMap(std::move(values));
  }

  /// Returns the key of `value`, appending it first when new; ComputeError "overflow" when a new
  /// value would need a key beyond K (the map is unchanged).
  Result<K> get_or_insert(Value value) {
    const uint64_t h = Kind::hash(seeds_, value);
    if (!slots_.empty()) {
      for (size_t i = h & mask_;; i = (i + 1) & mask_) {
        const Slot& s = slots_[i];
        if (s.index == 0) break;
        if (s.hash == h && Kind::equal(values_, s.index - 1, value)) return K(s.index - 1);
      }
    }
    const uint64_t key = Kind::len(values_);
    VEXIL_ENSURE(key <= kLargestDictionaryKey<K>, ComputeError, "overflow");
    if ((count_ + 1) * 8 > slots_.size() * 7) grow();
    place(h, key + 1);
    ++count_;
    Kind::push(values_, value);
    return K(key);
  }

  const B& values() const { return values_; }
  B& values_mut() { return values_; }
  size_t len() const { return Kind::len(values_); }

 private:
  struct Slot {
    uint64_t hash = 0;
    uint64_t index = 0;  // key + 1; 0 marks an empty slot
  };

  explicit DictionaryValueMap(B values) : values_(std::move(values)), seeds_(hash_seeds_new()) {}

  void place(uint64_t h, uint64_t index) {
    size_t i = h & mask_;
    while (slots_[i].index != 0) i = (i + 1) & mask_;
    slots_[i] = Slot{h, index};
  }
  // Growth re-places entries by their stored hash; no value is read.
  void grow() {
    std::vector<Slot> old = std::move(slots_);
    const size_t n = old.empty() ? 16 : old.size() * 2;
    slots_.assign(n, Slot{});
    mask_ = n - 1;
    for (const Slot& s : old) {
      if (s.index != 0) place(s.hash, s.index);
    }
  }

  B values_;
  HashSeeds seeds_;
  std::vector<Slot> slots_;
  size_t mask_ = 0;
  size_t count_ = 0;
};

}  // namespace vexil::arrow
