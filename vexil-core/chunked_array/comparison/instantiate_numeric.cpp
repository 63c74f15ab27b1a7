/// Instantiations of the comparisons of numeric columns.
#include "vexil-core/chunked_array/comparison/comparison_inl.h"

namespace vexil {

// Instantiates the three comparison templates for one tag T. The literal passed to
// compare_column_with_value has the tag's Value type, while the bound passed to
// sorted_compare_mask has its Native type.
#define VEXIL_INSTANTIATE_NUMERIC_COMPARISONS(T)                                                           \
  template BooleanColumn compare_columns<T>(const ChunkedColumn<T>&, const ChunkedColumn<T>&, CompareOp);  \
  template BooleanColumn compare_column_with_value<T>(const ChunkedColumn<T>&, typename T::Value, CompareOp); \
  template BooleanColumn sorted_compare_mask<T>(const ChunkedColumn<T>&, BoundaryTest, BoundaryTest,      \
                                                typename T::Native, bool);
// No semicolon follows, because the expansion for each tag already ends with one.
VEXIL_FOR_EACH_SERIES_NUMERIC_TAG(VEXIL_INSTANTIATE_NUMERIC_COMPARISONS)
#undef VEXIL_INSTANTIATE_NUMERIC_COMPARISONS

}  // namespace vexil
