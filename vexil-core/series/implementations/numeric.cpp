/// The numeric SeriesImpls: SeriesWrap instantiated for the eight numeric types that a Series can hold.
#include "vexil-core/series/implementations/column_wrap_inl.h"

namespace vexil {

// UInt8, UInt16 and Int128 have no Series form, so they get no implementation.
#define VEXIL_INSTANTIATE_NUMERIC_SERIES(T) \
  template class SeriesWrap<T>;             \
  template Series wrap_column_as_series<T>(ChunkedColumn<T>);
VEXIL_FOR_EACH_SERIES_NUMERIC_TAG(VEXIL_INSTANTIATE_NUMERIC_SERIES)
#undef VEXIL_INSTANTIATE_NUMERIC_SERIES

}  // namespace vexil
