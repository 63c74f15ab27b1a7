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
  ArrayRef array;
  std::vector<const void*> buffers;
  std::vector<ArrowArray*> children;
  ArrowArray* dictionary = nullptr;
  std::vector<int64_t> lengths;
};

void free_record_block(ArrowArray* r) {
  if (r == nullptr) return;
  release_arrow_array(r);
  delete r;
}

const void* storage_start(const StorageRef& s) { return s ? static_cast<const void*>(s->data()) : nullptr; }
const void* bitmap_start(const std::optional<Bitmap>& b) { return b ? storage_start(b->storage()) : nullptr; }

void unsupported_primitive(PrimitiveType p) {
  panic(std::string("operator does not support primitive `") + std::string(primitive_type_name(p)) + "`");
}

// The element at which the data of `array` begins (the offset the record states), per physical kind;
// -1 for the kinds whose validity is never realigned.
int64_t data_offset(const Array& array) {
  const PhysicalKind kind = array.dtype().to_physical_type();
  switch (kind.type) {
    case PhysicalType::Boolean: return int64_t(array_cast<BooleanArray>(array).values().offset());
    case PhysicalType::Primitive: {
      int64_t out = 0;
      const PrimitiveType p = kind.primitive_type();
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
    case PhysicalType::Binary: return int64_t(array_cast<BinaryArray<int32_t>>(array).offsets().buffer().storage_offset());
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
      return int64_t(a.values().storage_offset() / a.size());
    }
    case PhysicalType::BinaryView: return int64_t(array_cast<BinaryViewArray>(array).views().storage_offset());
    case PhysicalType::Utf8View: return int64_t(array_cast<Utf8ViewArray>(array).views().storage_offset());
    case PhysicalType::Dictionary: {
      int64_t out = 0;
      visit_dictionary_key(kind.key_type(), [&]<class K>(std::type_identity<K>) {
        out = int64_t(array_cast<DictionaryArray<K>>(array).keys().values().storage_offset());
      });
      return out;
    }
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
  if (kind.type == PhysicalType::Dictionary) {
    const Bitmap* out = nullptr;
    visit_dictionary_key(kind.key_type(), [&]<class K>(std::type_identity<K>) {
      out = array_cast<DictionaryArray<K>>(array).keys().validity();
    });
    return out;
  }
  return array.validity();
}

ArrowArray* heap_record(ArrowArray r) { return new ArrowArray(r); }

}  // namespace

ArrayRef align_for_export(ArrayRef array) {
  const int64_t d = data_offset(*array);
  const Bitmap* v = aligned_validity(*array);
  if (d < 0 || v == nullptr || int64_t(v->offset()) == d) return array;
  // One pass over the bits: d unset bits, then the old validity, narrowed to (d, len).
  return array->replace_validity(bitmap_realigned_slice(*v, uint64_t(d)));
}

std::vector<ArrowArray*> export_child_arrays(std::vector<ArrayRef> children) {
  std::vector<ArrowArray*> out;
  out.reserve(children.size());
  for (ArrayRef& c : children) out.push_back(heap_record(export_array(std::move(c))));
  return out;
}

ArrowArray build_export_record(ArrayRef array) {
  auto block = std::make_unique<ExportBlock>();
  const Array& a = *array;
  ArrowArray r = empty_arrow_array();
  r.length = int64_t(a.len());
  r.null_count = int64_t(a.null_count());
  const PhysicalKind kind = a.dtype().to_physical_type();
  const int64_t d = data_offset(a);
  if (const Bitmap* v = aligned_validity(a); d >= 0 && v != nullptr) {
    VEXIL_ASSERT(int64_t(v->offset()) == d, "an array exported unaligned");
  }
  auto& buf = block->buffers;
  std::vector<ArrayRef> children;
  switch (kind.type) {
    case PhysicalType::Null: buf = {nullptr}; break;
    case PhysicalType::Boolean: {
      const auto& t = array_cast<BooleanArray>(a);
      r.offset = d;
      buf = {bitmap_start(t.optional_validity()), storage_start(t.values().storage())};
      break;
    }
    case PhysicalType::Primitive:
      (void)visit_primitive(kind.primitive_type(), [&]<class T>(std::type_identity<T>) -> Result<void> {
        const auto& t = array_cast<PrimitiveArray<T>>(a);
        r.offset = d;
        buf = {bitmap_start(t.optional_validity()), storage_start(t.values().storage())};
        return ok();
      });
      break;
    case PhysicalType::Binary:
    case PhysicalType::LargeBinary:
    case PhysicalType::Utf8:
    case PhysicalType::LargeUtf8: {
      auto fill = [&](const auto& t) {
        r.offset = d;
        // The offsets index from the first byte of the values Buffer, which need not be its storage's start.
        buf = {bitmap_start(t.optional_validity()), storage_start(t.offsets().buffer().storage()), t.values().data()};
      };
      if (kind.type == PhysicalType::Binary) fill(array_cast<BinaryArray<int32_t>>(a));
      else if (kind.type == PhysicalType::LargeBinary) fill(array_cast<BinaryArray<int64_t>>(a));
      else if (kind.type == PhysicalType::Utf8) fill(array_cast<Utf8Array<int32_t>>(a));
      else fill(array_cast<Utf8Array<int64_t>>(a));
      break;
    }
    case PhysicalType::FixedSizeBinary: {
      const auto& t = array_cast<FixedSizeBinaryArray>(a);
      r.offset = d;
      buf = {bitmap_start(t.optional_validity()), storage_start(t.values().storage())};
      break;
    }
    case PhysicalType::List:
    case PhysicalType::LargeList:
    case PhysicalType::Map: {
      auto fill = [&](const auto& t, const Array& values) {
        r.offset = d;
        buf = {bitmap_start(t.optional_validity()), storage_start(t.offsets().buffer().storage())};
        children.push_back(values.boxed_clone());
      };
      if (kind.type == PhysicalType::List) {
        const auto& t = array_cast<ListArray<int32_t>>(a);
        fill(t, t.values());
      } else if (kind.type == PhysicalType::LargeList) {
        const auto& t = array_cast<ListArray<int64_t>>(a);
        fill(t, t.values());
      } else {
        const auto& t = array_cast<MapArray>(a);
        fill(t, t.field());
      }
      break;
    }
    case PhysicalType::FixedSizeList: {
      const auto& t = array_cast<FixedSizeListArray>(a);
      r.offset = t.optional_validity() ? int64_t(t.optional_validity()->offset()) : 0;
      buf = {bitmap_start(t.optional_validity())};
      children.push_back(t.values().boxed_clone());
      break;
    }
    case PhysicalType::Struct: {
      const auto& t = array_cast<StructArray>(a);
      r.offset = t.optional_validity() ? int64_t(t.optional_validity()->offset()) : 0;
      buf = {bitmap_start(t.optional_validity())};
      for (const ArrayRef& c : t.children()) children.push_back(c->boxed_clone());
      break;
    }
    case PhysicalType::Union: {
      const auto& t = array_cast<UnionArray>(a);
      r.offset = int64_t(t.types().storage_offset());
      buf = {storage_start(t.types().storage())};
      if (t.offsets()) buf.push_back(storage_start(t.offsets()->storage()));
      for (size_t k = 0; k < t.num_fields(); ++k) children.push_back(t.field(k).boxed_clone());
      break;
    }
    case PhysicalType::Dictionary:
      visit_dictionary_key(kind.key_type(), [&]<class K>(std::type_identity<K>) {
        const auto& t = array_cast<DictionaryArray<K>>(a);
        r.offset = d;
        buf = {bitmap_start(t.keys().optional_validity()), storage_start(t.keys().values().storage())};
        block->dictionary = heap_record(export_array(t.values().boxed_clone()));
      });
      break;
    case PhysicalType::BinaryView:
    case PhysicalType::Utf8View: {
      auto fill = [&](const auto& t) {
        r.offset = d;
        buf = {bitmap_start(t.optional_validity()), storage_start(t.views().storage())};
        // Views address a data buffer from its own first byte, so its data pointer is exported.
        for (const Buffer<uint8_t>& b : t.buffers_span()) {
          buf.push_back(b.data());
          block->lengths.push_back(int64_t(b.size()));
        }
        const ArrowTypeTag own = a.dtype().tag();
        if (own == ArrowTypeTag::BinaryView || own == ArrowTypeTag::Utf8View) buf.push_back(block->lengths.data());
      };
      if (kind.type == PhysicalType::BinaryView) fill(array_cast<BinaryViewArray>(a));
      else fill(array_cast<Utf8ViewArray>(a));
      break;
    }
  }
  block->children = export_child_arrays(std::move(children));
  block->array = std::move(array);
  r.n_buffers = int64_t(block->buffers.size());
  r.buffers = block->buffers.data();
  r.n_children = int64_t(block->children.size());
  r.children = block->children.empty() ? nullptr : block->children.data();
  r.dictionary = block->dictionary;
  r.release = &export_release;
  r.private_data = block.release();
  return r;
}

ArrowArray export_array(ArrayRef array) { return build_export_record(align_for_export(std::move(array))); }

extern "C" void export_release(ArrowArray* record) {
  if (record == nullptr || record->release == nullptr) return;
  auto* block = static_cast<ExportBlock*>(record->private_data);
  for (ArrowArray* c : block->children) free_record_block(c);
  free_record_block(block->dictionary);
  record->release = nullptr;
  delete block;
}

}  // namespace vexil::arrow
