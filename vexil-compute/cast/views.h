/// Typed conversions between the offset layout (Binary, Utf8 and their large forms), the fixed-size layout and
/// the view layout of byte strings, shared by the cast entry and the components above it.
#pragma once

#include <cstdint>

#include "vexil-arrow/array/binary/binary.h"
#include "vexil-arrow/array/binview/binview.h"
#include "vexil-arrow/array/fixed_size_binary/fixed_size_binary.h"
#include "vexil-arrow/array/primitive/primitive.h"
#include "vexil-error/result.h"

namespace vexil::compute {

/// One View per element over the source's own values buffer: values of at most 12 bytes are copied inline,
/// longer ones point into the values (no byte copied). A values buffer longer than 2^32 - 1 bytes is listed as
/// several data buffers, a new one starting at the first long value that lies too far from the current one.
/// Nulls keep their bytes. ComputeError "max string/binary length exceeded" for a value above 2^32 - 1 bytes
/// and "max buffers exceeded" past 2^32 data buffers.
template <arrow::OffsetType O>
Result<arrow::BinaryViewArray> binary_to_view_array(const arrow::BinaryArray<O>& source);

/// The same values and validity with 64-bit offsets (only the offsets are new).
arrow::Utf8Array<int64_t> utf8_to_large_utf8_array(const arrow::Utf8Array<int32_t>& source);

/// Copies every value (nulls included) behind 64-bit offsets; the byte total is reserved once and cached on
/// the source when it was unknown.
arrow::BinaryArray<int64_t> view_to_large_binary_array(const arrow::BinaryViewArray& source);

/// The bytes of every element as Views: inline Views for widths up to 12, otherwise Views into slices of the
/// values buffer (no byte copied), each slice holding whole elements and at most 2^32 - 1 bytes.
arrow::BinaryViewArray fixed_size_binary_to_views(const arrow::FixedSizeBinaryArray& source);

/// The byte length of every element (the length under a null too), the validity shared.
arrow::PrimitiveArray<uint32_t> view_byte_lengths(const arrow::BinaryViewArray& source);

/// The decimal text of every number of a primitive array of Int8 .. UInt64, Float32 or Float64 as one View
/// each (nulls included: the text of the value under them), the validity shared. Integers without padding or
/// "+"; floats in shortest round-trip form, positional for Float64 while the point lies within 16 digits and
/// above 10^-5, for Float32 within 13 digits and above 10^-6, scientific otherwise.
arrow::BinaryViewArray number_array_to_view(const arrow::Array& numbers);

extern template Result<arrow::BinaryViewArray> binary_to_view_array(const arrow::BinaryArray<int32_t>&);
extern template Result<arrow::BinaryViewArray> binary_to_view_array(const arrow::BinaryArray<int64_t>&);

}  // namespace vexil::compute
