/// Records over memory the engine holds but not as Buffers (mapped files, borrowed slices), and arrays
/// imported from them without copying.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "vexil-arrow/array/primitive/primitive.h"
#include "vexil-arrow/buffer/storage.h"
#include "vexil-arrow/ffi/abi.h"

namespace vexil::arrow {

/// What keeps a record's memory valid: a mapping, a copy, a lengths list, or a marker of borrowed memory.
using BorrowedOwner = std::shared_ptr<const void>;

/// Fills a record over memory that `owner` keeps valid: `buffers` as given (null for an absent one),
/// `children` and `dictionary` moved in (each in a heap block the record owns). Its release callback
/// releases the children, then the dictionary, then the owner.
ArrowArray borrowed_array_record(BorrowedOwner owner, int64_t length, int64_t null_count,
                                 std::vector<const void*> buffers, std::vector<ArrowArray> children = {},
                                 std::optional<ArrowArray> dictionary = std::nullopt, int64_t offset = 0);
/// The release callback of the records above; a null record or a released one is left alone.
extern "C" void release_borrowed_array(ArrowArray* record);

/// An array of the default type of T over `values` without copying (a misaligned start is copied). The
/// caller keeps the memory alive and unchanged while anything made from the array lives; nothing in the
/// array keeps it alive, and it is never exclusively held, so nothing writes into it. `ledger`, when
/// given, counts the record until its last holder is gone. For every native type.
template <class T>
PrimitiveArray<T> primitive_array_over_memory(std::span<const T> values, const BorrowLedger* ledger = nullptr);

/// A UInt32 array over a borrowed slice (the gathers' row positions); see `primitive_array_over_memory`.
inline PrimitiveArray<uint32_t> slice_as_u32_array(std::span<const uint32_t> values,
                                                   const BorrowLedger* ledger = nullptr) {
  return primitive_array_over_memory<uint32_t>(values, ledger);
}

}  // namespace vexil::arrow
