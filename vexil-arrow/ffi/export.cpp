/// C data interface export: realignment of validities, record building and release.
#include "vexil-arrow/ffi/export.h"

#include <memory>
#include <vector>

#include "vexil-arrow/array/binary/binary.h"
#include "vexil-arrow/array/binview/binview.h"
#include "vexil-arrow/array/boolean/boolean.h"
#include "vexil-arrow/array/dictionary/dictionary.h"
#include "vexil-arrow/array/fixed_size_binary/fixed_size_binary.h"
#include "vexil-arrow/array/fixed_size_list/fixed_size_list.h"
#include "vexil-arrow/array/list/list.h"
#include "vexil-arrow/array/map/map.h"
#include "vexil-arrow/array/primitive/native.h"
#include "vexil-arrow/array/primitive/primitive.h"
#include "vexil-arrow/array/struct_/struct_.h"
#include "vexil-arrow/array/union/union.h"
#include "vexil-error/panic.h"

namespace vexil::arrow {

namespace {

// What an exported record owns through private_data.
struct ExportBlock {
  // Keeps alive the storages that the exported buffer pointers refer to; it goes away when the
  // release callback deletes the block.
  ArrayRef array;
  std::vector<const void*> buffers;
  std::vector<ArrowArray*> children;
  ArrowArray* dictionary = nullptr;
  // Byte sizes of a view array's data buffers. For the view types the address of this list is
  // itself exported as a buffer, so it must be complete before that address is taken.
  std::vector<int64_t> lengths;
};

// Frees a child or dictionary record made by heap_record: first what it owns through its callback,
// then the block. Null is accepted for an absent dictionary.
void free_record_block(ArrowArray* r) {
  if (r == nullptr) return;
  release_arrow_array(r);
  delete r;
}

const void* storage_start(const StorageRef& s) { return s ? static_cast<const void*>(s->data()) : nullptr; }
// Gives the first byte of the storage and ignores the bitmap's bit offset. The record's offset
// field accounts for that, which is why validity and data must agree on it.
const void* bitmap_start(const std::optional<Bitmap>& b) { return b ? storage_start(b->storage()) : nullptr; }
const void* validity_start(const Array& a) {
  return a.validity() != nullptr ? storage_start(a.validity()->storage()) : nullptr;
}

void unsupported_primitive(PrimitiveType p) {
  panic(std::string("operator does not support primitive `") + std::string(primitive_type_name(p)) + "`");
}

// The element at which the data of `array` begins (the offset the record states), per physical kind;
// -1 for the kinds whose validity is never realigned.
int64_t data_offset(const Array& array) {
  const PhysicalKind kind = array.dtype().to_physical_type();
  switch (kind.type) {
    // Boolean values are bit-packed, so this offset counts bits, which here equal elements.
    case PhysicalType::Boolean: return int64_t(array_cast<BooleanArray>(array).values().offset());
    case PhysicalType::Primitive: {
      int64_t out = 0;
      const PrimitiveType p = kind.primitive_type();
      // These kinds stop the export here, before visit_primitive is asked for an array type.
      if (p == PrimitiveType::Int256 || p == PrimitiveType::UInt128 || p == PrimitiveType::DaysMs ||
          p == PrimitiveType::MonthDayNano) {
        unsupported_primitive(p);
      }
      (void)visit_primitive(p, [&]<class T>(std::type_identity<T>) -> Result<void> {
        out = int64_t(array_cast<PrimitiveArray<T>>(array).values().storage_offset());
        return ok();
      });
      return out;
    }
    case PhysicalType::Binary:
      // For the kinds with offsets, a slice begins at a position in the offsets buffer, so that
      // position is the array's start. Where the values begin does not matter to it.
      return int64_t(array_cast<BinaryArray<int32_t>>(array).offsets().buffer().storage_offset());
    case PhysicalType::LargeBinary:
      return int64_t(array_cast<BinaryArray<int64_t>>(array).offsets().buffer().storage_offset());
    case PhysicalType::Utf8: return int64_t(array_cast<Utf8Array<int32_t>>(array).offsets().buffer().storage_offset());
    case PhysicalType::LargeUtf8:
      return int64_t(array_cast<Utf8Array<int64_t>>(array).offsets().buffer().storage_offset());
    case PhysicalType::List: return int64_t(array_cast<ListArray<int32_t>>(array).offsets().buffer().storage_offset());
    case PhysicalType::LargeList:
      return int64_t(array_cast<ListArray<int64_t>>(array).offsets().buffer().storage_offset());
    case PhysicalType::Map: return int64_t(array_cast<MapArray>(array).offsets().buffer().storage_offset());
    case PhysicalType::FixedSizeBinary: {
      const auto& a = array_cast<FixedSizeBinaryArray>(array);
      // The values are bytes, so the byte offset is turned into elements: byte 32 with a size of
      // 16 is element 2.
      return int64_t(a.values().storage_offset() / a.size());
    }
    case PhysicalType::BinaryView: return int64_t(array_cast<BinaryViewArray>(array).views().storage_offset());
    case PhysicalType::Utf8View: return int64_t(array_cast<Utf8ViewArray>(array).views().storage_offset());
    case PhysicalType::Dictionary: {
      int64_t out = 0;
      visit_dictionary_key(kind.key_type(), [&]<class K>(std::type_identity<K>) {
        // A dictionary array begins where its keys begin; the values are exported as a record of
        // their own with a separate offset.
        out = int64_t(array_cast<DictionaryArray<K>>(array).keys().values().storage_offset());
      });
      return out;
    }
    // The -1 tells ffi_offset to pick the offset by another rule and ffi_aligned_copy to leave the
    // validity alone.
    case PhysicalType::Null:
    case PhysicalType::FixedSizeList:
    case PhysicalType::Struct:
    case PhysicalType::Union: return -1;
  }
  VEXIL_UNREACHABLE();
}

// The validity whose bit offset must equal the data offset (the keys' for a dictionary).
const Bitmap* aligned_validity(const Array& array) {
  const PhysicalKind kind = array.dtype().to_physical_type();
  // The record's validity and data buffers are both those of the keys, so these two have to agree.
  if (kind.type == PhysicalType::Dictionary) {
    const Bitmap* out = nullptr;
    visit_dictionary_key(kind.key_type(), [&]<class K>(std::type_identity<K>) {
      out = array_cast<DictionaryArray<K>>(array).keys().validity();
    });
    return out;
  }
  return array.validity();
}

// Copies the struct bitwise into a heap block that takes over its ownership; free_record_block is
// the matching release.
ArrowArray* heap_record(ArrowArray r) { return new ArrowArray(r); }

}  // namespace

// With data at element 3, a validity at bit 3 or no validity at all gives 3, while a validity at
// bit 0 gives no offset, since one number cannot describe both buffers.
std::optional<uint64_t> ffi_offset(const Array& array) {
  const int64_t d = data_offset(array);
  if (d < 0) {
    // Kinds whose validity is never realigned: the union's type ids, else the validity's own offset.
    if (array.dtype().to_physical_type().type == PhysicalType::Union) {
      // The type ids are a union's own leading buffer, so their start serves as the offset.
      return uint64_t(array_cast<UnionArray>(array).types().storage_offset());
    }
    if (array.dtype().to_physical_type().type == PhysicalType::Null) return 0;
    return array.validity() != nullptr ? array.validity()->offset() : 0;
  }
  const Bitmap* v = aligned_validity(array);
  if (v != nullptr && int64_t(v->offset()) != d) return std::nullopt;
  return uint64_t(d);
}

// With four elements, data at 2 and validity at bit 5, the new bitmap holds 2 unset bits and the 4
// old ones, narrowed to start at 2. The offset 2 then fits both buffers.
ArrayRef ffi_aligned_copy(const Array& array) {
  const int64_t d = data_offset(array);
  const Bitmap* v = aligned_validity(array);
  // Three cases need no rebuild: a kind that is never realigned, no validity, or offsets that
  // already match. A plain clone is returned for them.
  if (d < 0 || v == nullptr || int64_t(v->offset()) == d) return array.boxed_clone();
  // One pass over the bits: d unset bits, then the old validity, narrowed to (d, len). The keys of a
  // dictionary carry its validity, so replacing the array's validity realigns theirs.
  return array.replace_validity(bitmap_realigned_slice(*v, uint64_t(d)));
}

ArrayRef align_for_export(ArrayRef array) {
  // Kinds with a data offset of -1 always have an offset here, so they pass through unchanged.
  // Zero counts as present too, because the test is on the optional and not on its value.
  if (ffi_offset(*array)) return array;
  return ffi_aligned_copy(*array);
}

// The order within each list is fixed by the C data interface: validity first where the kind has
// one, then offsets or values. Consumers find buffers by position, so an absent validity is
// exported as a null pointer instead of being left out.
std::vector<const void*> ffi_buffers(const Array& a) {
  const PhysicalKind kind = a.dtype().to_physical_type();
  std::vector<const void*> buf;
  switch (kind.type) {
    case PhysicalType::Null: return {nullptr};
    case PhysicalType::Boolean: {
      const auto& t = array_cast<BooleanArray>(a);
      return {bitmap_start(t.optional_validity()), storage_start(t.values().storage())};
    }
    case PhysicalType::Primitive:
      (void)visit_primitive(kind.primitive_type(), [&]<class T>(std::type_identity<T>) -> Result<void> {
        // The result leaves through the captured `buf` because the visitor's callback returns only
        // a status.
        buf = primitive_array_ffi_buffers(array_cast<PrimitiveArray<T>>(a));
        return ok();
      });
      return buf;
    case PhysicalType::Binary:
    case PhysicalType::LargeBinary:
    case PhysicalType::Utf8:
    case PhysicalType::LargeUtf8: {
      auto fill = [&](const auto& t) -> std::vector<const void*> {
        // The offsets index from the first byte of the values Buffer, which need not be its storage's start.
        return {bitmap_start(t.optional_validity()), storage_start(t.offsets().buffer().storage()), t.values().data()};
      };
      if (kind.type == PhysicalType::Binary) return fill(array_cast<BinaryArray<int32_t>>(a));
      if (kind.type == PhysicalType::LargeBinary) return fill(array_cast<BinaryArray<int64_t>>(a));
      if (kind.type == PhysicalType::Utf8) return fill(array_cast<Utf8Array<int32_t>>(a));
      return fill(array_cast<Utf8Array<int64_t>>(a));
    }
    case PhysicalType::FixedSizeBinary: {
      const auto& t = array_cast<FixedSizeBinaryArray>(a);
      // Pairs with the division in data_offset: a consumer finds element i at (offset + i) * size
      // bytes from this storage start.
      return {bitmap_start(t.optional_validity()), storage_start(t.values().storage())};
    }
    case PhysicalType::List:
      // Only validity and offsets belong to the list's own record; the values travel as a child
      // from ffi_children.
      return {validity_start(a), storage_start(array_cast<ListArray<int32_t>>(a).offsets().buffer().storage())};
    case PhysicalType::LargeList:
      return {validity_start(a), storage_start(array_cast<ListArray<int64_t>>(a).offsets().buffer().storage())};
    case PhysicalType::Map:
      return {validity_start(a), storage_start(array_cast<MapArray>(a).offsets().buffer().storage())};
    case PhysicalType::FixedSizeList:
    case PhysicalType::Struct: return {validity_start(a)};
    case PhysicalType::Union: {
      const auto& t = array_cast<UnionArray>(a);
      buf = {storage_start(t.types().storage())};
      // The second buffer appears only when the union has offsets, so the record has one or two
      // buffers and no validity.
      if (t.offsets()) buf.push_back(storage_start(t.offsets()->storage()));
      return buf;
    }
    case PhysicalType::Dictionary:
      visit_dictionary_key(kind.key_type(), [&]<class K>(std::type_identity<K>) {
        // Validity and keys come from the key array. The values are absent here because
        // build_export_record exports them through the dictionary field.
        buf = primitive_array_ffi_buffers(array_cast<DictionaryArray<K>>(a).keys());
      });
      return buf;
    case PhysicalType::BinaryView:
    case PhysicalType::Utf8View: {
      auto fill = [&](const auto& t) {
        buf = {bitmap_start(t.optional_validity()), storage_start(t.views().storage())};
        // Views address a data buffer from its own first byte, so its data pointer is exported.
        for (const Buffer<uint8_t>& b : t.buffers_span()) buf.push_back(b.data());
      };
      if (kind.type == PhysicalType::BinaryView) fill(array_cast<BinaryViewArray>(a));
      else fill(array_cast<Utf8ViewArray>(a));
      return buf;
    }
  }
  VEXIL_UNREACHABLE();
}

// Kinds without a case have no child records. That includes Dictionary, whose values go into the
// record's separate dictionary field.
std::vector<ArrayRef> ffi_children(const Array& a) {
  std::vector<ArrayRef> out;
  switch (a.dtype().to_physical_type().type) {
    case PhysicalType::List: out.push_back(array_cast<ListArray<int32_t>>(a).values().boxed_clone()); break;
    case PhysicalType::LargeList: out.push_back(array_cast<ListArray<int64_t>>(a).values().boxed_clone()); break;
    case PhysicalType::Map: out.push_back(array_cast<MapArray>(a).field().boxed_clone()); break;
    case PhysicalType::FixedSizeList: out.push_back(array_cast<FixedSizeListArray>(a).values().boxed_clone()); break;
    case PhysicalType::Struct:
      for (const ArrayRef& c : array_cast<StructArray>(a).children()) out.push_back(c->boxed_clone());
      break;
    case PhysicalType::Union: {
      const auto& t = array_cast<UnionArray>(a);
      for (size_t k = 0; k < t.num_fields(); ++k) out.push_back(t.field(k).boxed_clone());
      break;
    }
    default: break;
  }
  return out;
}

std::vector<ArrowArray*> export_child_arrays(std::vector<ArrayRef> children) {
  std::vector<ArrowArray*> out;
  out.reserve(children.size());
  // export_array aligns and builds each child on its own, so a child may state another offset than
  // its parent, and nested children follow by recursion.
  for (ArrayRef& c : children) out.push_back(heap_record(export_array(std::move(c))));
  return out;
}

// Fills the block first and takes pointers into it afterwards. The block lives on the heap, so
// those pointers stay valid when the record struct is copied or returned by value.
ArrowArray build_export_record(ArrayRef array) {
  auto block = std::make_unique<ExportBlock>();
  const Array& a = *array;
  const std::optional<uint64_t> offset = ffi_offset(a);
  // Alignment is a precondition: export_array establishes it through align_for_export, and a
  // direct caller has to do the same.
  VEXIL_ASSERT(offset.has_value(), "an array exported unaligned");
  ArrowArray r = empty_arrow_array();
  r.length = int64_t(a.len());
  r.null_count = int64_t(a.null_count());
  r.offset = int64_t(*offset);
  block->buffers = ffi_buffers(a);
  const PhysicalKind kind = a.dtype().to_physical_type();
  if (kind.type == PhysicalType::BinaryView || kind.type == PhysicalType::Utf8View) {
    const auto data = kind.type == PhysicalType::BinaryView ? array_cast<BinaryViewArray>(a).buffers_span()
                                                             : array_cast<Utf8ViewArray>(a).buffers_span();
    // The loop finishes before the list's address is taken below, as a later push could move it.
    // Two data buffers of 100 and 50 bytes give lengths 100 and 50, and a view type's record then
    // has five buffers: validity, views, both data buffers and the lengths.
    for (const Buffer<uint8_t>& b : data) block->lengths.push_back(int64_t(b.size()));
    // The lengths list is the last buffer of the view types themselves (not of an Extension over them).
    const ArrowTypeTag own = a.dtype().tag();
    if (own == ArrowTypeTag::BinaryView || own == ArrowTypeTag::Utf8View) {
      block->buffers.push_back(block->lengths.data());
    }
  }
  if (kind.type == PhysicalType::Dictionary) {
    visit_dictionary_key(kind.key_type(), [&]<class K>(std::type_identity<K>) {
      // The values are exported as a complete record with their own owner and release callback,
      // which export_release calls through free_record_block.
      block->dictionary = heap_record(export_array(array_cast<DictionaryArray<K>>(a).values().boxed_clone()));
    });
  }
  block->children = export_child_arrays(ffi_children(a));
  // Comes after the last use of `a`, which refers to this array. From here the block holds the
  // array, and with it the memory behind the buffer pointers.
  block->array = std::move(array);
  r.n_buffers = int64_t(block->buffers.size());
  // Points into the block's vector, so nothing may be added to `buffers` or `children` after this
  // step.
  r.buffers = block->buffers.data();
  r.n_children = int64_t(block->children.size());
  r.children = block->children.empty() ? nullptr : block->children.data();
  r.dictionary = block->dictionary;
  r.release = &export_release;
  // Hands the block to the record; from now on only export_release deletes it.
  r.private_data = block.release();
  return r;
}

template <class T>
std::optional<uint64_t> primitive_array_ffi_offset(const PrimitiveArray<T>& array) {
  const uint64_t d = array.values().storage_offset();
  if (array.validity() != nullptr && array.validity()->offset() != d) return std::nullopt;
  return d;
}

// Rebuilds the validity only when its bit offset differs from the data's start; otherwise the
// copied one is used as it is. The unchecked constructor is enough because the type and values
// come from an existing array and the realigned bitmap keeps its length.
template <class T>
PrimitiveArray<T> primitive_array_ffi_aligned(const PrimitiveArray<T>& array) {
  std::optional<Bitmap> v = array.optional_validity();
  const uint64_t d = array.values().storage_offset();
  if (v && v->offset() != d) v = bitmap_realigned_slice(*v, d);
  return PrimitiveArray<T>::new_unchecked(array.dtype(), array.values(), std::move(v));
}

template <class T>
std::vector<const void*> primitive_array_ffi_buffers(const PrimitiveArray<T>& array) {
  return {bitmap_start(array.optional_validity()), storage_start(array.values().storage())};
}

#define VEXIL_FFI_PRIMITIVE_INSTANCE(T, P, NAME)                                                  \
  template std::optional<uint64_t> primitive_array_ffi_offset<T>(const PrimitiveArray<T>&);       \
  template PrimitiveArray<T> primitive_array_ffi_aligned<T>(const PrimitiveArray<T>&);            \
  template std::vector<const void*> primitive_array_ffi_buffers<T>(const PrimitiveArray<T>&);
// The header only declares these templates, so each native type needs its instance here for other
// files to link.
VEXIL_FOR_EACH_NATIVE_TYPE(VEXIL_FFI_PRIMITIVE_INSTANCE)
#undef VEXIL_FFI_PRIMITIVE_INSTANCE

template <class K>
BinaryViewArrayGeneric<K> view_array_to_ffi_aligned(const BinaryViewArrayGeneric<K>& array) {
  // The result is returned by value, so the concrete array is copied out before the temporary
  // clone behind the reference is destroyed.
  return array_cast<BinaryViewArrayGeneric<K>>(*ffi_aligned_copy(array));
}
template BinaryViewArray view_array_to_ffi_aligned<BytesKind>(const BinaryViewArray&);
template Utf8ViewArray view_array_to_ffi_aligned<TextKind>(const Utf8ViewArray&);

template <DictionaryKey K>
DictionaryArray<K> dictionary_array_to_ffi_aligned(const DictionaryArray<K>& array) {
  // Replacing the dictionary array's validity realigns that of its keys, so the typed copy is
  // ready for build_export_record.
  return array_cast<DictionaryArray<K>>(*ffi_aligned_copy(array));
}
#define VEXIL_FFI_DICTIONARY_INSTANCE(K, I) \
  template DictionaryArray<K> dictionary_array_to_ffi_aligned<K>(const DictionaryArray<K>&);
// Covers each key type of the list; a key type added there gets its instance without a change
// here.
VEXIL_FOR_EACH_DICTIONARY_KEY(VEXIL_FFI_DICTIONARY_INSTANCE)
#undef VEXIL_FFI_DICTIONARY_INSTANCE

ArrowArray export_array(ArrayRef array) { return build_export_record(align_for_export(std::move(array))); }

// Frees what the record owns but not the record struct, which belongs to its holder. Children and
// dictionaries sit in heap blocks, so free_record_block deletes those structs as well.
extern "C" void export_release(ArrowArray* record) {
  if (record == nullptr || record->release == nullptr) return;
  auto* block = static_cast<ExportBlock*>(record->private_data);
  for (ArrowArray* c : block->children) free_record_block(c);
  free_record_block(block->dictionary);
  // A null callback is the interface's sign of a released record, and it makes a repeated call
  // return at the first check instead of deleting the block twice.
  record->release = nullptr;
  delete block;
}

}  // namespace vexil::arrow
