#include "vexil-compute/comparisons/dictionary.h"

#include "vexil-arrow/bitmap/from_iter.h"
#include "vexil-arrow/bitmap/ops.h"
#include "vexil-compute/comparisons/derive.h"
#include "vexil-compute/comparisons/element_ranges.h"

namespace vexil::compute {

using arrow::Bitmap;
using arrow::DictionaryArray;

namespace {

// Rows with a null key get a placeholder (kEq) that the null-aware derivation overrides.
template <arrow::DictionaryKey K, bool kEq>
Bitmap dictionary_pairs(const DictionaryArray<K>& a, const DictionaryArray<K>& b) {
  arrow::assert_equal_lengths(a.len(), b.len());
  const detail::DictionaryPairs<K> pairs(a, b, a.len());
  const Bitmap* av = a.validity();
  const Bitmap* bv = b.validity();
  Bitmap q = arrow::bitmap_from_trusted_len_iter(a.len(), [&](uint64_t i) -> bool {
    if (!detail::valid_at(av, i) || !detail::valid_at(bv, i)) return kEq;
    return pairs.eq(i, i) == kEq;
  });
  if constexpr (kEq) {
    return derive_eq_missing(std::move(q), a.keys().optional_validity(), b.keys().optional_validity());
  } else {
    return derive_ne_missing(std::move(q), a.keys().optional_validity(), b.keys().optional_validity());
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
