/// The growable of primitive arrays: concatenates ranges of PrimitiveArray<T> with one bulk copy per range.
#pragma once

#include "vexil-arrow/array/growable/growable.h"
#include "vexil-arrow/array/primitive/primitive.h"

namespace vexil::arrow {

/// Growable over PrimitiveArray<T> sources (borrowed). Nulls store zero values.
template <NativeType T>
class PrimitiveGrowable final : public GrowableArray {
 public:
  /// `sources` must all be PrimitiveArray<T> of one data type (checked by the dispatch).
  PrimitiveGrowable(std::span<const Array* const> sources, bool use_validity, size_t capacity);

  void append_range(size_t source_index, size_t start, size_t length) override;
  void append_range_repeated(size_t source_index, size_t start, size_t length, size_t copies) override;
  void append_nulls(size_t count) override;
  size_t len() const override { return values_.size(); }
  ArrayRef finish_boxed() override { return std::make_unique<PrimitiveArray<T>>(finish()); }
  /// Moves the accumulated values out as a typed array; the growable is left empty and untracked.
  PrimitiveArray<T> finish();

 private:
  std::vector<const PrimitiveArray<T>*> sources_;
  ArrowDataType dtype_;
  Vec<T> values_;
  GrowableValidity validity_;
};

/// Creates the PrimitiveGrowable of the first source's PrimitiveType; InvalidOperation "operator does not
/// support primitive `{}`" for types without arrays.
Result<GrowableRef> make_primitive_growable(std::span<const Array* const> sources, bool use_validity,
                                            size_t capacity);

#define VEXIL_EXTERN_PRIMITIVE_GROWABLE(T, P, NAME) extern template class PrimitiveGrowable<T>;
VEXIL_FOR_EACH_NATIVE_TYPE(VEXIL_EXTERN_PRIMITIVE_GROWABLE)
#undef VEXIL_EXTERN_PRIMITIVE_GROWABLE

}  // namespace vexil::arrow
