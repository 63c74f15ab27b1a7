/// Estimated sizes of arrays: one rule per physical array kind.
#include "vexil-arrow/compute/aggregate/memory.h"

#include <fmt/format.h>

#include "vexil-arrow/array/binary/binary.h"
#include "vexil-arrow/array/binview/binview.h"
#include "vexil-arrow/array/boolean/boolean.h"
#include "vexil-arrow/array/dictionary/dictionary.h"
#include "vexil-arrow/array/fixed_size_binary/fixed_size_binary.h"
#include "vexil-arrow/array/fixed_size_list/fixed_size_list.h"
#include "vexil-arrow/array/list/list.h"
#include "vexil-arrow/array/map/map.h"
#include "vexil-arrow/array/struct_/struct_.h"
#include "vexil-arrow/array/union/union.h"
#include "vexil-error/panic.h"

namespace vexil::arrow {

namespace {


// The storage bytes a bitmap's bits touch, from the first bit's byte to the last bit's byte.
uint64_t bitmap_bytes(const Bitmap& bits) {
  // The offset's remainder within its first byte is added because the bits may start mid-byte. For
  // offset 13 and length 10, end is 5 + 10 = 15 and bytes is 22 / 8 = 2: bits 13 to 22 touch
  // storage bytes 1 and 2.
  const uint64_t end = bits.offset() % 8 + bits.len();
  const uint64_t bytes = (end + 7) / 8;
  // A bitmap never reaches past its storage; a longer range would be a broken array.
  VEXIL_ASSERT(bits.offset() / 8 + bytes <= bits.storage_bytes().size(),
               "range end index out of range for slice of the validity storage");
  return bytes;
}

// A null pointer means the array carries no bitmap, which costs nothing; otherwise only the bytes
// under the visible bits count.
uint64_t validity_bytes(const Array& array) {
  const Bitmap* v = array.validity();
  return v == nullptr ? 0 : bitmap_bytes(*v);
}

// Offsets-based text and bytes: value bytes between the first and last visible offset, plus every offset.
template <class O>
uint64_t offsets_kind_bytes(const Array& array) {
  // Binary and Utf8 share one instantiation per offset width, so both concrete classes are probed
  // and the one that yields a pointer is measured.
  const auto* bytes = array_as<BinaryArrayGeneric<O, BytesKind>>(array);
  const auto* text = array_as<BinaryArrayGeneric<O, TextKind>>(array);
  auto measure = [&](const auto& a) {
    const auto& offsets = a.offsets();
    return offsets.range() + (offsets.len_proxy() + 1) * sizeof(O) + validity_bytes(a);
  };
  // Three visible strings with 4-byte offsets, 10 value bytes and no validity give 10 + (3 + 1) *
  // 4 = 26.
  if (bytes != nullptr) return measure(*bytes);
  if (text != nullptr) return measure(*text);
  // Reached only when the physical type and the concrete array class disagree.
  panic(fmt::format("array of physical kind {} is not an offsets array",
                    physical_kind_debug(array.dtype().to_physical_type())));
}

// The summed value lengths are the whole estimate here; neither the views themselves nor the
// validity bitmap is added.
uint64_t view_kind_bytes(const Array& array) {
  if (const auto* b = array_as<BinaryViewArray>(array)) return b->total_value_bytes();
  return array_cast<Utf8ViewArray>(array).total_value_bytes();
}

// Offsets-based nested arrays: their visible offsets and the child elements those offsets cover.
template <class A>
uint64_t nested_offsets_bytes(const A& a, const Array& child, size_t width) {
  const auto& offsets = a.offsets();
  // The first visible offset need not be zero, so the child has to be cut from there rather than
  // from its start.
  const size_t first = static_cast<size_t>(offsets.first());
  // With offsets 5, 7, 12 the child is measured over the 7 elements from index 5, and the offsets
  // add 3 * width bytes below.
  const uint64_t covered = array_estimated_bytes(*child.slice_copy_no_check(first, offsets.range()));
  return (offsets.len_proxy() + 1) * width + validity_bytes(a) + covered;
}

uint64_t primitive_bytes(const Array& array, PrimitiveType p) {
  switch (p) {
    // Kinds without arrays; 256-bit decimals and day-millisecond intervals have them.
    case PrimitiveType::UInt128:
    case PrimitiveType::MonthDayNano:
      panic(fmt::format("operator does not support primitive `{}`", primitive_type_name(p)));
    default:
      // Null slots still occupy a value, so the full length is multiplied: 10 rows of an 8-byte
      // type give 80, plus any validity bytes. Widening first keeps the product in 64 bits.
      return uint64_t(array.len()) * primitive_type_width(p) + validity_bytes(array);
  }
}

}  // namespace

// Dispatches on the physical type, so logical types with the same storage share a rule. Nested
// kinds call back into this function for their children, and the recursion ends at kinds that own
// plain buffers.
uint64_t array_estimated_bytes(const Array& array) {
  const PhysicalKind kind = array.dtype().to_physical_type();
  switch (kind.type) {
    case PhysicalType::Null:
      return 0;
    case PhysicalType::Boolean:
      // Boolean values are themselves a bitmap, so they are measured by touched bytes just like
      // validity.
      return bitmap_bytes(array_cast<BooleanArray>(array).values()) + validity_bytes(array);
    case PhysicalType::Primitive:
      return primitive_bytes(array, kind.primitive_type());
    case PhysicalType::Binary:
    case PhysicalType::Utf8:
      return offsets_kind_bytes<int32_t>(array);
    case PhysicalType::LargeBinary:
    case PhysicalType::LargeUtf8:
      return offsets_kind_bytes<int64_t>(array);
    case PhysicalType::FixedSizeBinary:
      return array_cast<FixedSizeBinaryArray>(array).values().size() + validity_bytes(array);
    case PhysicalType::BinaryView:
    case PhysicalType::Utf8View:
      return view_kind_bytes(array);
    case PhysicalType::Dictionary:
      // The key type is known only at run time; the visitor turns it into the K that the cast
      // needs.
      return visit_dictionary_key(kind.key_type(), [&]<class K>(std::type_identity<K>) {
        const auto& d = array_cast<DictionaryArray<K>>(array);
        // Nulls are counted through the keys array, so no separate validity term is added.
        return array_estimated_bytes(d.keys()) + array_estimated_bytes(d.values());
      });
    case PhysicalType::List: {
      const auto& l = array_cast<ListArray<int32_t>>(array);
      return nested_offsets_bytes(l, l.values(), sizeof(int32_t));
    }
    case PhysicalType::LargeList: {
      const auto& l = array_cast<ListArray<int64_t>>(array);
      return nested_offsets_bytes(l, l.values(), sizeof(int64_t));
    }
    case PhysicalType::Map: {
      const auto& m = array_cast<MapArray>(array);
      return nested_offsets_bytes(m, m.field(), sizeof(int32_t));
    }
    case PhysicalType::FixedSizeList:
      // The child is narrowed with the list, so it holds exactly the visible elements.
      return array_estimated_bytes(array_cast<FixedSizeListArray>(array).values()) + validity_bytes(array);
    case PhysicalType::Struct: {
      // Children are added in full even for rows the struct marks null, since their slots still
      // exist.
      uint64_t total = validity_bytes(array);
      for (const ArrayRef& c : array_cast<StructArray>(array).children()) total += array_estimated_bytes(*c);
      return total;
    }
    case PhysicalType::Union: {
      const auto& u = array_cast<UnionArray>(array);
      // Each row has a one-byte type id, and a 4-byte offset when offsets are present: 10 rows
      // cost 50 bytes with them and 10 without.
      uint64_t total = u.len() * (u.offsets() ? 1 + sizeof(int32_t) : 1);
      // Children are measured as held, without narrowing them to the rows the type ids select.
      for (size_t k = 0; k < u.num_fields(); ++k) total += array_estimated_bytes(u.field(k));
      return total;
    }
  }
  // Every case above returns or panics, so only a kind outside the list could get here.
  VEXIL_UNREACHABLE();
}

}  // namespace vexil::arrow
