/// The value iterator of dictionary arrays: each element as the scalar of its values at its key.
#pragma once

#include <optional>

#include "vexil-arrow/array/dictionary/dictionary.h"
#include "vexil-arrow/scalar/scalar.h"

namespace vexil::arrow {

/// Walks elements [start, end) of a dictionary array; borrows the array, which must outlive it.
template <DictionaryKey K>
class DictionaryValuesIter {
 public:
  DictionaryValuesIter(const DictionaryArray<K>& array, size_t start, size_t end)
      : array_(array), pos_(start), end_(end), validity_(array.null_count() > 0 ? array.validity() : nullptr) {}
  explicit DictionaryValuesIter(const DictionaryArray<K>& array) : DictionaryValuesIter(array, 0, array.len()) {}

  /// Returns none at the end; otherwise the next element: absent for a null key, else the scalar of the
  /// values at its key (itself null when that value is null).
  std::optional<std::optional<ScalarRef>> next() {
    if (pos_ == end_) return std::nullopt;
    const size_t i = pos_++;
    if (validity_ != nullptr && !validity_->get_bit_unchecked(i)) return std::optional<ScalarRef>();
    return std::optional<ScalarRef>(array_value_to_scalar(array_.values(), array_.key_index(i)));
  }

 private:
  const DictionaryArray<K>& array_;
  size_t pos_;
  size_t end_;
  const Bitmap* validity_;
};

}  // namespace vexil::arrow
