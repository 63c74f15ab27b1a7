/// PrimitiveGrowable bodies and their instantiation for every native type.
#include "vexil-arrow/array/growable/primitive.h"

#include <cstring>

namespace vexil::arrow {

// Concatenates ranges of primitive arrays by keeping a value vector and a validity of equal
// length. Each append checks its range against the chosen source, extends the validity and then
// copies the values in bulk, with zero values standing in for nulls. `finish` moves both parts
// into one array of the first source's type. The factory at the end picks the native type at run
// time and creates the matching instance.
template <NativeType T>
PrimitiveGrowable<T>::PrimitiveGrowable(std::span<const Array* const> sources, bool use_validity,
                                        size_t capacity)
    : dtype_(sources[0]->dtype()),
      values_(Vec<T>::with_capacity(capacity)),
      validity_(sources, use_validity, capacity) {
  sources_.reserve(sources.size());
  for (const Array* a : sources) sources_.push_back(&array_cast<PrimitiveArray<T>>(*a));
}

template <NativeType T>
void PrimitiveGrowable<T>::append_range(size_t source_index, size_t start, size_t length) {
  check_growable_range(source_index, sources_.size(), start, length,
                       source_index < sources_.size() ? sources_[source_index]->len() : 0);
  const PrimitiveArray<T>& src = *sources_[source_index];
  validity_.extend(src, start, length);
  values_.extend(src.values_span().subspan(start, length));
}

template <NativeType T>
void PrimitiveGrowable<T>::append_range_repeated(size_t source_index, size_t start, size_t length,
                                                 size_t copies) {
  check_growable_range(source_index, sources_.size(), start, length,
                       source_index < sources_.size() ? sources_[source_index]->len() : 0);
  // Comes after the range check, so a bad range panics even with zero copies.
  if (copies == 0 || length == 0) return;
  const PrimitiveArray<T>& src = *sources_[source_index];
  validity_.extend_repeated(src, start, length, copies);
  auto range = src.values_span().subspan(start, length);
  // Reserves room for all copies at once, so the loop need not regrow the vector: length 3 with 4
  // copies reserves 12.
  values_.reserve(length * copies);
  for (size_t c = 0; c < copies; ++c) values_.extend(range);
}

template <NativeType T>
void PrimitiveGrowable<T>::append_nulls(size_t count) {
  // Must precede the value append: `values_.size()` has to be the count before these nulls, which
  // become set bits if validity starts here.
  validity_.append_nulls(count, values_.size());
  values_.extend_constant(count, T{});
}

template <NativeType T>
PrimitiveArray<T> PrimitiveGrowable<T>::finish() {
  Vec<T> values = std::move(values_);
  // Gives the member a fresh vector, so `len()` is 0 afterwards.
  values_ = Vec<T>();
  return PrimitiveArray<T>::new_unchecked(dtype_, Buffer<T>(std::move(values)), validity_.finish());
}

Result<GrowableRef> make_primitive_growable(std::span<const Array* const> sources, bool use_validity,
                                            size_t capacity) {
  // The result is dereferenced unchecked, so the first source must have a primitive type.
  const PrimitiveType p = *dtype_primitive_type(sources[0]->dtype());
  return visit_primitive(p, [&]<class T>(std::type_identity<T>) -> Result<GrowableRef> {
    return GrowableRef(std::make_unique<PrimitiveGrowable<T>>(sources, use_validity, capacity));
  });
}

#define VEXIL_INSTANTIATE_PRIMITIVE_GROWABLE(T, P, NAME) template class PrimitiveGrowable<T>;
// The header declares these instances extern and the bodies are here, so this is where they are
// compiled for other files to link.
VEXIL_FOR_EACH_NATIVE_TYPE(VEXIL_INSTANTIATE_PRIMITIVE_GROWABLE)
#undef VEXIL_INSTANTIATE_PRIMITIVE_GROWABLE

}  // namespace vexil::arrow
