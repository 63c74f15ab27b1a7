/// Instantiations of the comparisons of Boolean, String and Binary columns, and the comparisons of Null columns.
#include "vexil-core/chunked_array/comparison/comparison_inl.h"

namespace vexil {

#define VEXIL_INSTANTIATE_COMPARISONS(T)                                                                  \
  template BooleanColumn compare_columns<T>(const ChunkedColumn<T>&, const ChunkedColumn<T>&, CompareOp); \
  template BooleanColumn compare_column_with_value<T>(const ChunkedColumn<T>&, typename T::Value, CompareOp);
VEXIL_INSTANTIATE_COMPARISONS(BooleanType)
VEXIL_INSTANTIATE_COMPARISONS(StringType)
VEXIL_INSTANTIATE_COMPARISONS(BinaryType)
#undef VEXIL_INSTANTIATE_COMPARISONS

template BooleanColumn compare_view_with_value<StringType>(const StringColumn&, std::span<const uint8_t>, CompareOp);
template BooleanColumn compare_view_with_value<BinaryType>(const BinaryColumn&, std::span<const uint8_t>, CompareOp);

BooleanColumn null_column_compare(const NullColumn& left, const NullColumn& right, CompareOp op) {
  const size_t l = left.length;
  const size_t r = right.length;
  if (l != 1 && r != 1 && l != r) panic("Cannot compare two series of different lengths.");
  const size_t n = l == 1 ? r : l;
  // Two nulls are equal under the null-aware pair; every other comparison propagates the nulls.
  if (op == CompareOp::NullAwareEqual) return BooleanColumn::full(left.name, true, n);
  if (op == CompareOp::NullAwareNotEqual) return BooleanColumn::full(left.name, false, n);
  return BooleanColumn::full_null(left.name, n);
}

}  // namespace vexil
