/// Export of engine arrays as C data interface records that share the arrays' memory.
#pragma once

#include "vexil-arrow/array/array.h"
#include "vexil-arrow/ffi/abi.h"

namespace vexil::arrow {

/// Returns the array unchanged when its validity starts at the element where its data starts, else a
/// clone whose validity is rebuilt at the data's offset (the record has one offset for all buffers).
/// Data, offsets, children and dictionary values are shared.
ArrayRef align_for_export(ArrayRef array);
/// Fills a record over an aligned array: buffer pointers are storage starts, the offset says where the
/// array begins; children and dictionary values are exported recursively. The record owns the array.
ArrowArray build_export_record(ArrayRef array);
/// `align_for_export`, then `build_export_record`. Primitive kinds without an array stop with
/// "operator does not support primitive `{}`".
ArrowArray export_array(ArrayRef array);
/// The release callback of exported records: children, then the dictionary, then the array.
extern "C" void export_release(ArrowArray* record);

/// Exports the children of a record being built: one heap record per array, in order.
std::vector<ArrowArray*> export_child_arrays(std::vector<ArrayRef> children);

}  // namespace vexil::arrow
