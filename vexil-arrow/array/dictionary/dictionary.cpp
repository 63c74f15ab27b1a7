/// DictionaryArray construction, key checks and Array operations, once per key type.
#include "vexil-arrow/array/dictionary/dictionary.h"

#include <fmt/format.h>

#include <algorithm>
#include <string>

#include "vexil-arrow/array/new.h"
#include "vexil-error/macros.h"
#include "vexil-error/panic.h"

namespace vexil::arrow {

namespace {

// Digits come out lowest first, and a negative sign is added last, so the text is built backwards
// and reversed on return: -12 is collected as "21-". Zero returns early because the loop would
// yield no digit for it.
std::string key_text(i128 v) {
  if (v == 0) return "0";
  const bool neg = v < 0;
  // Negating in unsigned arithmetic also covers the smallest i128, whose magnitude has no signed
  // representation.
  unsigned __int128 u = neg ? (unsigned __int128)0 - (unsigned __int128)v : (unsigned __int128)v;
  std::string s;
  while (u != 0) {
    s.push_back(char('0' + int(u % 10)));
    u /= 10;
  }
  if (neg) s.push_back('-');
  return {s.rbegin(), s.rend()};
}

template <class K>
std::string key_text(K v) {
  if constexpr (std::is_same_v<K, i128>) {
    return key_text(static_cast<i128>(v));
  } else {
    return fmt::format("{}", v);
  }
}

EngineError key_too_large(const std::string& key, uint64_t values_len) {
  return EngineError::compute(
      "one of the dictionary keys is {} but it must be < than the length of the dictionary values, which is {}", key,
      values_len);
}

}  // namespace

Status dictionary_dtype_check(IntegerType key, const ArrowDataType& dtype, const ArrowDataType& values_dtype) {
  const ArrowDataType& logical = dtype.strip_extension();
  VEXIL_ENSURE(logical.is(ArrowTypeTag::Dictionary), ComputeError,
               "DictionaryArray must be initialized with logical DataType::Dictionary");
  // The tag is tested first, so the key and value types are read only from a Dictionary.
  VEXIL_ENSURE(logical.dictionary_key() == key, ComputeError,
               "DictionaryArray must be initialized with a DataType::Dictionary whose integer is compatible to its keys");
  VEXIL_ENSURE(logical.dictionary_values().strip_extension() == values_dtype.strip_extension(), ComputeError,
               "DictionaryArray must be initialized with a DataType::Dictionary whose value is equal to its values");
  return {};
}

// Only the extension layers around the dictionary itself are removed; the value type is returned
// as stored, with any extension of its own.
Result<ArrowDataType> dictionary_value_type(const ArrowDataType& dtype) {
  const ArrowDataType& logical = dtype.strip_extension();
  VEXIL_ENSURE(logical.is(ArrowTypeTag::Dictionary), ComputeError,
               "Dictionaries must be initialized with DataType::Dictionary");
  return logical.dictionary_values();
}

// Looks at every slot it is given, with no knowledge of nulls, so a key under a null must be in
// range too. Empty keys pass even when there are no values.
template <DictionaryKey K>
Status check_dictionary_keys(std::span<const K> keys, uint64_t values_len) {
  // i128 is named separately because std::is_signed_v can be false for 128-bit integers, depending
  // on the compiler mode.
  if constexpr (std::is_signed_v<K> || std::is_same_v<K, i128>) {
    for (K k : keys) {
      bool fits;
      if constexpr (std::is_same_v<K, i128>) {
        // Without the upper-half test, the cast to uint64_t below would turn 2^64 + 1 into 1 and
        // accept it.
        fits = k >= 0 && (k >> 64) == 0;
      } else {
        fits = k >= 0;
      }
      if (!fits) return EngineError::compute("The dictionary key must fit in a `usize`, but {} does not", key_text(k));
      if (uint64_t(k) >= values_len) return key_too_large(key_text(k), values_len);
    }
    return {};
  } else {
    // One branch-free pass; the largest key is searched only on failure.
    bool any = false;
    // For keys 0, 5, 9 over 3 values the flag ends up set and the error names 9, not the first
    // offender 5.
    for (K k : keys) any |= uint64_t(k) >= values_len;
    if (!any) return {};
    const K largest = *std::max_element(keys.begin(), keys.end());
    return key_too_large(key_text(largest), values_len);
  }
}

template <DictionaryKey K>
Result<DictionaryArray<K>> DictionaryArray<K>::try_new(ArrowDataType dtype, PrimitiveArray<K> keys, ArrayRef values) {
  VEXIL_TRY(dictionary_dtype_check(DictionaryKeyTraits<K>::kIntegerType, dtype, values->dtype()));
  // An all-null or empty array skips the key check, so it may sit on an empty values array. With a
  // single valid key, every slot is checked, those under nulls included.
  if (keys.null_count() != keys.len()) VEXIL_TRY(check_dictionary_keys<K>(keys.values_span(), values->len()));
  return DictionaryArray(std::move(dtype), std::move(keys), std::move(values));
}

template <DictionaryKey K>
Result<DictionaryArray<K>> DictionaryArray<K>::try_new_unchecked_keys(ArrowDataType dtype, PrimitiveArray<K> keys,
                                                                      ArrayRef values) {
  VEXIL_TRY(dictionary_dtype_check(DictionaryKeyTraits<K>::kIntegerType, dtype, values->dtype()));
  return DictionaryArray(std::move(dtype), std::move(keys), std::move(values));
}

template <DictionaryKey K>
DictionaryArray<K> DictionaryArray<K>::new_empty(ArrowDataType dtype) {
  // The value type must be taken before dtype is moved into try_new.
  auto value_type = dictionary_value_type(dtype);
  if (!value_type) panic("called `Result::unwrap()` on an `Err` value: " + value_type.error().debug());
  ArrayRef values = new_empty_array(*value_type);
  auto r = try_new(std::move(dtype), PrimitiveArray<K>::new_empty(default_arrow_dtype<K>()), std::move(values));
  if (!r) panic("called `Result::unwrap()` on an `Err` value: " + r.error().debug());
  return std::move(r).value();
}

template <DictionaryKey K>
DictionaryArray<K> DictionaryArray<K>::new_null(ArrowDataType dtype, size_t length) {
  auto value_type = dictionary_value_type(dtype);
  if (!value_type) panic("called `Result::unwrap()` on an `Err` value: " + value_type.error().debug());
  // One value is built even for length 0; it gives key 0 something to point at when a reader
  // ignores the validity.
  ArrayRef values = new_null_array(*value_type, 1);
  auto r = try_new(std::move(dtype), PrimitiveArray<K>::new_null(default_arrow_dtype<K>(), length), std::move(values));
  if (!r) panic("called `Result::unwrap()` on an `Err` value: " + r.error().debug());
  return std::move(r).value();
}

// Keys are not renumbered, so both halves need the complete values: keys 0, 1, 1 split at 1 give 0
// and 1, 1 over the same values.
template <DictionaryKey K>
ArrayHalves DictionaryArray<K>::split_in_two_no_check(size_t offset) const {
  auto [head, tail] = keys_.split_in_two_typed(offset);
  ArrayRef lhs = std::make_unique<DictionaryArray>(DictionaryArray(dtype_, std::move(head), values_->boxed_clone()));
  ArrayRef rhs = std::make_unique<DictionaryArray>(DictionaryArray(dtype_, std::move(tail), values_->boxed_clone()));
  return {std::move(lhs), std::move(rhs)};
}

template <DictionaryKey K>
void DictionaryArray<K>::slice_no_check(size_t offset, size_t length) {
  keys_.slice_no_check(offset, length);
}

// The validity belongs to the keys, so it is replaced there, on a copy that leaves this array
// unchanged.
template <DictionaryKey K>
ArrayRef DictionaryArray<K>::with_validity_unchecked(std::optional<Bitmap> validity) const {
  DictionaryArray copy(*this);
  copy.keys_ = PrimitiveArray<K>(copy.keys_).with_validity(std::move(validity));
  return std::make_unique<DictionaryArray>(std::move(copy));
}

template <DictionaryKey K>
uint64_t DictionaryArray<K>::key_index(size_t i) const {
  // The cast does not check the key: an int8_t of -1 would become 2^64 - 1. The result is a usable
  // index only for slots that were checked or vouched for at construction.
  return uint64_t(keys_.value_unchecked(i));
}

#define VEXIL_INSTANTIATE_DICTIONARY(K, I) \
  template class DictionaryArray<K>;       \
  template Status check_dictionary_keys<K>(std::span<const K>, uint64_t);
// The member bodies exist only in this file, so these instantiations supply what the header
// declares extern. Both sides expand the same key list and stay in step.
VEXIL_FOR_EACH_DICTIONARY_KEY(VEXIL_INSTANTIATE_DICTIONARY)
#undef VEXIL_INSTANTIATE_DICTIONARY

}  // namespace vexil::arrow
