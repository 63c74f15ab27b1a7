/// DictionaryArrayBuilder: grows a DictionaryArray element by element through a value map, and
/// finishes it without copying.
#pragma once

#include <optional>
#include <type_traits>
#include <utility>

#include "vexil-arrow/array/dictionary/value_map.h"

namespace vexil::arrow {

/// Appends elements as keys: a valid value gets the key of its first appearance (a new value the
/// next key), a null gets key 0 with an unset validity bit. The value type recorded is the values
/// builder's, the sorted flag false. One thread.
template <DictionaryKey K, class B>
class DictionaryArrayBuilder {
 public:
  using Map = DictionaryValueMap<K, B>;
  using Value = typename Map::Value;

  /// Starts from an empty values builder of the dictionary's value type (its dtype becomes the
  /// value type); the value map's error for a non-empty builder is returned.
  static Result<DictionaryArrayBuilder> try_new(B values, ArrowDataType value_type) {
    VEXIL_ASSIGN_OR_RETURN(Map map, Map::try_new(std::move(values)));
    return DictionaryArrayBuilder(std::move(map), std::move(value_type));
  }

  void reserve(size_t additional) { keys_.reserve(additional); }
  size_t len() const { return keys_.len(); }

  /// Appends a valid value; ComputeError "overflow" when K cannot number a new value.
  Status push_value(Value v) {
    VEXIL_ASSIGN_OR_RETURN(K key, map_.get_or_insert(v));
    keys_.push_value(key);
    return {};
  }
  void push_null() { keys_.push_null(); }
  Status push(std::optional<Value> v) {
    if (!v) {
      push_null();
      return {};
    }
    return push_value(*v);
  }

  /// Moves keys and values into the array; the keys are in range by construction.
  DictionaryArray<K> finish() && {
    PrimitiveArray<K> keys = std::move(keys_).freeze();
    ArrayRef values = map_.values_mut().take_boxed();
    auto r = DictionaryArray<K>::try_new_unchecked_keys(std::move(dtype_), std::move(keys), std::move(values));
    if (!r) panic("called `Result::unwrap()` on an `Err` value: " + r.error().debug());
    return std::move(r).value();
  }

 private:
  DictionaryArrayBuilder(Map map, ArrowDataType value_type)
      : map_(std::move(map)),
        keys_(default_arrow_dtype<K>()),
        dtype_(ArrowDataType::dictionary(DictionaryKeyTraits<K>::kIntegerType, std::move(value_type), false)) {}

  Map map_;
  PrimitiveArrayBuilder<K> keys_;
  ArrowDataType dtype_;
};

}  // namespace vexil::arrow
