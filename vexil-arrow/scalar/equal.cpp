/// scalars_equal: the data types first, then the contents by the physical kind of the type.
#include "vexil-arrow/scalar/equal.h"

#include <fmt/format.h>

#include "vexil-arrow/array/equal/equal.h"

namespace vexil::arrow {

namespace {

// Decides scalar equality by comparing data types, then choosing the scalar class from the
// physical kind and comparing contents. The types must match before any cast, because the kind is
// read from the left scalar and applied to both. Structs, unions and dictionaries recurse through
// scalars_equal, while lists and maps pass their element arrays to arrays_equal.
template <class S>
bool optional_values_equal(const ArrowScalar& lhs, const ArrowScalar& rhs) {
  return scalar_cast<S>(lhs).value == scalar_cast<S>(rhs).value;
}

// Lists and maps: the validity flags first; two nulls are equal, two values compare as arrays.
template <class S>
bool flagged_arrays_equal(const ArrowScalar& lhs, const ArrowScalar& rhs) {
  const S& l = scalar_cast<S>(lhs);
  const S& r = scalar_cast<S>(rhs);
  if (l.valid != r.valid) return false;
  // The arrays are read only when both flags are set, so whatever a null scalar holds does not
  // affect the result.
  return !l.valid || arrays_equal(*l.values, *r.values);
}

}  // namespace

// Tests the types itself because it can be called directly, without scalars_equal in front.
bool list_scalars_equal(const ListScalar<int64_t>& lhs, const ListScalar<int64_t>& rhs) {
  if (!(lhs.dtype() == rhs.dtype()) || lhs.valid != rhs.valid) return false;
  return !lhs.valid || arrays_equal(*lhs.values, *rhs.values);
}

bool scalars_equal(const ArrowScalar& lhs, const ArrowScalar& rhs) {
  if (!(lhs.dtype() == rhs.dtype())) return false;
  const PhysicalKind kind = lhs.dtype().to_physical_type();
  switch (kind.type) {
    case PhysicalType::Null:
      // This type has no value but null, so equal types settle it.
      return true;
    case PhysicalType::Boolean:
      return optional_values_equal<BooleanScalar>(lhs, rhs);
    case PhysicalType::Primitive: {
      auto r = visit_primitive(kind.primitive_type(), [&]<class T>(std::type_identity<T>) -> Result<bool> {
        const auto& a = scalar_cast<PrimitiveScalar<T>>(lhs).value;
        const auto& b = scalar_cast<PrimitiveScalar<T>>(rhs).value;
        if (a.has_value() != b.has_value()) return false;
        // After the presence test, an absent a means both are null. Floats follow IEEE rules, so
        // two NaN scalars are unequal while 0.0 equals -0.0.
        return !a || native_eq(*a, *b);
      });
      // The visitor reports a primitive kind without arrays as an error, which becomes a panic
      // because this function returns a plain bool.
      if (!r) panic(r.error().display());
      return *r;
    }
    case PhysicalType::FixedSizeBinary:
      return optional_values_equal<FixedSizeBinaryScalar>(lhs, rhs);
    case PhysicalType::LargeBinary:
      return optional_values_equal<BinaryScalar<int64_t>>(lhs, rhs);
    case PhysicalType::LargeUtf8:
      return optional_values_equal<Utf8Scalar<int64_t>>(lhs, rhs);
    case PhysicalType::Utf8View:
      return optional_values_equal<ViewScalar<true>>(lhs, rhs);
    case PhysicalType::FixedSizeList: {
      const auto& l = scalar_cast<FixedSizeListScalar>(lhs).values;
      const auto& r = scalar_cast<FixedSizeListScalar>(rhs).values;
      if (l.has_value() != r.has_value()) return false;
      return !l || arrays_equal(**l, **r);
    }
    case PhysicalType::LargeList:
      return list_scalars_equal(scalar_cast<ListScalar<int64_t>>(lhs), scalar_cast<ListScalar<int64_t>>(rhs));
    case PhysicalType::Map:
      return flagged_arrays_equal<MapScalar>(lhs, rhs);
    case PhysicalType::Struct: {
      const auto& l = scalar_cast<StructScalar>(lhs);
      const auto& r = scalar_cast<StructScalar>(rhs);
      if (l.valid != r.valid) return false;
      if (!l.valid) return true;
      // The sizes must agree before the loop, which indexes both sides by the left one's count.
      if (l.values.size() != r.values.size()) return false;
      for (size_t k = 0; k < l.values.size(); ++k) {
        // Null fields are settled by the recursion, so (1, null) equals (1, null), and the first
        // differing field ends the loop.
        if (!scalars_equal(*l.values[k], *r.values[k])) return false;
      }
      return true;
    }
    case PhysicalType::Union: {
      const auto& l = scalar_cast<UnionScalar>(lhs);
      const auto& r = scalar_cast<UnionScalar>(rhs);
      // The type ids come first, so equal values held under different ids are unequal and are not
      // compared.
      return l.type == r.type && scalars_equal(*l.value, *r.value);
    }
    case PhysicalType::Dictionary:
      return visit_dictionary_key(kind.key_type(), [&]<class K>(std::type_identity<K>) {
        const auto& l = scalar_cast<DictionaryScalar<K>>(lhs).value;
        const auto& r = scalar_cast<DictionaryScalar<K>>(rhs).value;
        if (l.has_value() != r.has_value()) return false;
        // The key type only selects the class to cast to; equality rests on the values referred
        // to, not on the keys.
        return !l || scalars_equal(**l, **r);
      });
    // Scalars of unequal types have already returned false, so only two of the same type get here
    // and reach the panic.
    case PhysicalType::Binary:
    case PhysicalType::Utf8:
    case PhysicalType::List:
    case PhysicalType::BinaryView:
      break;
  }
  panic("not implemented");
}

}  // namespace vexil::arrow
