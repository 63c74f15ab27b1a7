/// Rebasing a list array onto exactly the child elements it covers.
#pragma once

#include "vexil-arrow/array/list/list.h"

namespace vexil::arrow {

/// Returns an equal list array whose offsets start at 0 and whose child holds exactly the elements the lists
/// cover; nested List and LargeList children are rebased the same way. Shares the validity, the child's buffers
/// and, when the first offset is already 0, the offsets. An array that already starts at 0 with an exactly
/// covered child comes back as a copy without visiting its nested lists.
template <OffsetType O>
ListArray<O> list_array_normalize_offsets(const ListArray<O>& array);

/// Returns the array itself when it is a list array, normalised as above, else a plain clone.
ArrayRef normalize_nested_list_offsets(const Array& array);

}  // namespace vexil::arrow
