/// Byte-string gathers: binary arrays with 64-bit offsets (bytes copied) and view arrays (Views gathered,
/// data buffers shared).
#pragma once

#include <cstdint>
#include <span>

#include "vexil-arrow/array/binary/binary.h"
#include "vexil-arrow/array/binview/binview.h"
#include "vexil-arrow/array/primitive/primitive.h"
#include "vexil-arrow/buffer/buffer.h"

namespace vexil::compute {

/// Gathers a LargeBinary array: fresh offsets from 0 and a values buffer holding exactly the selected bytes.
/// Null indices give empty null rows; a null source row keeps its bytes behind a null when the indices have
/// no nulls, and becomes empty when both sides have nulls. The source's data type is kept. Unchecked: every
/// valid index must be below the source length.
arrow::BinaryArray<int64_t> offset_binary_gather(const arrow::BinaryArray<int64_t>& source,
                                                 const arrow::PrimitiveArray<uint32_t>& indices);

/// Gathers the Views of a view array; the result shares the source's data buffers (nothing is copied), has
/// data type BinaryView and an unknown value-byte total. Unchecked like the others.
arrow::BinaryViewArray view_gather(const arrow::BinaryViewArray& source,
                                   const arrow::PrimitiveArray<uint32_t>& indices);

/// Copies source bytes [starts[k], starts[k] + new_offsets[k + 1] - new_offsets[k]) for every k, back to
/// back, into one buffer of exactly `total` bytes.
arrow::Buffer<uint8_t> copy_ranges_into_buffer(uint64_t total, std::span<const int64_t> starts,
                                               std::span<const int64_t> new_offsets, const uint8_t* source);

}  // namespace vexil::compute
