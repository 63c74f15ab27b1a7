/// Import of C data interface records into engine arrays without copying their memory: the record's
/// ownership, the extent of each buffer, the pointer checks, and the import of every array kind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "vexil-arrow/array/array.h"
#include "vexil-arrow/array/primitive/primitive.h"
#include "vexil-arrow/buffer/buffer.h"
#include "vexil-arrow/buffer/storage.h"
#include "vexil-arrow/ffi/abi.h"
#include "vexil-error/result.h"

namespace vexil::arrow {

/// Moves `record` and `dtype` into two shared blocks; the record's release callback runs when the last
/// buffer, bitmap, child or clone of the owner made from it is gone (on whichever thread that is).
ForeignArrayOwner foreign_array_owner_new(ArrowArray record, ArrowDataType dtype);

/// The record inside an owner made by `foreign_array_owner_new`.
inline const ArrowArray& foreign_owner_record(const ForeignArrayOwner& owner) {
  return *static_cast<const ArrowArray*>(owner.array.get());
}

/// A child or dictionary record of an imported tree: borrowed from the root, read as `dtype`, kept
/// alive by the root's owner (only the root's release callback frees the tree).
struct ForeignArrayChild {
  ArrowDataType dtype;
  const ArrowArray* record = nullptr;
  ForeignArrayOwner owner;
};

/// How much the import checks. Records the engine fills over its own memory are trusted; records over
/// outside bytes (a mapped file) get the checks of the decoding reader: offsets, UTF-8, views,
/// dictionary keys, and validity counts computed from the bits instead of taken from the record.
enum class ImportChecks : uint8_t { Trusted, Outside };

/// The number of elements buffer `i` spans from its start, by physical kind (the last offset for the
/// bytes of Binary and Utf8; read only after the offsets' pointer checks).
uint64_t ffi_buffer_length(const ArrowArray& record, const ArrowDataType& dtype, size_t i);
/// The element of buffer `i` at which the array's data begins.
uint64_t ffi_buffer_offset(const ArrowArray& record, const ArrowDataType& dtype, size_t i);
/// The data pointer of buffer `i` after the four pointer checks, in their order.
Result<const void*> ffi_buffer_pointer(const ArrowArray& record, const ArrowDataType& dtype, size_t i);

/// Buffer `i` as a Bitmap over the record's offset and length; length 0 gives an empty bitmap without
/// any check. A validity takes the record's null_count as its unset count (-1: counted when asked).
Result<Bitmap> import_ffi_bitmap(const ArrowArray& record, const ArrowDataType& dtype, ForeignArrayOwner owner,
                                 size_t i, bool is_validity);
/// No validity when null_count is 0 (buffer 0 untouched); otherwise buffer 0 as a validity.
Result<std::optional<Bitmap>> import_ffi_validity(const ArrowArray& record, const ArrowDataType& dtype,
                                                  ForeignArrayOwner owner);
/// Buffer `i` as typed elements from the record's offset, zero copy when its pointer is aligned for T,
/// else a copy that holds no share of the record. For 1, 2, 4, 8 and 16 byte elements and View.
template <class T>
Result<Buffer<T>> import_ffi_buffer(const ArrowArray& record, const ArrowDataType& dtype, ForeignArrayOwner owner,
                                    size_t i);
/// Buffer `i` from its first element with `n` elements the caller knows (no extent rule, no alignment
/// test); n = 0 reads nothing. For 8-byte and 1-byte elements (the view kinds' data and lengths).
template <class T>
Result<Buffer<T>> import_buffer_with_length(const ArrowArray& record, const ArrowDataType& dtype,
                                            ForeignArrayOwner owner, uint64_t n, size_t i);

/// The type of child `index` of `dtype`; ComputeError "Requested child {} to type {} that has no such child".
Result<ArrowDataType> ffi_child_dtype(const ArrowDataType& dtype, size_t index);
/// Child record `index`, with the children pointer checks.
Result<ForeignArrayChild> import_ffi_child(const ArrowArray& record, const ArrowDataType& dtype,
                                           ForeignArrayOwner owner, size_t index);
/// The dictionary record when `dtype` itself is a Dictionary; absent otherwise.
Result<std::optional<ForeignArrayChild>> import_ffi_dictionary(const ArrowArray& record, const ArrowDataType& dtype,
                                                               ForeignArrayOwner owner);

/// Imports the record held by `owner` (consumed) as an array of its type; nested kinds import their
/// children and dictionary the same way. A failure releases every share it took.
Result<ArrayRef> import_array(ForeignArrayOwner owner, ImportChecks checks = ImportChecks::Trusted);
/// The same for a child or dictionary record.
Result<ArrayRef> import_array(ForeignArrayChild child, ImportChecks checks = ImportChecks::Trusted);
/// The record held by `owner` (consumed) as a PrimitiveArray of T: the validity (none when null_count
/// is 0), buffer 1 as the values, then the constructor's checks of length and type.
template <class T>
Result<PrimitiveArray<T>> primitive_array_from_ffi(ForeignArrayOwner owner);

}  // namespace vexil::arrow
