/// The gather ("take") dispatcher over every array kind the engine gathers, and the index bounds checks.
#pragma once

#include <cstdint>
#include <span>

#include "vexil-arrow/array/array.h"
#include "vexil-arrow/array/primitive/primitive.h"
#include "vexil-error/result.h"

namespace vexil::compute {

/// Returns a new array whose row i is `source`'s row at indices[i] (null where the index is null), for the
/// Null, Boolean, Primitive, LargeBinary, BinaryView, Utf8View, LargeList, FixedSizeList and Struct kinds. No
/// indices give an empty array of the source's type, whatever its kind. Other kinds stop with "not
/// implemented: Take not supported for data type {}" (unsupported primitive kinds with "operator does not
/// support primitive `{}`"). Unchecked: every valid index must be below the source length (see
/// `check_gather_bounds`).
arrow::ArrayRef gather_by_index(const arrow::Array& source, const arrow::PrimitiveArray<uint32_t>& indices);

/// Checks that every valid index of every chunk (PrimitiveArray<uint32_t>) is below `length`, stopping at the
/// first failing chunk. OutOfBounds "gather indices are out of bounds" on failure.
Status check_gather_bounds(std::span<const arrow::ArrayRef> index_chunks, uint32_t length);

/// Checks the valid indices of a chunk that has a validity, 32 positions at a time; null slots may hold any
/// value. ComputeError "gather indices are out of bounds" on failure.
Status check_gather_bounds_nullable(const arrow::PrimitiveArray<uint32_t>& indices, uint32_t length);

}  // namespace vexil::compute
