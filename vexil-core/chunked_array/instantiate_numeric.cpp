/// Explicit instantiation of ChunkedColumn for the numeric tags.
#include "vexil-core/chunked_array/instantiate_all_inl.h"

namespace vexil {

#define VEXIL_INSTANTIATE_CHUNKED(T) template class ChunkedColumn<T>;
VEXIL_FOR_EACH_NUMERIC_TAG(VEXIL_INSTANTIATE_CHUNKED)
#undef VEXIL_INSTANTIATE_CHUNKED

}  // namespace vexil
