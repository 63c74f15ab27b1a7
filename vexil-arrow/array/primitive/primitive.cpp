/// Native-type helpers and the one instantiation unit of PrimitiveArray<T>.
#include "vexil-arrow/array/primitive/primitive.h"

#include "vexil-arrow/array/primitive/primitive_inl.h"

namespace vexil::arrow {

namespace detail {
// Reached from new_unchecked and new_null once a checked builder has returned an error. It is an
// ordinary function, so every PrimitiveArray<T> shares this one body.
void panic_unwrap(const EngineError& error) {
  panic("called `Result::unwrap()` on an `Err` value: " + error.debug());
}
}  // namespace detail

template <NativeType T>
ArrowDataType default_arrow_dtype() {
  return ArrowDataType::from_primitive(NativeTraits<T>::kPrimitive);
}

bool dtype_is_primitive(const ArrowDataType& dtype, PrimitiveType p) {
  return dtype.to_physical_type().eq_primitive(p);
}

// The kind is tested before its primitive type is read, so nested or other non-primitive types
// give none.
std::optional<PrimitiveType> dtype_primitive_type(const ArrowDataType& dtype) {
  const PhysicalKind kind = dtype.to_physical_type();
  if (!kind.is_primitive()) return std::nullopt;
  return kind.primitive_type();
}

// The class bodies live in primitive_inl.h, which this unit includes, and the header declares them
// extern. A type missing from the lists below would therefore fail at link time.
#define VEXIL_INSTANTIATE_PRIMITIVE(T, P, NAME)                                                 \
  template class PrimitiveArray<T>;                                                             \
  template Status primitive_array_check<T>(const ArrowDataType&, size_t, std::optional<size_t>); \
  template Vec<T> primitive_values_from_optionals<T>(std::span<const std::optional<T>>);       \
  template ArrowDataType default_arrow_dtype<T>();
VEXIL_FOR_EACH_NATIVE_TYPE(VEXIL_INSTANTIATE_PRIMITIVE)
VEXIL_FOR_EACH_STORAGE_NATIVE_TYPE(VEXIL_INSTANTIATE_PRIMITIVE)
#undef VEXIL_INSTANTIATE_PRIMITIVE

}  // namespace vexil::arrow
