/*
 * Turns two arrays whose type is known only at run time into one call of the typed kernel for that
 * type. The public entries fix kEq, dyn_missing compares the data types and switches on the
 * physical kind, and typed_missing downcasts both sides and calls the overload for the concrete
 * class. The data-type check has to come first, because the switch looks only at the left array's
 * type and applies the same downcast to both.
 */
#include "vexil-compute/comparisons/dyn_array.h"

#include <string>

#include "vexil-compute/comparisons/binary.h"
#include "vexil-compute/comparisons/boolean.h"
#include "vexil-compute/comparisons/dictionary.h"
#include "vexil-compute/comparisons/element_ranges.h"
#include "vexil-compute/comparisons/list.h"
#include "vexil-compute/comparisons/primitive.h"
#include "vexil-compute/comparisons/struct_.h"

namespace vexil::compute {

using arrow::Array;
using arrow::Bitmap;
using arrow::PhysicalType;

namespace {

// kEq is a template argument, so each instantiation contains just one of the two kernel calls, and
// overload resolution on A picks the kernel.
template <class A, bool kEq>
Bitmap typed_missing(const Array& l, const Array& r) {
  const A& a = detail::typed_as<A>(l);
  const A& b = detail::typed_as<A>(r);
  if constexpr (kEq) {
    return total_eq_missing(a, b);
  } else {
    return total_ne_missing(a, b);
  }
}

template <bool kEq>
Bitmap dyn_missing(const Array& l, const Array& r) {
  detail::check_same_dtype(l.dtype(), r.dtype());
  const arrow::PhysicalKind kind = l.dtype().to_physical_type();
  switch (kind.type) {
    case PhysicalType::Null: return typed_missing<arrow::NullArray, kEq>(l, r);
    case PhysicalType::Boolean: return typed_missing<arrow::BooleanArray, kEq>(l, r);
    case PhysicalType::Primitive:
      // Each inner case returns and the default panics, so control does not run on into the Binary
      // case.
      switch (kind.primitive_type()) {
#define VEXIL_DYN_CASE(T, P, NAME) \
  case arrow::PrimitiveType::P:    \
    return typed_missing<arrow::PrimitiveArray<T>, kEq>(l, r);
        VEXIL_FOR_EACH_NATIVE_TYPE(VEXIL_DYN_CASE)
#undef VEXIL_DYN_CASE
        default:
          panic(std::string("operator does not support primitive `") +
                std::string(arrow::primitive_type_name(kind.primitive_type())) + "`");
      }
    case PhysicalType::Binary: return typed_missing<arrow::BinaryArray<int32_t>, kEq>(l, r);
    case PhysicalType::LargeBinary: return typed_missing<arrow::BinaryArray<int64_t>, kEq>(l, r);
    case PhysicalType::Utf8: return typed_missing<arrow::Utf8Array<int32_t>, kEq>(l, r);
    case PhysicalType::LargeUtf8: return typed_missing<arrow::Utf8Array<int64_t>, kEq>(l, r);
    case PhysicalType::FixedSizeBinary: return typed_missing<arrow::FixedSizeBinaryArray, kEq>(l, r);
    case PhysicalType::BinaryView: return typed_missing<arrow::BinaryViewArray, kEq>(l, r);
    case PhysicalType::Utf8View: return typed_missing<arrow::Utf8ViewArray, kEq>(l, r);
    case PhysicalType::List: return typed_missing<arrow::ListArray<int32_t>, kEq>(l, r);
    case PhysicalType::LargeList: return typed_missing<arrow::ListArray<int64_t>, kEq>(l, r);
    case PhysicalType::Struct: return typed_missing<arrow::StructArray, kEq>(l, r);
    case PhysicalType::Dictionary:
      // The key's integer type becomes the template parameter K, so both sides are downcast to a
      // dictionary with the same key type.
      return arrow::visit_dictionary_key(kind.key_type(), [&]<class K>(std::type_identity<K>) {
        return typed_missing<arrow::DictionaryArray<K>, kEq>(l, r);
      });
    case PhysicalType::FixedSizeList:
    case PhysicalType::Union:
    case PhysicalType::Map:
      // Panics for each of the three kinds above, so the line after the switch is not reached.
      detail::refuse_kind(kind.type);
  }
  VEXIL_UNREACHABLE();
}

}  // namespace

Bitmap dyn_array_total_eq_missing(const Array& left, const Array& right) { return dyn_missing<true>(left, right); }
Bitmap dyn_array_total_ne_missing(const Array& left, const Array& right) { return dyn_missing<false>(left, right); }

}  // namespace vexil::compute
