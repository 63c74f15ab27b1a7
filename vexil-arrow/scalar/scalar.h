/// ArrowScalar: one value of an Arrow array with its data type, its concrete kinds and the element-to-scalar
/// conversion.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include "vexil-arrow/array/array.h"
#include "vexil-arrow/array/dictionary/dictionary.h"
#include "vexil-arrow/array/primitive/native.h"
#include "vexil-arrow/offset/offsets.h"
#include "vexil-error/panic.h"

namespace vexil::arrow {

class ArrowScalar;
class UnionArray;
/// A boxed scalar, owned by its holder.
using ScalarRef = std::unique_ptr<ArrowScalar>;

/// One value of an array, taken out on its own with its data type. Concrete kinds are `final`; downcast with
/// `scalar_as<T>`. Scalars are plain values: byte strings are owned, nested arrays share their storages.
class ArrowScalar {
 public:
  virtual ~ArrowScalar() = default;
  /// Returns the diagnostic text (`PrimitiveScalar { value: Some(5), dtype: Int32 }`).
  virtual std::string debug() const = 0;
  /// Returns a new box with the same content.
  virtual ScalarRef boxed_clone() const = 0;
  /// Returns whether the scalar holds a value.
  virtual bool is_valid() const = 0;
  virtual const ArrowDataType& dtype() const = 0;

 protected:
  ArrowScalar() = default;
  ArrowScalar(const ArrowScalar&) = default;
  ArrowScalar& operator=(const ArrowScalar&) = default;
};

/// Returns `s` as the concrete kind `T`, or null for another kind.
template <class T>
const T* scalar_as(const ArrowScalar& s) {
  return typeid(s) == typeid(T) ? static_cast<const T*>(&s) : nullptr;
}
/// Returns `s` as the concrete kind `T`; panics for another kind (a broken invariant).
template <class T>
const T& scalar_cast(const ArrowScalar& s) {
  const T* typed = scalar_as<T>(s);
  if (typed == nullptr) [[unlikely]] panic(std::string("scalar downcast to an unexpected kind: ") + typeid(s).name());
  return *typed;
}

/// The value of the Null type.
class NullScalar final : public ArrowScalar {
 public:
  std::string debug() const override { return "NullScalar"; }
  ScalarRef boxed_clone() const override { return std::make_unique<NullScalar>(); }
  bool is_valid() const override { return false; }
  const ArrowDataType& dtype() const override;
};

class BooleanScalar final : public ArrowScalar {
 public:
  explicit BooleanScalar(std::optional<bool> value) : value(value) {}
  std::string debug() const override;
  ScalarRef boxed_clone() const override { return std::make_unique<BooleanScalar>(*this); }
  bool is_valid() const override { return value.has_value(); }
  const ArrowDataType& dtype() const override;

  std::optional<bool> value;
};

/// A value of native type T under a logical type whose physical kind is Primitive of T.
template <NativeType T>
class PrimitiveScalar final : public ArrowScalar {
 public:
  PrimitiveScalar(std::optional<T> value, ArrowDataType dtype) : value(value), dtype_(std::move(dtype)) {}
  std::string debug() const override;
  ScalarRef boxed_clone() const override { return std::make_unique<PrimitiveScalar>(*this); }
  bool is_valid() const override { return value.has_value(); }
  const ArrowDataType& dtype() const override { return dtype_; }

  std::optional<T> value;

 private:
  ArrowDataType dtype_;
};

/// Returns the scalar of `value` under `dtype`; panics "Type {} does not support logical type {}" unless the
/// physical kind of `dtype` is Primitive of T.
template <NativeType T>
PrimitiveScalar<T> primitive_scalar_new(ArrowDataType dtype, std::optional<T> value);
/// Returns two present scalars (a, b), each with its own copy of `dtype` (a column's minimum and maximum).
template <NativeType T>
std::pair<ScalarRef, ScalarRef> primitive_scalar_pair(const ArrowDataType& dtype, T a, T b);

/// A byte string of a Binary (O = int32_t) or LargeBinary (O = int64_t) array.
template <OffsetType O>
class BinaryScalar final : public ArrowScalar {
 public:
  explicit BinaryScalar(std::optional<std::vector<uint8_t>> value) : value(std::move(value)) {}
  std::string debug() const override;
  ScalarRef boxed_clone() const override { return std::make_unique<BinaryScalar>(*this); }
  bool is_valid() const override { return value.has_value(); }
  const ArrowDataType& dtype() const override;

  std::optional<std::vector<uint8_t>> value;
};

/// A text of a Utf8 (O = int32_t) or LargeUtf8 (O = int64_t) array.
template <OffsetType O>
class Utf8Scalar final : public ArrowScalar {
 public:
  explicit Utf8Scalar(std::optional<std::string> value) : value(std::move(value)) {}
  std::string debug() const override;
  ScalarRef boxed_clone() const override { return std::make_unique<Utf8Scalar>(*this); }
  bool is_valid() const override { return value.has_value(); }
  const ArrowDataType& dtype() const override;

  std::optional<std::string> value;
};

/// A value of a view array: bytes (kText false, BinaryView) or text (kText true, Utf8View), held as bytes.
template <bool kText>
class ViewScalar final : public ArrowScalar {
 public:
  explicit ViewScalar(std::optional<std::string> value) : value(std::move(value)) {}
  /// Returns "Scalar(Some(..))" or "Scalar(None)".
  std::string debug() const override;
  ScalarRef boxed_clone() const override { return std::make_unique<ViewScalar>(*this); }
  bool is_valid() const override { return value.has_value(); }
  const ArrowDataType& dtype() const override;

  std::optional<std::string> value;
};

/// A list of a List (O = int32_t) or LargeList (O = int64_t) array: its elements as an array, empty when null.
template <OffsetType O>
class ListScalar final : public ArrowScalar {
 public:
  /// Checks the type (ComputeError "ListArray<i32> expects DataType::List" / "... LargeList", as a panic) and,
  /// with a value, that its type is the child field's; without, `values` is an empty child array.
  ListScalar(ArrowDataType dtype, std::optional<ArrayRef> values);
  ListScalar(const ListScalar& o) : ArrowScalar(o), values(o.values->boxed_clone()), valid(o.valid), dtype_(o.dtype_) {}
  std::string debug() const override;
  ScalarRef boxed_clone() const override { return std::make_unique<ListScalar>(*this); }
  bool is_valid() const override { return valid; }
  const ArrowDataType& dtype() const override { return dtype_; }

  ArrayRef values;
  bool valid;

 private:
  ArrowDataType dtype_;
};

/// A list of a FixedSizeList array: `width` elements, absent when null.
class FixedSizeListScalar final : public ArrowScalar {
 public:
  /// Checks the type and, with a value, its child type and its length against the width (panics).
  FixedSizeListScalar(ArrowDataType dtype, std::optional<ArrayRef> values);
  FixedSizeListScalar(const FixedSizeListScalar& o);
  std::string debug() const override;
  ScalarRef boxed_clone() const override { return std::make_unique<FixedSizeListScalar>(*this); }
  bool is_valid() const override { return values.has_value(); }
  const ArrowDataType& dtype() const override { return dtype_; }

  std::optional<ArrayRef> values;

 private:
  ArrowDataType dtype_;
};

/// The bytes of a FixedSizeBinary element, exactly the type's width.
class FixedSizeBinaryScalar final : public ArrowScalar {
 public:
  /// Checks the type and, with a value, its width (panics).
  FixedSizeBinaryScalar(ArrowDataType dtype, std::optional<std::vector<uint8_t>> value);
  std::string debug() const override;
  ScalarRef boxed_clone() const override { return std::make_unique<FixedSizeBinaryScalar>(*this); }
  bool is_valid() const override { return value.has_value(); }
  const ArrowDataType& dtype() const override { return dtype_; }

  std::optional<std::vector<uint8_t>> value;

 private:
  ArrowDataType dtype_;
};

/// A struct row: one scalar per field when valid, none when null.
class StructScalar final : public ArrowScalar {
 public:
  StructScalar(ArrowDataType dtype, std::optional<std::vector<ScalarRef>> values);
  StructScalar(const StructScalar& o);
  std::string debug() const override;
  ScalarRef boxed_clone() const override { return std::make_unique<StructScalar>(*this); }
  bool is_valid() const override { return valid; }
  const ArrowDataType& dtype() const override { return dtype_; }

  std::vector<ScalarRef> values;
  bool valid;

 private:
  ArrowDataType dtype_;
};

/// The entries of one map element, empty when null.
class MapScalar final : public ArrowScalar {
 public:
  /// Checks the type (panics "The dtype's logical type must be DataType::Map") and, with a value, its type.
  MapScalar(ArrowDataType dtype, std::optional<ArrayRef> values);
  MapScalar(const MapScalar& o) : ArrowScalar(o), values(o.values->boxed_clone()), valid(o.valid), dtype_(o.dtype_) {}
  std::string debug() const override;
  ScalarRef boxed_clone() const override { return std::make_unique<MapScalar>(*this); }
  bool is_valid() const override { return valid; }
  const ArrowDataType& dtype() const override { return dtype_; }

  ArrayRef values;
  bool valid;

 private:
  ArrowDataType dtype_;
};

/// The member value of a union slot with its type id; always valid (the member value may be null).
class UnionScalar final : public ArrowScalar {
 public:
  UnionScalar(ScalarRef value, int8_t type, ArrowDataType dtype)
      : value(std::move(value)), type(type), dtype_(std::move(dtype)) {}
  UnionScalar(const UnionScalar& o) : ArrowScalar(o), value(o.value->boxed_clone()), type(o.type), dtype_(o.dtype_) {}
  std::string debug() const override;
  ScalarRef boxed_clone() const override { return std::make_unique<UnionScalar>(*this); }
  bool is_valid() const override { return true; }
  const ArrowDataType& dtype() const override { return dtype_; }

  ScalarRef value;
  int8_t type;

 private:
  ArrowDataType dtype_;
};

/// The value of a dictionary element (the scalar of its values at its key), absent when the key is null.
template <DictionaryKey K>
class DictionaryScalar final : public ArrowScalar {
 public:
  DictionaryScalar(std::optional<ScalarRef> value, ArrowDataType dtype) : value(std::move(value)), dtype_(std::move(dtype)) {}
  DictionaryScalar(const DictionaryScalar& o) : ArrowScalar(o), dtype_(o.dtype_) {
    if (o.value) value = (*o.value)->boxed_clone();
  }
  std::string debug() const override;
  ScalarRef boxed_clone() const override { return std::make_unique<DictionaryScalar>(*this); }
  bool is_valid() const override { return value.has_value(); }
  const ArrowDataType& dtype() const override { return dtype_; }

  std::optional<ScalarRef> value;

 private:
  ArrowDataType dtype_;
};

/// Returns element `i` of any array as a new scalar. Panics "assertion failed: i < self.len()" when i is out
/// of range, "operator does not support primitive `{}`" for primitive kinds without arrays, and on an array
/// whose concrete kind does not match its type.
ScalarRef array_value_to_scalar(const Array& array, size_t i);

/// Returns slot `i` of a union as a UnionScalar (the member value taken from the slot's child); the caller
/// keeps i below the union's length.
ScalarRef union_value_at(const UnionArray& array, size_t i);

#define VEXIL_EXTERN_PRIMITIVE_SCALAR(T, P, NAME)                                            \
  extern template class PrimitiveScalar<T>;                                                  \
  extern template PrimitiveScalar<T> primitive_scalar_new<T>(ArrowDataType, std::optional<T>); \
  extern template std::pair<ScalarRef, ScalarRef> primitive_scalar_pair<T>(const ArrowDataType&, T, T);
VEXIL_FOR_EACH_NATIVE_TYPE(VEXIL_EXTERN_PRIMITIVE_SCALAR)
#undef VEXIL_EXTERN_PRIMITIVE_SCALAR
extern template class BinaryScalar<int32_t>;
extern template class BinaryScalar<int64_t>;
extern template class Utf8Scalar<int32_t>;
extern template class Utf8Scalar<int64_t>;
extern template class ViewScalar<false>;
extern template class ViewScalar<true>;
extern template class ListScalar<int32_t>;
extern template class ListScalar<int64_t>;
#define VEXIL_EXTERN_DICTIONARY_SCALAR(K, I) extern template class DictionaryScalar<K>;
VEXIL_FOR_EACH_DICTIONARY_KEY(VEXIL_EXTERN_DICTIONARY_SCALAR)
#undef VEXIL_EXTERN_DICTIONARY_SCALAR

}  // namespace vexil::arrow
