/// DictionaryArray<K>: integer keys into an array of values, with its type rule, key checks and
/// Array operations.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>

#include "vexil-arrow/array/array.h"
#include "vexil-arrow/array/primitive/primitive.h"
#include "vexil-error/result.h"

namespace vexil::arrow {

/// Calls X(native key type, IntegerType enumerator) for the nine dictionary key types.
#define VEXIL_FOR_EACH_DICTIONARY_KEY(X) \
  X(int8_t, Int8)                        \
  X(int16_t, Int16)                      \
  X(int32_t, Int32)                      \
  X(int64_t, Int64)                      \
  X(::vexil::arrow::i128, Int128)        \
  X(uint8_t, UInt8)                      \
  X(uint16_t, UInt16)                    \
  X(uint32_t, UInt32)                    \
  X(uint64_t, UInt64)

/// The IntegerType of a native key type.
template <class K>
struct DictionaryKeyTraits;
#define VEXIL_DICTIONARY_KEY_TRAITS(K, I)                             \
  template <>                                                        \
  struct DictionaryKeyTraits<K> {                                    \
    static constexpr IntegerType kIntegerType = IntegerType::I;      \
  };
VEXIL_FOR_EACH_DICTIONARY_KEY(VEXIL_DICTIONARY_KEY_TRAITS)
#undef VEXIL_DICTIONARY_KEY_TRAITS

template <class K>
concept DictionaryKey = requires { DictionaryKeyTraits<K>::kIntegerType; };

/// Calls `f(std::type_identity<K>{})` for the native key type of `key`.
template <class F>
decltype(auto) visit_dictionary_key(IntegerType key, F&& f) {
  switch (key) {
#define VEXIL_VISIT_KEY(K, I) \
  case IntegerType::I:        \
    return std::forward<F>(f)(std::type_identity<K>{});
    VEXIL_FOR_EACH_DICTIONARY_KEY(VEXIL_VISIT_KEY)
#undef VEXIL_VISIT_KEY
  }
  return std::forward<F>(f)(std::type_identity<uint32_t>{});
}

/// Checks the type rule: `dtype` (through Extension layers) is a Dictionary of key type `key`
/// whose value type equals `values_dtype` (both seen through Extension layers). ComputeError
/// "DictionaryArray must be initialized with logical DataType::Dictionary", "... whose integer is
/// compatible to its keys" or "... whose value is equal to its values", tested in that order.
Status dictionary_dtype_check(IntegerType key, const ArrowDataType& dtype, const ArrowDataType& values_dtype);
/// Returns the value type of a Dictionary (through Extension layers), else ComputeError
/// "Dictionaries must be initialized with DataType::Dictionary".
Result<ArrowDataType> dictionary_value_type(const ArrowDataType& dtype);
/// Checks that every key slot indexes `values_len` values. Signed keys fail at the first negative
/// (or, for 128 bits, wider than 64-bit) key, "The dictionary key must fit in a `usize`, but {}
/// does not", or at the first key too large; unsigned keys report the largest key: "one of the
/// dictionary keys is {} but it must be < than the length of the dictionary values, which is {}".
template <DictionaryKey K>
Status check_dictionary_keys(std::span<const K> keys, uint64_t values_len);

/// A dictionary-encoded array: element i is `values[keys[i]]`, null where the key is null.
///
/// The keys carry the length and the validity; the values (any kind, nulls allowed) are shared by
/// every copy, slice and split half. A key pointing at a null value is still a valid element.
/// Immutable except for the narrowing operations; safe to read from many threads.
template <DictionaryKey K>
class DictionaryArray final : public Array {
 public:
  /// Checks the type rule, then (unless every key is null) every key slot against the values.
  static Result<DictionaryArray> try_new(ArrowDataType dtype, PrimitiveArray<K> keys, ArrayRef values);
  /// Checks the type rule only; the caller vouches for the keys.
  static Result<DictionaryArray> try_new_unchecked_keys(ArrowDataType dtype, PrimitiveArray<K> keys, ArrayRef values);
  /// Returns an empty array of a Dictionary `dtype` (panics for another type).
  static DictionaryArray new_empty(ArrowDataType dtype);
  /// Returns `length` null elements (keys 0 over one null value).
  static DictionaryArray new_null(ArrowDataType dtype, size_t length);

  DictionaryArray(const DictionaryArray& o) : Array(o), dtype_(o.dtype_), keys_(o.keys_), values_(o.values_->boxed_clone()) {}
  DictionaryArray(DictionaryArray&&) noexcept = default;
  DictionaryArray& operator=(const DictionaryArray& o) {
    if (this != &o) *this = DictionaryArray(o);
    return *this;
  }
  DictionaryArray& operator=(DictionaryArray&&) noexcept = default;
  ~DictionaryArray() override = default;

  // Array interface.
  ArrayRef boxed_clone() const override { return std::make_unique<DictionaryArray>(*this); }
  size_t len() const override { return keys_.len(); }
  const ArrowDataType& dtype() const override { return dtype_; }
  const Bitmap* validity() const override { return keys_.validity(); }
  ArrayHalves split_in_two_no_check(size_t offset) const override;
  void slice_no_check(size_t offset, size_t length) override;

  const PrimitiveArray<K>& keys() const { return keys_; }
  const Array& values() const { return *values_; }
  /// Returns the key of element i as an index into the values (null or not).
  uint64_t key_index(size_t i) const;

 protected:
  ArrayRef with_validity_unchecked(std::optional<Bitmap> validity) const override;

 private:
  DictionaryArray(ArrowDataType dtype, PrimitiveArray<K> keys, ArrayRef values)
      : dtype_(std::move(dtype)), keys_(std::move(keys)), values_(std::move(values)) {}

  ArrowDataType dtype_;
  PrimitiveArray<K> keys_;
  ArrayRef values_;
};

#define VEXIL_EXTERN_DICTIONARY(K, I)                                            \
  extern template class DictionaryArray<K>;                                      \
  extern template Status check_dictionary_keys<K>(std::span<const K>, uint64_t);
VEXIL_FOR_EACH_DICTIONARY_KEY(VEXIL_EXTERN_DICTIONARY)
#undef VEXIL_EXTERN_DICTIONARY

}  // namespace vexil::arrow
