/// Equality of Arrow scalars.
#pragma once

#include "vexil-arrow/scalar/scalar.h"

namespace vexil::arrow {

/// Returns whether two scalars are equal: equal data types, then equal contents by the physical kind (a null
/// equals a null of the same type; floats by IEEE equality; nested values element by element). Unequal types
/// give false before anything else is read. Panics "not implemented" for Binary, Utf8, List (32-bit offsets)
/// and BinaryView scalars and "operator does not support primitive `{}`" for primitive kinds without arrays.
bool scalars_equal(const ArrowScalar& lhs, const ArrowScalar& rhs);

/// Returns whether two large-list scalars have equal types and validity flags and, when valid, equal values.
bool list_scalars_equal(const ListScalar<int64_t>& lhs, const ListScalar<int64_t>& rhs);

}  // namespace vexil::arrow
