/// Equality of whole arrays: same data type, same length, nulls at the same positions and equal values.
#pragma once

#include "vexil-arrow/array/array.h"
#include "vexil-arrow/array/dictionary/dictionary.h"
#include "vexil-arrow/array/primitive/primitive.h"

namespace vexil::arrow {

class StructArray;
class UnionArray;

/// Returns whether `lhs` and `rhs` are equal: equal data types (field names, nullability and metadata of
/// every nested Field included), equal lengths, and at every position either two nulls (whatever lies under
/// them) or two equal values. Floats follow IEEE equality (NaN equals nothing, -0.0 equals 0.0). Nested kinds
/// compare their children's elements; a null struct row is skipped whatever its children hold; union slots
/// and dictionary elements compare as scalars (`scalars_equal`). Panics "operator does not support primitive
/// `{}`" for primitive kinds without arrays. Reads only; safe on shared arrays.
bool arrays_equal(const Array& lhs, const Array& rhs);

/// The Primitive rule of `arrays_equal` for one native type.
template <NativeType T>
bool primitive_arrays_equal(const PrimitiveArray<T>& lhs, const PrimitiveArray<T>& rhs);
/// The Dictionary rule of `arrays_equal`: elements compare as the scalars of their values (a null key equals
/// a key pointing at a null value), not as keys.
template <DictionaryKey K>
bool dictionary_arrays_equal(const DictionaryArray<K>& lhs, const DictionaryArray<K>& rhs);
/// The Struct rule of `arrays_equal`.
bool struct_arrays_equal(const StructArray& lhs, const StructArray& rhs);
/// Returns whether the slots of `lhs` from `lhs_start` and of `rhs` from `rhs_start` to their ends are
/// equally many and pairwise equal as scalars; stops at the first difference.
bool union_values_equal(const UnionArray& lhs, size_t lhs_start, const UnionArray& rhs, size_t rhs_start);

}  // namespace vexil::arrow
