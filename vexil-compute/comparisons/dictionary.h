/// Comparison kernels of dictionary arrays: null-aware equality and inequality of the values the keys select.
///
/// Two valid keys are equal exactly when the values they select (each in its own array's values) are equal under
/// the null-aware comparison of the values' type, so keys never compare with each other: different dictionaries
/// holding equal values compare equal, and two keys selecting null values are equal. Two null keys are equal; a
/// null key never equals a valid one. Unequal lengths panic with the equality assertion naming both; values of
/// different data types panic with the dynamic entry's assertion at the first row with two valid keys.
#pragma once

#include "vexil-arrow/array/dictionary/dictionary.h"
#include "vexil-arrow/bitmap/bitmap.h"

namespace vexil::compute {

template <arrow::DictionaryKey K>
arrow::Bitmap total_eq_missing(const arrow::DictionaryArray<K>& a, const arrow::DictionaryArray<K>& b);
template <arrow::DictionaryKey K>
arrow::Bitmap total_ne_missing(const arrow::DictionaryArray<K>& a, const arrow::DictionaryArray<K>& b);

#define VEXIL_EXTERN_DICTIONARY_COMPARISONS(K, I)                                               \
  extern template arrow::Bitmap total_eq_missing(const arrow::DictionaryArray<K>&,             \
                                                 const arrow::DictionaryArray<K>&);            \
  extern template arrow::Bitmap total_ne_missing(const arrow::DictionaryArray<K>&,             \
                                                 const arrow::DictionaryArray<K>&);
VEXIL_FOR_EACH_DICTIONARY_KEY(VEXIL_EXTERN_DICTIONARY_COMPARISONS)
#undef VEXIL_EXTERN_DICTIONARY_COMPARISONS

}  // namespace vexil::compute
