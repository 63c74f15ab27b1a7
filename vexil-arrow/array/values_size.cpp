/// array_values_size by the reported data type.
#include "vexil-arrow/array/values_size.h"

#include "vexil-arrow/array/binary/binary.h"
#include "vexil-arrow/array/binview/binview.h"
#include "vexil-arrow/array/fixed_size_list/fixed_size_list.h"
#include "vexil-arrow/array/list/list.h"
#include "vexil-error/panic.h"

namespace vexil::arrow {

// Picks a size measure by type tag, casting to the matching array class; the unit is bytes for
// binary, string and view arrays but child elements for the two list types.
uint64_t array_values_size(const Array& array) {
  switch (array.dtype().tag()) {
    case ArrowTypeTag::LargeBinary: return array_cast<BinaryArray<int64_t>>(array).offsets().range();
    case ArrowTypeTag::LargeUtf8: return array_cast<Utf8Array<int64_t>>(array).offsets().range();
    // Offsets [4, 6, 9] give 5, the child elements covered by both lists.
    case ArrowTypeTag::LargeList: return array_cast<LargeListArray>(array).offsets().range();
    case ArrowTypeTag::FixedSizeList: return array_cast<FixedSizeListArray>(array).values().len();
    case ArrowTypeTag::BinaryView: return array_cast<BinaryViewArray>(array).total_value_bytes();
    case ArrowTypeTag::Utf8View: return array_cast<Utf8ViewArray>(array).total_value_bytes();
    // Callers must filter types beforehand, as any tag not listed panics instead of yielding 0.
    default: panic("not implemented");
  }
}

}  // namespace vexil::arrow
