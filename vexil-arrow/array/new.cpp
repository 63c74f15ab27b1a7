/// Dispatch of empty and all-null arrays on the physical kind of a data type.
#include "vexil-arrow/array/new.h"

#include "vexil-arrow/array/boolean/boolean.h"
#include "vexil-arrow/array/null/null.h"
#include "vexil-arrow/array/primitive/primitive.h"
#include "vexil-error/macros.h"

#include "vexil-arrow/array/binary/binary.h"
#include "vexil-arrow/array/binview/binview.h"
#include "vexil-arrow/array/dictionary/dictionary.h"

namespace vexil::arrow {

namespace {

// Builds an empty or all-null array from nothing but a data type. The four public functions meet
// in make_array, which reduces the type to its physical kind and passes it to the matching array
// class. An absent null length asks for the empty form, a present one for that many nulls. Errors
// returned by make_array reach callers of the try_ functions as a Result, while the other two
// functions panic on them.
Result<ArrayRef> not_built(const ArrowDataType& dtype) {
  return EngineError::invalid_operation("arrays of data type {} are not built yet", dtype.debug());
}

// Boxes the empty or all-null array of a kind that offers `new_empty` and `new_null`.
template <class A>
ArrayRef make_kind(ArrowDataType dtype, std::optional<size_t> null_length) {
  // Tests whether a length is present, not whether it is above 0, so a length of 0 still goes
  // through new_null.
  if (!null_length) return std::make_unique<A>(A::new_empty(std::move(dtype)));
  return std::make_unique<A>(A::new_null(std::move(dtype), *null_length));
}

// Builds the empty (length absent) or all-null array of `dtype`.
Result<ArrayRef> make_array(ArrowDataType dtype, std::optional<size_t> null_length) {
  // Taken before any case moves dtype, because the primitive and dictionary cases still read the
  // kind afterwards.
  const PhysicalKind kind = dtype.to_physical_type();
  switch (kind.type) {
    case PhysicalType::Null: {
      VEXIL_ASSIGN_OR_RETURN(NullArray a, NullArray::try_new(std::move(dtype), null_length.value_or(0)));
      return ArrayRef(std::make_unique<NullArray>(std::move(a)));
    }
    case PhysicalType::Boolean: {
      if (!null_length) return ArrayRef(std::make_unique<BooleanArray>(BooleanArray::new_empty(std::move(dtype))));
      VEXIL_ASSIGN_OR_RETURN(BooleanArray a, BooleanArray::try_new_null(std::move(dtype), *null_length));
      return ArrayRef(std::make_unique<BooleanArray>(std::move(a)));
    }
    case PhysicalType::Primitive:
      // The lambda captures dtype by reference and moves out of it, so it can run only once per
      // call. The spelled-out return type lets the error path and the boxed array share one
      // Result.
      return visit_primitive(kind.primitive_type(), [&]<class T>(std::type_identity<T>) -> Result<ArrayRef> {
        if (!null_length) {
          return ArrayRef(std::make_unique<PrimitiveArray<T>>(PrimitiveArray<T>::new_empty(std::move(dtype))));
        }
        VEXIL_ASSIGN_OR_RETURN(auto a, PrimitiveArray<T>::try_new_null(std::move(dtype), *null_length));
        return ArrayRef(std::make_unique<PrimitiveArray<T>>(std::move(a)));
      });
    case PhysicalType::Binary:
      return make_kind<BinaryArray<int32_t>>(std::move(dtype), null_length);
    case PhysicalType::LargeBinary:
      return make_kind<BinaryArray<int64_t>>(std::move(dtype), null_length);
    case PhysicalType::Utf8:
      return make_kind<Utf8Array<int32_t>>(std::move(dtype), null_length);
    case PhysicalType::LargeUtf8:
      return make_kind<Utf8Array<int64_t>>(std::move(dtype), null_length);
    case PhysicalType::BinaryView:
      return make_kind<BinaryViewArray>(std::move(dtype), null_length);
    case PhysicalType::Utf8View:
      return make_kind<Utf8ViewArray>(std::move(dtype), null_length);
    case PhysicalType::Dictionary:
      // Keys carry the requested length while the values stay minimal: 5 nulls become 5 null keys
      // over a single null value, and the empty form has no keys and no values. The value type
      // must be read before dtype is moved into the finished array.
      return visit_dictionary_key(kind.key_type(), [&]<class K>(std::type_identity<K>) -> Result<ArrayRef> {
        // The values decide whether the dictionary can be built: an empty values array, or one null.
        VEXIL_ASSIGN_OR_RETURN(ArrowDataType value_type, dictionary_value_type(dtype));
        const std::optional<size_t> value_nulls = null_length ? std::optional<size_t>(1) : std::nullopt;
        // Recursion lets the value type be any kind handled here; its error is returned before any
        // keys are made.
        VEXIL_ASSIGN_OR_RETURN(ArrayRef values, make_array(std::move(value_type), value_nulls));
        PrimitiveArray<K> keys = null_length ? PrimitiveArray<K>::new_null(default_arrow_dtype<K>(), *null_length)
                                             : PrimitiveArray<K>::new_empty(default_arrow_dtype<K>());
        VEXIL_ASSIGN_OR_RETURN(auto a, DictionaryArray<K>::try_new(std::move(dtype), std::move(keys), std::move(values)));
        return ArrayRef(std::make_unique<DictionaryArray<K>>(std::move(a)));
      });
    default:
      return not_built(dtype);
  }
}

}  // namespace

Result<ArrayRef> try_new_empty_array(ArrowDataType dtype) { return make_array(std::move(dtype), std::nullopt); }

Result<ArrayRef> try_new_null_array(ArrowDataType dtype, size_t length) {
  // The plain length converts to a present optional, so even 0 selects the all-null form.
  return make_array(std::move(dtype), length);
}

ArrayRef new_empty_array(ArrowDataType dtype) {
  auto r = try_new_empty_array(std::move(dtype));
  // Only the message text goes into the panic; the error's kind is not included.
  if (!r) [[unlikely]] panic(std::string(r.error().message()));
  return std::move(r).value();
}

ArrayRef new_null_array(ArrowDataType dtype, size_t length) {
  auto r = try_new_null_array(std::move(dtype), length);
  if (!r) [[unlikely]] panic(std::string(r.error().message()));
  return std::move(r).value();
}

}  // namespace vexil::arrow
