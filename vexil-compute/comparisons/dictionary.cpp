#include "vexil-compute/comparisons/dictionary.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <type_traits>
#include <vector>

#include "vexil-arrow/bitmap/from_iter.h"
#include "vexil-arrow/bitmap/ops.h"
#include "vexil-compute/comparisons/derive.h"
#include "vexil-compute/comparisons/dyn_array.h"
#include "vexil-compute/comparisons/element_ranges.h"
#include "vexil-compute/gather/gather.h"
#include "vexil-utils/hash_seeds.h"

namespace vexil::compute {

using arrow::ArrayRef;
using arrow::Bitmap;
using arrow::DictionaryArray;

namespace {

// Whether some row has a valid key on both sides: only then are the values compared (and their types checked).
bool some_pair_valid(const Bitmap* av, const Bitmap* bv, size_t n) {
  if (av == nullptr && bv == nullptr) return n > 0;
  if (av == nullptr || bv == nullptr) return (av != nullptr ? av : bv)->set_bits() > 0;
  return arrow::bitmap_and(*av, *bv).set_bits() > 0;
}

constexpr size_t kMaxTable = size_t{1} << 20;

template <class R>
constexpr bool kIsByteRanges = false;
template <class A>
constexpr bool kIsByteRanges<detail::ByteRanges<A>> = true;

// Every value of both byte dictionaries numbered by its content (null values 0, equal bytes one
// number), so that a row compares two numbers. Hashing each value once costs about what one row
// costs: the road for dictionaries whose values together are at most the rows.
template <class Ranges>
struct ValueNumbers {
  std::vector<uint32_t> left;
  std::vector<uint32_t> right;

  explicit ValueNumbers(const Ranges& ranges) {
    const size_t ld = ranges.a->len();
    const size_t rd = ranges.b->len();
    size_t slots = 16;
    while (slots < 2 * (ld + rd)) slots *= 2;
    mask_ = slots - 1;
    slots_.assign(slots, Slot{});
    left.resize(ld);
    right.resize(rd);
    for (size_t x = 0; x < ld; ++x) left[x] = number(*ranges.a, ranges.av, x);
    for (size_t y = 0; y < rd; ++y) right[y] = number(*ranges.b, ranges.bv, y);
  }

 private:
  struct Slot {
    const uint8_t* data = nullptr;
    size_t len = 0;
    uint64_t hash = 0;
    uint32_t id = 0;  // 0: free
  };

  template <class A>
  uint32_t number(const A& values, const arrow::Bitmap* validity, size_t i) {
    if (!detail::valid_at(validity, i)) return 0;
    const auto bytes = arrow::value_bytes(values.value_unchecked(i));
    const uint64_t h = hash_bytes_with_seed(0x51afd7ed558ccd1dULL, bytes.data(), bytes.size());
    for (size_t s = h & mask_;; s = (s + 1) & mask_) {
      Slot& slot = slots_[s];
      if (slot.id == 0) {
        slot = Slot{bytes.data(), bytes.size(), h, ++next_};
        return slot.id;
      }
      if (slot.hash == h && slot.len == bytes.size() &&
          (bytes.empty() || std::memcmp(slot.data, bytes.data(), bytes.size()) == 0)) {
        return slot.id;
      }
    }
  }

  size_t mask_ = 0;
  std::vector<Slot> slots_;
  uint32_t next_ = 0;
};
constexpr size_t kPrefetchKeys = 16;
constexpr size_t kPrefetchValues = 8;
constexpr size_t kDecodeBlock = 4096;

// The values pass, typed by the values' comparator. Small dictionaries compare every value pair once into a
// table (when that costs no more comparisons than the rows); byte values not more than the rows are numbered by
// content once; larger ones compare the selected values per row, with the keys' values prefetched ahead, as
// their reads are random.
template <arrow::DictionaryKey K, bool kEq, class Ranges>
Bitmap values_pass(const DictionaryArray<K>& a, const DictionaryArray<K>& b, const Ranges& ranges) {
  const size_t n = a.len();
  const K* lk = a.keys().values().data();
  const K* rk = b.keys().values().data();
  const Bitmap* av = a.validity();
  const Bitmap* bv = b.validity();
  const auto valid = [&](uint64_t i) { return detail::valid_at(av, i) && detail::valid_at(bv, i); };
  const size_t ld = a.values().len();
  const size_t rd = b.values().len();
  if (ld != 0 && rd <= kMaxTable / ld && ld * rd <= n) {
    std::vector<uint8_t> table(ld * rd);
    for (size_t x = 0; x < ld; ++x) {
      for (size_t y = 0; y < rd; ++y) table[x * rd + y] = ranges.eq(x, y, 1) == kEq ? 1 : 0;
    }
    const uint8_t* t = table.data();
    return arrow::bitmap_from_trusted_len_iter(n, [&](uint64_t i) -> bool {
      if (!valid(i)) return kEq;
      return t[static_cast<size_t>(lk[i]) * rd + static_cast<size_t>(rk[i])] != 0;
    });
  }
  if constexpr (kIsByteRanges<Ranges>) {
    if (ld + rd <= n && ld + rd < std::numeric_limits<uint32_t>::max()) {
      const ValueNumbers<Ranges> numbers(ranges);
      const uint32_t* ln = numbers.left.data();
      const uint32_t* rn = numbers.right.data();
      return arrow::bitmap_from_trusted_len_iter(n, [&](uint64_t i) -> bool {
        if (!valid(i)) return kEq;
        return (ln[static_cast<size_t>(lk[i])] == rn[static_cast<size_t>(rk[i])]) == kEq;
      });
    }
  }
  if constexpr (std::is_same_v<Ranges, detail::ByteRanges<arrow::Utf8ViewArray>> ||
                std::is_same_v<Ranges, detail::ByteRanges<arrow::BinaryViewArray>>) {
    // Views of large dictionaries: a view pair per row is two dependent random reads, which do not overlap
    // well. Decoding a block of rows (an independent gather of views per side) and comparing the block with
    // the view kernel keeps many reads in flight.
    if (ld <= std::numeric_limits<uint32_t>::max() && rd <= std::numeric_limits<uint32_t>::max()) {
      std::optional<Bitmap> block;
      const auto decode = [&](size_t start, size_t len) {
        arrow::Vec<uint32_t> li = arrow::Vec<uint32_t>::with_capacity(len);
        arrow::Vec<uint32_t> ri = arrow::Vec<uint32_t>::with_capacity(len);
        // A row with a null key takes value 0: the null-aware derivation decides it.
        for (size_t i = start; i < start + len; ++i) {
          const bool both = valid(i);
          li.push_back_unchecked(both ? static_cast<uint32_t>(lk[i]) : 0);
          ri.push_back_unchecked(both ? static_cast<uint32_t>(rk[i]) : 0);
        }
        const ArrayRef x = gather_by_index(a.values(), arrow::PrimitiveArray<uint32_t>::from_vec(std::move(li)));
        const ArrayRef y = gather_by_index(b.values(), arrow::PrimitiveArray<uint32_t>::from_vec(std::move(ri)));
        return kEq ? dyn_array_total_eq_missing(*x, *y) : dyn_array_total_ne_missing(*x, *y);
      };
      return arrow::bitmap_from_trusted_len_iter(n, [&](uint64_t i) -> bool {
        if (i % kDecodeBlock == 0) block = decode(i, std::min<size_t>(kDecodeBlock, n - i));
        return block->get_bit_unchecked(i % kDecodeBlock);
      });
    }
  }
  return arrow::bitmap_from_trusted_len_iter(n, [&](uint64_t i) -> bool {
    if (i + kPrefetchKeys < n) {
      ranges.prefetch(static_cast<size_t>(lk[i + kPrefetchKeys]), static_cast<size_t>(rk[i + kPrefetchKeys]));
    }
    if (i + kPrefetchValues < n && valid(i + kPrefetchValues)) {
      ranges.prefetch_values(static_cast<size_t>(lk[i + kPrefetchValues]),
                             static_cast<size_t>(rk[i + kPrefetchValues]));
    }
    if (!valid(i)) return kEq;
    return ranges.eq(static_cast<size_t>(lk[i]), static_cast<size_t>(rk[i]), 1) == kEq;
  });
}

// Rows with a null key get a placeholder (kEq) that the null-aware derivation overrides.
template <arrow::DictionaryKey K, bool kEq>
Bitmap dictionary_pairs(const DictionaryArray<K>& a, const DictionaryArray<K>& b) {
  arrow::assert_equal_lengths(a.len(), b.len());
  const size_t n = a.len();
  std::optional<Bitmap> q;
  if (!some_pair_valid(a.validity(), b.validity(), n)) {
    q = kEq ? arrow::bitmap_new_all_set(n) : arrow::bitmap_new_zeroed(n);
  } else {
    detail::check_same_dtype(a.values().dtype(), b.values().dtype());
    q = detail::with_element_ranges(a.values(), b.values(),
                                    [&](const auto& ranges) { return values_pass<K, kEq>(a, b, ranges); });
  }
  if constexpr (kEq) {
    return derive_eq_missing(std::move(*q), a.keys().optional_validity(), b.keys().optional_validity());
  } else {
    return derive_ne_missing(std::move(*q), a.keys().optional_validity(), b.keys().optional_validity());
  }
}

}  // namespace

template <arrow::DictionaryKey K>
Bitmap total_eq_missing(const DictionaryArray<K>& a, const DictionaryArray<K>& b) {
  return dictionary_pairs<K, true>(a, b);
}
template <arrow::DictionaryKey K>
Bitmap total_ne_missing(const DictionaryArray<K>& a, const DictionaryArray<K>& b) {
  return dictionary_pairs<K, false>(a, b);
}

#define VEXIL_DICTIONARY_COMPARISONS(K, I)                                                        \
  template Bitmap total_eq_missing(const DictionaryArray<K>&, const DictionaryArray<K>&);         \
  template Bitmap total_ne_missing(const DictionaryArray<K>&, const DictionaryArray<K>&);
VEXIL_FOR_EACH_DICTIONARY_KEY(VEXIL_DICTIONARY_COMPARISONS)
#undef VEXIL_DICTIONARY_COMPARISONS

}  // namespace vexil::compute
