/// Explicit instantiation of ChunkedColumn for the List tag.
#include "vexil-core/chunked_array/instantiate_all_inl.h"

namespace vexil {

template class ChunkedColumn<ListType>;

}  // namespace vexil
