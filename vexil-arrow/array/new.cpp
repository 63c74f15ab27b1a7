/// Dispatch of empty and all-null arrays on the physical kind of a data type.
#include "vexil-arrow/array/new.h"

#include "vexil-arrow/array/boolean/boolean.h"
#include "vexil-arrow/array/null/null.h"
#include "vexil-arrow/array/primitive/primitive.h"
#include "vexil-error/macros.h"

#include "vexil-arrow/array/binary/binary.h"
#include "vexil-arrow/array/binview/binview.h"
#include "vexil-arrow/array/fixed_size_binary/fixed_size_binary.h"
#include "vexil-arrow/array/fixed_size_list/fixed_size_list.h"
#include "vexil-arrow/array/list/list.h"
#include "vexil-arrow/array/map/map.h"
#include "vexil-arrow/array/struct_/struct_.h"
#include "vexil-arrow/array/union/union.h"
#include "vexil-arrow/array/dictionary/dictionary.h"

namespace vexil::arrow {

namespace {

// Boxes the empty or all-null array of a kind that offers `new_empty` and `new_null`.
template <class A>
ArrayRef make_kind(ArrowDataType dtype, std::optional<size_t> null_length) {
  if (!null_length) return std::make_unique<A>(A::new_empty(std::move(dtype)));
  return std::make_unique<A>(A::new_null(std::move(dtype), *null_length));
}

// Checks that arrays of `dtype` and of every type nested in it can be made, so that the nested
// constructors below (which stop on a failure) never meet a child type they cannot build.
Status check_buildable(const ArrowDataType& dtype) {
  const PhysicalKind kind = dtype.to_physical_type();
  const ArrowDataType& inner = dtype.strip_extension();
  switch (kind.type) {
    case PhysicalType::Primitive:
      return visit_primitive(kind.primitive_type(), [](auto) -> Status { return {}; });
    case PhysicalType::FixedSizeBinary:
      VEXIL_TRY(fixed_size_binary_size(dtype));
      return {};
    case PhysicalType::List:
    case PhysicalType::LargeList:
    case PhysicalType::FixedSizeList:
    case PhysicalType::Map:
      return check_buildable(inner.child().dtype);
    case PhysicalType::Struct:
    case PhysicalType::Union:
      for (const Field& f : inner.fields()) VEXIL_TRY(check_buildable(f.dtype));
      return {};
    case PhysicalType::Dictionary: {
      VEXIL_ASSIGN_OR_RETURN(ArrowDataType value_type, dictionary_value_type(dtype));
      return check_buildable(value_type);
    }
    default:
      return {};
  }
}

// Builds the empty (length absent) or all-null array of `dtype`.
Result<ArrayRef> make_array(ArrowDataType dtype, std::optional<size_t> null_length) {
  VEXIL_TRY(check_buildable(dtype));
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
    case PhysicalType::FixedSizeBinary:
      return make_kind<FixedSizeBinaryArray>(std::move(dtype), null_length);
    case PhysicalType::List:
      return make_kind<ListArray<int32_t>>(std::move(dtype), null_length);
    case PhysicalType::LargeList:
      return make_kind<ListArray<int64_t>>(std::move(dtype), null_length);
    case PhysicalType::FixedSizeList:
      return make_kind<FixedSizeListArray>(std::move(dtype), null_length);
    case PhysicalType::Struct:
      return make_kind<StructArray>(std::move(dtype), null_length);
    case PhysicalType::Map:
      return make_kind<MapArray>(std::move(dtype), null_length);
    case PhysicalType::Union: {
      if (!null_length) return ArrayRef(std::make_unique<UnionArray>(UnionArray::new_empty(std::move(dtype))));
      VEXIL_ASSIGN_OR_RETURN(UnionArray a, UnionArray::try_new_null(std::move(dtype), *null_length));
      return ArrayRef(std::make_unique<UnionArray>(std::move(a)));
    }
    case PhysicalType::Dictionary:
      return visit_dictionary_key(kind.key_type(), [&]<class K>(std::type_identity<K>) -> Result<ArrayRef> {
        // The values decide whether the dictionary can be built: an empty values array, or one null.
        VEXIL_ASSIGN_OR_RETURN(ArrowDataType value_type, dictionary_value_type(dtype));
        const std::optional<size_t> value_nulls = null_length ? std::optional<size_t>(1) : std::nullopt;
        VEXIL_ASSIGN_OR_RETURN(ArrayRef values, make_array(std::move(value_type), value_nulls));
        PrimitiveArray<K> keys = null_length ? PrimitiveArray<K>::new_null(default_arrow_dtype<K>(), *null_length)
                                             : PrimitiveArray<K>::new_empty(default_arrow_dtype<K>());
        VEXIL_ASSIGN_OR_RETURN(auto a, DictionaryArray<K>::try_new(std::move(dtype), std::move(keys), std::move(values)));
        return ArrayRef(std::make_unique<DictionaryArray<K>>(std::move(a)));
      });
  }
  VEXIL_UNREACHABLE();
}

}  // namespace

Result<ArrayRef> try_new_empty_array(ArrowDataType dtype) { return make_array(std::move(dtype), std::nullopt); }

Result<ArrayRef> try_new_null_array(ArrowDataType dtype, size_t length) {
  return make_array(std::move(dtype), length);
}

ArrayRef new_empty_array(ArrowDataType dtype) {
  auto r = try_new_empty_array(std::move(dtype));
  if (!r) [[unlikely]] panic(std::string(r.error().message()));
  return std::move(r).value();
}

ArrayRef new_null_array(ArrowDataType dtype, size_t length) {
  auto r = try_new_null_array(std::move(dtype), length);
  if (!r) [[unlikely]] panic(std::string(r.error().message()));
  return std::move(r).value();
}

ArrayRef retype_null_nested_array(const Array& array, const ArrowDataType& target) {
  if (const auto* t = target.get_if<adt::FixedSizeList>()) {
    const auto& a = array_cast<FixedSizeListArray>(array);
    const size_t w = t->size;
    size_t n = a.len();
    if (w != a.size()) {
      VEXIL_ASSERT(a.values().len() > 0 || w != 0, "assertion failed: array.values().len() > 0 || width != 0");
      n = w == 0 ? 0 : a.values().len() / w;
    }
    ArrayRef values = retype_null_nested_array(a.values(), t->field->dtype);
    ArrowDataType dtype = fixed_size_list_dtype_of(values->dtype(), w);
    return std::make_unique<FixedSizeListArray>(
        FixedSizeListArray::new_checked(std::move(dtype), n, std::move(values), a.optional_validity()));
  }
  if (const auto* t = target.get_if<adt::LargeList>()) {
    const auto& a = array_cast<ListArray<int64_t>>(array);
    ArrayRef values = retype_null_nested_array(a.values(), t->field->dtype);
    ArrowDataType dtype = large_list_dtype_of(values->dtype());
    return std::make_unique<ListArray<int64_t>>(
        ListArray<int64_t>::new_checked(std::move(dtype), a.offsets(), std::move(values), a.optional_validity()));
  }
  if (const auto* t = target.get_if<adt::Struct>()) {
    const auto& a = array_cast<StructArray>(array);
    std::vector<ArrayRef> children;
    const size_t n = std::min(a.num_children(), t->fields.size());
    for (size_t k = 0; k < n; ++k) children.push_back(retype_null_nested_array(a.child(k), t->fields[k].dtype));
    return std::make_unique<StructArray>(
        StructArray::new_checked(target, a.len(), std::move(children), a.optional_validity()));
  }
  return new_null_array(target, array.len());
}

}  // namespace vexil::arrow
