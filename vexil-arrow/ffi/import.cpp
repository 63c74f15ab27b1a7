/// Import of C data interface records: ownership, buffer extents, pointer checks, per-kind routines.
#include "vexil-arrow/ffi/import.h"

#include <cstring>
#include <limits>
#include <memory>

#include "vexil-arrow/array/binary/binary.h"
#include "vexil-arrow/array/binview/binview.h"
#include "vexil-arrow/array/boolean/boolean.h"
#include "vexil-arrow/array/dictionary/dictionary.h"
#include "vexil-arrow/array/fixed_size_binary/fixed_size_binary.h"
#include "vexil-arrow/array/fixed_size_list/fixed_size_list.h"
#include "vexil-arrow/array/list/list.h"
#include "vexil-arrow/array/map/map.h"
#include "vexil-arrow/array/null/null.h"
#include "vexil-arrow/array/primitive/native.h"
#include "vexil-arrow/array/primitive/primitive.h"
#include "vexil-arrow/array/struct_/struct_.h"
#include "vexil-arrow/array/union/union.h"
#include "vexil-arrow/ffi/export.h"
#include "vexil-arrow/offset/offsets.h"
#include "vexil-error/macros.h"
#include "vexil-error/panic.h"

namespace vexil::arrow {

// Copying the struct copies its pointers, not the buffers behind them, so the caller gives up the
// record here and must not release its own copy as well. If allocating the shared_ptr's control
// block throws, the standard makes it call this same deleter, so the record is still released.
ForeignArrayOwner foreign_array_owner_new(ArrowArray record, ArrowDataType dtype) {
  // The record block's deleter is the one place the producer's release runs.
  std::shared_ptr<ArrowArray> block(new ArrowArray(record), [](ArrowArray* r) {
    // The release step works on the heap record itself, so it has to come before delete frees that
    // memory.
    release_arrow_array(r);
    delete r;
  });
  return ForeignArrayOwner{std::move(block), std::make_shared<const ArrowDataType>(std::move(dtype))};
}

namespace {

uint64_t record_length(const ArrowArray& r) {
  // The sign is tested before the cast because -1 would otherwise turn into 2^64 - 1 elements.
  // record_offset follows the same rule.
  VEXIL_ASSERT(r.length >= 0, "length to fit in `usize`");
  return static_cast<uint64_t>(r.length);
}

uint64_t record_offset(const ArrowArray& r) {
  VEXIL_ASSERT(r.offset >= 0, "Offset to fit in `usize`");
  return static_cast<uint64_t>(r.offset);
}

uint64_t fixed_width(const ArrowDataType& dtype) {
  // An extension type takes the width of its storage type. Callers must have settled on one of the
  // two fixed-size kinds already, since anything else ends in the panic.
  const ArrowDataType& t = dtype.strip_extension();
  if (!t.is(ArrowTypeTag::FixedSizeBinary) && !t.is(ArrowTypeTag::FixedSizeList)) {
    panic("internal error: entered unreachable code");
  }
  return t.fixed_size();
}

template <class O>
uint64_t last_offset(const ArrowArray& r) {
  // Reads the offset that closes the last element: with offset 2 and length 3 it is entry 5, at
  // byte 20 for int32_t. memcpy lets the offsets sit at an address not aligned for O. Nothing here
  // tests buffers[1], so the pointer checks must have passed before the call.
  O v;
  std::memcpy(&v, static_cast<const uint8_t*>(r.buffers[1]) + (record_offset(r) + record_length(r)) * sizeof(O),
              sizeof(O));
  // Sign-extended, then read as the unsigned extent: a negative offset gives a huge extent that the
  // array constructors refuse.
  return static_cast<uint64_t>(static_cast<int64_t>(v));
}

EngineError not_supported(std::string_view kind, std::string_view what) {
  return EngineError::compute("C data interface: {} records with {} are not supported", kind, what);
}

}  // namespace

// Extents are counted from the start of the buffer, so the skipped leading elements are included.
// A record with offset 2 and length 3 has end = 5: five values for a primitive, six offsets for
// Utf8, and 20 bytes for FixedSizeBinary of width 4.
uint64_t ffi_buffer_length(const ArrowArray& r, const ArrowDataType& dtype, size_t i) {
  const uint64_t end = static_cast<uint64_t>(r.offset) + static_cast<uint64_t>(r.length);
  switch (dtype.to_physical_type().type) {
    case PhysicalType::Binary:
    case PhysicalType::Utf8:
      // One more offset than elements is needed, because element k lies between offsets k and k +
      // 1. An empty array with offset 0 therefore still has an extent of 1, and its offsets
      // pointer is checked like that of a longer array.
      if (i == 1) return end + 1;
      if (i == 2) return last_offset<int32_t>(r);
      return end;
    case PhysicalType::LargeBinary:
    case PhysicalType::LargeUtf8:
      if (i == 1) return end + 1;
      if (i == 2) return last_offset<int64_t>(r);
      return end;
    case PhysicalType::List:
    case PhysicalType::LargeList:
    // Lists have just offsets of their own. The size of their values comes from the child record.
    case PhysicalType::Map: return i == 1 ? end + 1 : end;
    case PhysicalType::FixedSizeBinary:
    case PhysicalType::FixedSizeList: return i == 1 ? end * fixed_width(dtype) : end;
    // One element per row: primitive values, dictionary keys, views, union type ids and dense
    // union offsets. Bitmaps are not sized by this function; import_ffi_bitmap works out their
    // bytes itself.
    default: return end;
  }
}

uint64_t ffi_buffer_offset(const ArrowArray& r, const ArrowDataType& dtype, size_t i) {
  const PhysicalType k = dtype.to_physical_type().type;
  // Offsets are positions from byte 0 of the values, so the bytes must not be shifted by the
  // record's offset. With offsets 0, 3, 5, 9 and a record offset of 1, the array keeps 3, 5, 9,
  // and these still index the unshifted bytes.
  if (i == 2 && (k == PhysicalType::Binary || k == PhysicalType::LargeBinary || k == PhysicalType::Utf8 ||
                 k == PhysicalType::LargeUtf8)) {
    return 0;
  }
  // The values are imported as single bytes, so the start is scaled by the width. Width 4, offset
  // 2 and length 3 give start 8 and extent 20, which leaves 12 bytes for three elements.
  if (i == 1 && k == PhysicalType::FixedSizeBinary) return record_offset(r) * fixed_width(dtype);
  return record_offset(r);
}

Result<const void*> ffi_buffer_pointer(const ArrowArray& r, const ArrowDataType& dtype, size_t i) {
  // The order matters: the array of pointers must be present, aligned and long enough before
  // buffers[i] can be read, and only then can that entry be compared with null.
  if (r.buffers == nullptr) {
    return EngineError::compute("an ArrowArray of type {} must have non-null buffers", dtype.debug());
  }
  if (reinterpret_cast<uintptr_t>(r.buffers) % alignof(void*) != 0) {
    return EngineError::compute("an ArrowArray of type {}\n            must have buffer {} aligned to type {}",
                                dtype.debug(), i, "*mut *const u8");
  }
  // A negative count is caught before the cast, which would turn it into a huge bound that lets
  // almost any index through.
  if (r.n_buffers < 0 || i >= static_cast<uint64_t>(r.n_buffers)) {
    return EngineError::compute("An ArrowArray of type {}\n             must have buffer {}.", dtype.debug(), i);
  }
  if (r.buffers[i] == nullptr) {
    return EngineError::compute("An array of type {}\n            must have a non-null buffer {}", dtype.debug(), i);
  }
  return r.buffers[i];
}

Result<Bitmap> import_ffi_bitmap(const ArrowArray& r, const ArrowDataType& dtype, ForeignArrayOwner owner, size_t i,
                                 bool is_validity) {
  const uint64_t length = record_length(r);
  if (length == 0) return Bitmap();
  VEXIL_ASSIGN_OR_RETURN(const void* ptr, ffi_buffer_pointer(r, dtype, i));
  VEXIL_ASSERT(r.offset >= 0, "offset to fit in `usize`");
  const uint64_t offset = static_cast<uint64_t>(r.offset);
  // The bits before the offset are part of the extent because the storage begins at the buffer's
  // first byte. Offset 3 and length 10 make 13 bits, so 2 bytes.
  const uint64_t bits = offset + length;
  // When rounding up would wrap past 64 bits, the extent becomes the largest value instead of a
  // small, wrong one.
  const uint64_t bytes = bits < offset || bits > std::numeric_limits<uint64_t>::max() - 7
                             ? std::numeric_limits<uint64_t>::max()
                             : (bits + 7) / 8;
  // The pointer is not moved forward, since an offset such as 3 falls inside a byte. The Bitmap
  // gets the offset in bits instead.
  StorageRef storage = storage_from_foreign(std::move(owner), ptr, bytes);
  // For the values of a Boolean array null_count says nothing about how many bits are false, so
  // their unset count stays unknown.
  const int64_t unset = is_validity && r.null_count >= 0 ? r.null_count : Bitmap::kUnknown;
  return Bitmap(std::move(storage), offset, length, unset);
}

Result<std::optional<Bitmap>> import_ffi_validity(const ArrowArray& r, const ArrowDataType& dtype,
                                                  ForeignArrayOwner owner) {
  // Only a count of exactly 0 means there is no validity. With -1 (not counted) and a nonzero
  // length, buffer 0 must be there, and a null pointer is an error.
  if (r.null_count == 0) return std::optional<Bitmap>();
  VEXIL_ASSIGN_OR_RETURN(Bitmap b, import_ffi_bitmap(r, dtype, std::move(owner), 0, true));
  return std::optional<Bitmap>(std::move(b));
}

template <class T>
Result<Buffer<T>> import_ffi_buffer(const ArrowArray& r, const ArrowDataType& dtype, ForeignArrayOwner owner,
                                    size_t i) {
  // The offsets' pointer checks run before the bytes' extent reads the last offset from them.
  const PhysicalType k = dtype.to_physical_type().type;
  if (i == 2 && (k == PhysicalType::Binary || k == PhysicalType::LargeBinary || k == PhysicalType::Utf8 ||
                 k == PhysicalType::LargeUtf8)) {
    VEXIL_TRY(ffi_buffer_pointer(r, dtype, 1));
  }
  const uint64_t n = ffi_buffer_length(r, dtype, i);
  // Comes before the pointer check, so a buffer with nothing in it may be null. This also covers a
  // Utf8 array of empty strings whose last offset is 0: it has rows but no bytes.
  if (n == 0) return Buffer<T>();
  const uint64_t s = ffi_buffer_offset(r, dtype, i);
  VEXIL_ASSIGN_OR_RETURN(const void* ptr, ffi_buffer_pointer(r, dtype, i));
  // Keeps n - s below from wrapping around, as both are unsigned.
  if (s > n) return EngineError::compute("the offset of the new Buffer cannot exceed the existing length");
  // The byte size n * sizeof(T) must fit in 64 bits. For 8-byte elements the largest n that passes
  // is 2^61 - 1.
  if (n > std::numeric_limits<uint64_t>::max() / sizeof(T)) {
    return EngineError::compute("OOM: memory allocation failed");
  }
  const auto* typed = static_cast<const T*>(ptr);
  // The storage describes the buffer from its start, while the Buffer begins s elements in. For
  // int32_t with offset 2 and length 3 that is 20 bytes of storage and a view of elements 2 to 4.
  if (reinterpret_cast<uintptr_t>(ptr) % alignof(T) == 0) {
    StorageRef storage = storage_from_foreign(std::move(owner), ptr, n * sizeof(T));
    return Buffer<T>(std::move(storage), typed + s, static_cast<size_t>(n - s));
  }
  // Reading T through a misaligned pointer is undefined in C++, so the bytes are copied into
  // aligned memory. Just the n - s elements in the record's range are copied, so the result starts
  // at element 0 of the copy.
  Vec<T> copy(static_cast<size_t>(n - s));
  if (n != s) std::memcpy(static_cast<void*>(copy.data()), static_cast<const uint8_t*>(ptr) + s * sizeof(T),
              static_cast<size_t>(n - s) * sizeof(T));
  return Buffer<T>::from_vec(std::move(copy));
}

template <class T>
Result<Buffer<T>> import_buffer_with_length(const ArrowArray& r, const ArrowDataType& dtype, ForeignArrayOwner owner,
                                            uint64_t n, size_t i) {
  if (n == 0) return Buffer<T>();
  VEXIL_ASSIGN_OR_RETURN(const void* ptr, ffi_buffer_pointer(r, dtype, i));
  if (n > std::numeric_limits<uint64_t>::max() / sizeof(T)) {
    return EngineError::compute("OOM: memory allocation failed");
  }
  // The record's offset is not applied here. The data buffers and lengths of a view array belong
  // to the whole record, and its offset counts views.
  StorageRef storage = storage_from_foreign(std::move(owner), ptr, n * sizeof(T));
  return Buffer<T>(std::move(storage), static_cast<const T*>(ptr), static_cast<size_t>(n));
}

#define VEXIL_FFI_BUFFER_INSTANCE(T)                                                                          \
  template Result<Buffer<T>> import_ffi_buffer<T>(const ArrowArray&, const ArrowDataType&, ForeignArrayOwner, \
                                                  size_t);
// The template's body is not in the header, so other files link against these instances. An
// element type newly used outside this file needs its own line here.
VEXIL_FFI_BUFFER_INSTANCE(int8_t)
VEXIL_FFI_BUFFER_INSTANCE(int16_t)
VEXIL_FFI_BUFFER_INSTANCE(int32_t)
VEXIL_FFI_BUFFER_INSTANCE(int64_t)
VEXIL_FFI_BUFFER_INSTANCE(i128)
VEXIL_FFI_BUFFER_INSTANCE(uint8_t)
VEXIL_FFI_BUFFER_INSTANCE(uint16_t)
VEXIL_FFI_BUFFER_INSTANCE(uint32_t)
VEXIL_FFI_BUFFER_INSTANCE(uint64_t)
VEXIL_FFI_BUFFER_INSTANCE(float16)
VEXIL_FFI_BUFFER_INSTANCE(float)
VEXIL_FFI_BUFFER_INSTANCE(double)
VEXIL_FFI_BUFFER_INSTANCE(View)
#undef VEXIL_FFI_BUFFER_INSTANCE
template Result<Buffer<int64_t>> import_buffer_with_length<int64_t>(const ArrowArray&, const ArrowDataType&,
                                                                    ForeignArrayOwner, uint64_t, size_t);
template Result<Buffer<uint8_t>> import_buffer_with_length<uint8_t>(const ArrowArray&, const ArrowDataType&,
                                                                    ForeignArrayOwner, uint64_t, size_t);

Result<ArrowDataType> ffi_child_dtype(const ArrowDataType& dtype, size_t index) {
  switch (dtype.tag()) {
    case ArrowTypeTag::List:
    case ArrowTypeTag::LargeList:
    case ArrowTypeTag::Map:
    case ArrowTypeTag::FixedSizeList:
      // These kinds have a single child. Any other index leaves the switch and gets the error at
      // the end.
      if (index == 0) return dtype.child().dtype;
      break;
    case ArrowTypeTag::Struct: return dtype.fields().at(index).dtype;
    case ArrowTypeTag::Union: return dtype.union_type().fields.at(index).dtype;
    // An extension has no children of its own, so the lookup goes on in its storage type, and a
    // failure there names that storage type.
    case ArrowTypeTag::Extension: return ffi_child_dtype(dtype.strip_extension(), index);
    default: break;
  }
  return EngineError::compute("Requested child {} to type {} that has no such child", index, dtype.debug());
}

Result<ForeignArrayChild> import_ffi_child(const ArrowArray& r, const ArrowDataType& dtype, ForeignArrayOwner owner,
                                           size_t index) {
  // The child's type comes first because the messages below name it, not the parent's type. The
  // type says which child is expected; the checks that follow make sure the record really has it.
  VEXIL_ASSIGN_OR_RETURN(ArrowDataType child, ffi_child_dtype(dtype, index));
  if (r.children == nullptr) {
    return EngineError::compute("an ArrowArray of type {} must have non-null children", child.debug());
  }
  if (r.n_children < 0 || index >= static_cast<uint64_t>(r.n_children)) {
    return EngineError::compute("an ArrowArray of type {}\n             must have child {}.", child.debug(), index);
  }
  if (r.children[index] == nullptr) {
    return EngineError::compute("an array of type {}\n            must have a non-null child {}", child.debug(), index);
  }
  // The child keeps a plain pointer into the root's tree, so the root's owner has to travel with
  // it. The child record's own release is not called here.
  return ForeignArrayChild{std::move(child), r.children[index], std::move(owner)};
}

Result<std::optional<ForeignArrayChild>> import_ffi_dictionary(const ArrowArray& r, const ArrowDataType& dtype,
                                                               ForeignArrayOwner owner) {
  // Tests the type's own tag without stripping an extension first.
  if (!dtype.is(ArrowTypeTag::Dictionary)) return std::optional<ForeignArrayChild>();
  ArrowDataType values = dtype.dictionary_values();
  if (r.dictionary == nullptr) {
    return EngineError::compute("an array of type {}\n                must have a non-null dictionary",
                                values.debug());
  }
  return std::optional<ForeignArrayChild>(ForeignArrayChild{std::move(values), r.dictionary, std::move(owner)});
}

namespace {

// One record being imported: the record, the type it is read as, the root's owner and the checks.
struct Ref {
  // These three are references, so whoever builds a Ref must keep the record, type and owner alive
  // until the import returns. The held locals in import_array and primitive_array_from_ffi do
  // that.
  const ArrowArray& r;
  const ArrowDataType& dtype;
  const ForeignArrayOwner& owner;
  ImportChecks checks;

  bool outside() const { return checks == ImportChecks::Outside; }
  Result<std::optional<Bitmap>> validity() const {
    VEXIL_ASSIGN_OR_RETURN(std::optional<Bitmap> v, import_ffi_validity(r, dtype, owner));
    // A count read from outside bytes is not trusted: it is counted from the bits when asked.
    if (v && outside()) v = Bitmap(v->storage(), v->offset(), v->len(), Bitmap::kUnknown);
    return v;
  }
  template <class T>
  Result<Buffer<T>> buffer(size_t i) const {
    return import_ffi_buffer<T>(r, dtype, owner, i);
  }
  Result<ArrayRef> child(size_t i) const {
    VEXIL_ASSIGN_OR_RETURN(ForeignArrayChild c, import_ffi_child(r, dtype, owner, i));
    // Children are imported with the parent's checks, so one setting covers the nested levels;
    // import_dictionary is where it can change.
    return import_array(std::move(c), checks);
  }
  template <class O>
  Result<OffsetsBuffer<O>> offsets(Buffer<O> raw) const {
    // An offsets buffer has one entry more than there are elements, so even zero elements need the
    // single offset 0.
    if (raw.empty()) raw = Buffer<O>::from_vec(Vec<O>(1, O(0)));
    if (outside()) return OffsetsBuffer<O>::try_from_buffer(std::move(raw));
    return OffsetsBuffer<O>::new_unchecked(std::move(raw));
  }
};

template <class T>
ArrayRef boxed(T&& a) {
  // std::decay_t drops references and const from T, so the heap object is a plain array that owns
  // what was moved into it.
  return std::make_unique<std::decay_t<T>>(std::forward<T>(a));
}

template <class T>
Result<PrimitiveArray<T>> import_primitive(const Ref& ref) {
  VEXIL_ASSIGN_OR_RETURN(std::optional<Bitmap> validity, ref.validity());
  VEXIL_ASSIGN_OR_RETURN(Buffer<T> values, ref.template buffer<T>(1));
  return PrimitiveArray<T>::try_new(ref.dtype, std::move(values), std::move(validity));
}

template <class A, class O>
Result<ArrayRef> import_binary(const Ref& ref) {
  VEXIL_ASSIGN_OR_RETURN(std::optional<Bitmap> validity, ref.validity());
  VEXIL_ASSIGN_OR_RETURN(Buffer<O> raw, ref.template buffer<O>(1));
  VEXIL_ASSIGN_OR_RETURN(Buffer<uint8_t> values, ref.template buffer<uint8_t>(2));
  VEXIL_ASSIGN_OR_RETURN(OffsetsBuffer<O> offsets, ref.offsets(std::move(raw)));
  if constexpr (std::is_same_v<A, Utf8Array<O>>) {
    // Text from the engine's own records is valid by construction; outside bytes are checked.
    if (!ref.outside()) {
      return boxed(A::new_unchecked(ref.dtype, std::move(offsets), std::move(values), std::move(validity)));
    }
  }
  // Reached by Binary arrays under both settings, and by Utf8 arrays when the bytes come from
  // outside.
  VEXIL_ASSIGN_OR_RETURN(A a, A::try_new(ref.dtype, std::move(offsets), std::move(values), std::move(validity)));
  return boxed(std::move(a));
}

template <class O>
Result<ArrayRef> import_list(const Ref& ref) {
  VEXIL_ASSIGN_OR_RETURN(std::optional<Bitmap> validity, ref.validity());
  VEXIL_ASSIGN_OR_RETURN(Buffer<O> raw, ref.template buffer<O>(1));
  VEXIL_ASSIGN_OR_RETURN(OffsetsBuffer<O> offsets, ref.offsets(std::move(raw)));
  // The child is imported whole, by its own offset and length. The parent's offset has already
  // narrowed the list offsets, and those index into the full child.
  VEXIL_ASSIGN_OR_RETURN(ArrayRef values, ref.child(0));
  if (ref.dtype.strip_extension().is(ArrowTypeTag::Map)) {
    // Map offsets are 32-bit, and import_record sends Map to the int32_t instance. The constexpr
    // test keeps the MapArray call out of the int64_t one.
    if constexpr (std::is_same_v<O, int32_t>) {
      VEXIL_ASSIGN_OR_RETURN(MapArray a, MapArray::try_new(ref.dtype, std::move(offsets), std::move(values),
                                                           std::move(validity)));
      return boxed(std::move(a));
    }
  }
  VEXIL_ASSIGN_OR_RETURN(ListArray<O> a,
                         ListArray<O>::try_new(ref.dtype, std::move(offsets), std::move(values), std::move(validity)));
  return boxed(std::move(a));
}

template <class K>
Result<ArrayRef> import_view(const Ref& ref) {
  VEXIL_ASSIGN_OR_RETURN(std::optional<Bitmap> validity, ref.validity());
  VEXIL_ASSIGN_OR_RETURN(Buffer<View> views, ref.template buffer<View>(1));
  auto data = std::make_shared<ViewBuffers>();
  // Buffer 0 is the validity, buffer 1 the views, the last one the int64 lengths, and those in
  // between hold the data. With n_buffers = 5, count is 2, the lengths are buffer 4, and the data
  // are buffers 2 and 3. With three buffers or fewer there is no data and the lengths are not
  // read.
  if (ref.r.n_buffers > 3) {
    const auto count = static_cast<uint64_t>(ref.r.n_buffers - 3);
    VEXIL_ASSIGN_OR_RETURN(Buffer<int64_t> lengths,
                           import_buffer_with_length<int64_t>(ref.r, ref.dtype, ref.owner, count,
                                                              static_cast<size_t>(ref.r.n_buffers - 1)));
    data->reserve(static_cast<size_t>(count));
    for (uint64_t j = 0; j < count; ++j) {
      // Must come before the cast to uint64_t, which would make a negative length enormous.
      if (lengths[j] < 0) return EngineError::compute("out-of-spec: NegativeFooterLength");
      VEXIL_ASSIGN_OR_RETURN(Buffer<uint8_t> b,
                             import_buffer_with_length<uint8_t>(ref.r, ref.dtype, ref.owner,
                                                                static_cast<uint64_t>(lengths[j]), 2 + j));
      // A data buffer of length 0 still takes a place in the list, since views refer to data
      // buffers by index and skipping one would shift those after it.
      data->push_back(std::move(b));
    }
  }
  using A = BinaryViewArrayGeneric<K>;
  if (ref.outside()) {
    VEXIL_ASSIGN_OR_RETURN(A a, A::try_new(ref.dtype, std::move(views), std::move(data), std::move(validity)));
    return boxed(std::move(a));
  }
  return boxed(A::new_unchecked_unknown_totals(ref.dtype, std::move(views), std::move(data), std::move(validity)));
}

Result<ArrayRef> import_fixed_size_list(const Ref& ref) {
  const ArrowDataType& t = ref.dtype.strip_extension();
  if (!t.is(ArrowTypeTag::FixedSizeList)) {
    return EngineError::compute("FixedSizeListArray expects DataType::FixedSizeList");
  }
  const uint64_t size = t.fixed_size();
  const uint64_t offset = record_offset(ref.r);
  const uint64_t length = record_length(ref.r);
  // The offset path below builds an array over the whole child, while the validity bitmap covers
  // just the record's range, so the two would not match in length. A null_count of -1 is refused
  // too, as there may be nulls.
  if (offset != 0 && ref.r.null_count != 0) return not_supported("FixedSizeList", "an offset and nulls");
  VEXIL_ASSIGN_OR_RETURN(std::optional<Bitmap> validity, ref.validity());
  VEXIL_ASSIGN_OR_RETURN(ArrayRef values, ref.child(0));
  size_t n = 0;
  if (values->len() != 0) {
    if (size == 0) return EngineError::invalid_operation("Zero-width array with values");
    // The number of lists is derived from the child: 12 values with size 3 give n = 4. Size 0 was
    // turned away above because it cannot divide.
    n = values->len() / static_cast<size_t>(size);
  }
  if (offset != 0) {
    // Without nulls the array spans the whole child and is narrowed to the record's range.
    VEXIL_ASSIGN_OR_RETURN(FixedSizeListArray whole,
                           FixedSizeListArray::try_new(ref.dtype, n, std::move(values), std::nullopt));
    // Has to precede slice_no_check. Offset and length are each below 2^63, so their sum cannot
    // wrap. With n = 4, offset 1 and length 2 pass and keep lists 1 and 2.
    if (offset + length > n) panic("the offset of the new array cannot exceed the arrays' length");
    whole.slice_no_check(static_cast<size_t>(offset), static_cast<size_t>(length));
    return boxed(std::move(whole));
  }
  VEXIL_ASSIGN_OR_RETURN(FixedSizeListArray a,
                         FixedSizeListArray::try_new(ref.dtype, n, std::move(values), std::move(validity)));
  return boxed(std::move(a));
}

Result<ArrayRef> import_struct(const Ref& ref) {
  const ArrowDataType& t = ref.dtype.strip_extension();
  if (!t.is(ArrowTypeTag::Struct)) {
    return EngineError::compute("Struct array must be created with a DataType whose physical type is Struct");
  }
  const uint64_t offset = record_offset(ref.r);
  const uint64_t length = record_length(ref.r);
  VEXIL_ASSIGN_OR_RETURN(std::optional<Bitmap> validity, ref.validity());
  std::vector<ArrayRef> children;
  children.reserve(t.fields().size());
  for (size_t i = 0; i < t.fields().size(); ++i) {
    VEXIL_ASSIGN_OR_RETURN(ArrayRef c, ref.child(i));
    // A struct's offset applies to its children as well, but their records do not include it. With
    // offset 2 and length 3, a child of six elements is cut to elements 2 to 4, in line with the
    // validity, which already starts at the offset. The length test keeps the slice in bounds.
    if (c->len() >= offset + length) c = c->slice_copy(static_cast<size_t>(offset), static_cast<size_t>(length));
    children.push_back(std::move(c));
  }
  VEXIL_ASSIGN_OR_RETURN(StructArray a, StructArray::try_new(ref.dtype, static_cast<size_t>(length),
                                                             std::move(children), std::move(validity)));
  return boxed(std::move(a));
}

Result<ArrayRef> import_union(const Ref& ref) {
  const ArrowDataType& t = ref.dtype.strip_extension();
  if (!t.is(ArrowTypeTag::Union)) panic("The UnionArray requires a logical type of DataType::Union");
  // Refused before any buffer or child is read, so the code below can take the buffers and
  // children from their first element.
  if (record_offset(ref.r) != 0) return not_supported("Union", "a nonzero offset");
  const UnionType& u = t.union_type();
  // Unions have no validity bitmap, so buffer 0 holds the type ids and buffer 1 the offsets of a
  // dense union. These are one int32 per row, without the extra closing entry that lists have. A
  // sparse union leaves offsets unset.
  VEXIL_ASSIGN_OR_RETURN(Buffer<int8_t> types, ref.buffer<int8_t>(0));
  std::optional<Buffer<int32_t>> offsets;
  if (u.mode == UnionMode::Dense) {
    VEXIL_ASSIGN_OR_RETURN(Buffer<int32_t> o, ref.buffer<int32_t>(1));
    offsets = std::move(o);
  }
  std::vector<ArrayRef> children;
  children.reserve(u.fields.size());
  for (size_t i = 0; i < u.fields.size(); ++i) {
    VEXIL_ASSIGN_OR_RETURN(ArrayRef c, ref.child(i));
    children.push_back(std::move(c));
  }
  VEXIL_ASSIGN_OR_RETURN(UnionArray a, UnionArray::try_new(ref.dtype, std::move(types), std::move(children),
                                                           std::move(offsets)));
  return boxed(std::move(a));
}

template <class K>
Result<ArrayRef> import_dictionary(const Ref& ref, IntegerType key) {
  // The record's own buffers describe the keys, so its validity marks null keys. The values are a
  // separate record behind the dictionary pointer.
  VEXIL_ASSIGN_OR_RETURN(std::optional<Bitmap> validity, ref.validity());
  VEXIL_ASSIGN_OR_RETURN(Buffer<K> key_values, ref.buffer<K>(1));
  // The keys array is built with the plain integer type; the dictionary type itself goes to the
  // DictionaryArray below.
  VEXIL_ASSIGN_OR_RETURN(
      PrimitiveArray<K> keys,
      PrimitiveArray<K>::try_new(ArrowDataType::from_integer_type(key), std::move(key_values), std::move(validity)));
  VEXIL_ASSIGN_OR_RETURN(std::optional<ForeignArrayChild> dict, import_ffi_dictionary(ref.r, ref.dtype, ref.owner));
  // A null dictionary pointer has already failed inside import_ffi_dictionary. This catches a type
  // whose own tag is not Dictionary.
  if (!dict) return EngineError::compute("Dictionary Array must contain a dictionary in ffi");
  // Values exported from the engine's own arrays were checked when they were made.
  const ImportChecks value_checks = dict->record->release == &export_release ? ImportChecks::Trusted : ref.checks;
  // Moves *dict away, so value_checks had to be read from its record first.
  VEXIL_ASSIGN_OR_RETURN(ArrayRef values, import_array(std::move(*dict), value_checks));
  if (ref.outside()) {
    VEXIL_ASSIGN_OR_RETURN(DictionaryArray<K> a, DictionaryArray<K>::try_new(ref.dtype, std::move(keys),
                                                                             std::move(values)));
    return boxed(std::move(a));
  }
  VEXIL_ASSIGN_OR_RETURN(DictionaryArray<K> a, DictionaryArray<K>::try_new_unchecked_keys(ref.dtype, std::move(keys),
                                                                                          std::move(values)));
  return boxed(std::move(a));
}

Result<ArrayRef> import_record(const Ref& ref) {
  const PhysicalKind kind = ref.dtype.to_physical_type();
  (void)record_length(ref.r);
  // Dispatch is by physical kind, so logical types with the same layout share a routine, while
  // ref.dtype keeps the logical type for the finished array.
  switch (kind.type) {
    case PhysicalType::Null: {
      // The record_length call above has already refused a negative length, so this cast cannot
      // wrap.
      VEXIL_ASSIGN_OR_RETURN(NullArray a, NullArray::try_new(ref.dtype, static_cast<size_t>(ref.r.length)));
      return boxed(std::move(a));
    }
    case PhysicalType::Boolean: {
      VEXIL_ASSIGN_OR_RETURN(std::optional<Bitmap> validity, ref.validity());
      VEXIL_ASSIGN_OR_RETURN(Bitmap values, import_ffi_bitmap(ref.r, ref.dtype, ref.owner, 1, false));
      VEXIL_ASSIGN_OR_RETURN(BooleanArray a, BooleanArray::try_new(ref.dtype, std::move(values), std::move(validity)));
      return boxed(std::move(a));
    }
    case PhysicalType::Primitive: {
      const PrimitiveType p = kind.primitive_type();
      // Refused here, so the visitor below does not run for these four types.
      if (p == PrimitiveType::Int256 || p == PrimitiveType::UInt128 || p == PrimitiveType::DaysMs ||
          p == PrimitiveType::MonthDayNano) {
        return EngineError::compute("operator does not support primitive `{}`", primitive_type_name(p));
      }
      // Turns the runtime type p into the template argument T, so the lambda body is compiled for
      // each type the visitor offers.
      return visit_primitive(p, [&]<class T>(std::type_identity<T>) -> Result<ArrayRef> {
        VEXIL_ASSIGN_OR_RETURN(PrimitiveArray<T> a, import_primitive<T>(ref));
        return boxed(std::move(a));
      });
    }
    case PhysicalType::Binary: return import_binary<BinaryArray<int32_t>, int32_t>(ref);
    case PhysicalType::LargeBinary: return import_binary<BinaryArray<int64_t>, int64_t>(ref);
    case PhysicalType::Utf8: return import_binary<Utf8Array<int32_t>, int32_t>(ref);
    case PhysicalType::LargeUtf8: return import_binary<Utf8Array<int64_t>, int64_t>(ref);
    case PhysicalType::FixedSizeBinary: {
      // With width 0 the extent is 0 bytes whatever the length, so the number of elements could
      // not be worked out from the values.
      if (ref.dtype.strip_extension().fixed_size() == 0) return not_supported("FixedSizeBinary", "width 0");
      VEXIL_ASSIGN_OR_RETURN(std::optional<Bitmap> validity, ref.validity());
      VEXIL_ASSIGN_OR_RETURN(Buffer<uint8_t> values, ref.buffer<uint8_t>(1));
      VEXIL_ASSIGN_OR_RETURN(FixedSizeBinaryArray a,
                             FixedSizeBinaryArray::try_new(ref.dtype, std::move(values), std::move(validity)));
      return boxed(std::move(a));
    }
    case PhysicalType::List: return import_list<int32_t>(ref);
    case PhysicalType::LargeList: return import_list<int64_t>(ref);
    case PhysicalType::Map: return import_list<int32_t>(ref);
    case PhysicalType::FixedSizeList: return import_fixed_size_list(ref);
    case PhysicalType::Struct: return import_struct(ref);
    case PhysicalType::Union: return import_union(ref);
    case PhysicalType::Dictionary:
      return visit_dictionary_key(kind.key_type(), [&]<class K>(std::type_identity<K>) -> Result<ArrayRef> {
        return import_dictionary<K>(ref, kind.key_type());
      });
    case PhysicalType::BinaryView: return import_view<BytesKind>(ref);
    case PhysicalType::Utf8View: return import_view<TextKind>(ref);
  }
  // The switch has no default, so compilers that warn about unhandled enumerators can point out a
  // newly added PhysicalType.
  VEXIL_UNREACHABLE();
}

}  // namespace

Result<ArrayRef> import_array(ForeignArrayOwner owner, ImportChecks checks) {
  // The owner is held for the whole import; every buffer takes its own share.
  const ForeignArrayOwner held = std::move(owner);
  return import_record(Ref{foreign_owner_record(held), *held.dtype, held, checks});
}

Result<ArrayRef> import_array(ForeignArrayChild child, ImportChecks checks) {
  const ForeignArrayChild held = std::move(child);
  // The type comes from the child struct because a C ArrowArray carries no type of its own.
  return import_record(Ref{*held.record, held.dtype, held.owner, checks});
}

template <class T>
Result<PrimitiveArray<T>> primitive_array_from_ffi(ForeignArrayOwner owner) {
  const ForeignArrayOwner held = std::move(owner);
  // In import_primitive the Trusted setting has one effect: the validity keeps the record's
  // null_count instead of being marked as not yet counted.
  return import_primitive<T>(Ref{foreign_owner_record(held), *held.dtype, held, ImportChecks::Trusted});
}

#define VEXIL_PRIMITIVE_FROM_FFI_INSTANCE(T, P, NAME) \
  template Result<PrimitiveArray<T>> primitive_array_from_ffi<T>(ForeignArrayOwner);
// Creates one instance per native type for callers in other files, as the template's body is not
// in the header. Of the macro's three arguments only T is used.
VEXIL_FOR_EACH_NATIVE_TYPE(VEXIL_PRIMITIVE_FROM_FFI_INSTANCE)
#undef VEXIL_PRIMITIVE_FROM_FFI_INSTANCE

}  // namespace vexil::arrow
