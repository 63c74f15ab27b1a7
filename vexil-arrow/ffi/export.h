/// Export of engine arrays as C data interface records that share the arrays' memory.
#pragma once

#include <optional>
#include <vector>

#include "vexil-arrow/array/array.h"
#include "vexil-arrow/array/binview/binview.h"
#include "vexil-arrow/array/dictionary/dictionary.h"
#include "vexil-arrow/array/primitive/primitive.h"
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

/// The C data view of an array, by kind. The element offset the record states: absent when a validity
/// starts at another bit than the data (Null 0; FixedSizeList and Struct the validity's offset or 0;
/// Union its type ids' offset).
std::optional<uint64_t> ffi_offset(const Array& array);
/// A clone whose validity starts where the data does (storages shared; only the validity is rebuilt).
ArrayRef ffi_aligned_copy(const Array& array);
/// The record's buffer pointers: storage starts (data pointers for the bytes of Binary and Utf8 and for
/// view data buffers, which are addressed from their first byte), null for an absent buffer.
std::vector<const void*> ffi_buffers(const Array& array);
/// The arrays exported as child records: list values, struct fields, union fields (clones).
std::vector<ArrayRef> ffi_children(const Array& array);

/// The same views for one kind, named where other code asks for that kind.
template <class T>
std::optional<uint64_t> primitive_array_ffi_offset(const PrimitiveArray<T>& array);
template <class T>
PrimitiveArray<T> primitive_array_ffi_aligned(const PrimitiveArray<T>& array);
template <class T>
std::vector<const void*> primitive_array_ffi_buffers(const PrimitiveArray<T>& array);
template <class K>
BinaryViewArrayGeneric<K> view_array_to_ffi_aligned(const BinaryViewArrayGeneric<K>& array);
template <DictionaryKey K>
DictionaryArray<K> dictionary_array_to_ffi_aligned(const DictionaryArray<K>& array);

}  // namespace vexil::arrow
