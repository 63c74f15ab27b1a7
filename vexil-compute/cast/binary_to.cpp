// Offset binaries between offset widths, into text and byte lists, and fixed-size binaries into offsets.
#include "vexil-arrow/array/binary/binary.h"
#include "vexil-arrow/array/fixed_size_binary/fixed_size_binary.h"
#include "vexil-arrow/array/list/list.h"
#include "vexil-arrow/array/primitive/primitive.h"
#include "vexil-compute/cast/checks.h"
#include "vexil-compute/cast/conversions.h"
#include "vexil-error/macros.h"
#include "vexil-error/panic.h"

namespace vexil::compute {

namespace {

// Converts binary arrays by building a new array around the source's values buffer and validity,
// so only the type and, where widths differ, the offsets change. Failures that depend on the data,
// such as bytes that are not text or offsets too large for 32 bits, are returned as errors.
// Constructions that are expected to succeed go through unwrap_boxed, whose plain ArrayRef result
// has no room for an error.
template <class T>
ArrayRef unwrap_boxed(Result<T> r) {
  return std::make_unique<T>(cast_unwrap(std::move(r)));
}

}  // namespace

Result<ArrayRef> large_binary_to_byte_list(const Array& large_binary, const ArrowDataType& to) {
  const auto& source = cast_downcast<arrow::BinaryArray<int64_t>>(large_binary);
  // The byte child carries no validity because nulls belong to whole rows and are set on the list
  // below.
  ArrayRef child = unwrap_boxed(arrow::PrimitiveArray<uint8_t>::try_new(ArrowDataType::uint8(), source.values(),
                                                                        std::nullopt));
  // One list element is one byte, so the byte offsets serve unchanged as list offsets: [0, 2, 5]
  // gives lists of 2 and 3 elements.
  return unwrap_boxed(
      arrow::ListArray<int64_t>::try_new(to, source.offsets(), std::move(child), source.optional_validity()));
}

Result<ArrayRef> large_binary_to_large_utf8(const Array& large_binary, const ArrowDataType& to) {
  const auto& source = cast_downcast<arrow::BinaryArray<int64_t>>(large_binary);
  // Arbitrary bytes need not be UTF-8, so a failed construction goes back to the caller instead of
  // being unwrapped.
  VEXIL_ASSIGN_OR_RETURN(arrow::Utf8Array<int64_t> text,
                         arrow::Utf8Array<int64_t>::try_new(to, source.offsets(), source.values(),
                                                            source.optional_validity()));
  return std::make_unique<arrow::Utf8Array<int64_t>>(std::move(text));
}

Result<ArrayRef> large_binary_to_binary(const Array& large_binary, const ArrowDataType& to) {
  const auto& source = cast_downcast<arrow::BinaryArray<int64_t>>(large_binary);
  // Narrowing can fail when an offset exceeds the 32-bit range. The error returns before any array
  // is built.
  VEXIL_ASSIGN_OR_RETURN(arrow::OffsetsBuffer<int32_t> offsets, arrow::offsets_narrow(source.offsets()));
  return unwrap_boxed(
      arrow::BinaryArray<int32_t>::try_new(to, std::move(offsets), source.values(), source.optional_validity()));
}

Result<ArrayRef> binary_to_large_binary(const Array& binary, const ArrowDataType& to) {
  const auto& source = cast_downcast<arrow::BinaryArray<int32_t>>(binary);
  // Every 32-bit offset fits in 64 bits, so widening needs no error path.
  return unwrap_boxed(arrow::BinaryArray<int64_t>::try_new(to, arrow::offsets_widen(source.offsets()),
                                                           source.values(), source.optional_validity()));
}

Result<ArrayRef> large_text_to_large_binary(const Array& large_utf8, const ArrowDataType& to) {
  const auto& source = cast_downcast<arrow::Utf8Array<int64_t>>(large_utf8);
  // Any text is also valid bytes, so this direction needs no content check, unlike
  // large_binary_to_large_utf8.
  return unwrap_boxed(
      arrow::BinaryArray<int64_t>::try_new(to, source.offsets(), source.values(), source.optional_validity()));
}

namespace {

template <arrow::OffsetType O>
ArrayRef fixed_size_to_offsets(const arrow::FixedSizeBinaryArray& source, const ArrowDataType& to) {
  const size_t n = source.len();
  const size_t size = source.size();
  // n rows need n + 1 offsets, the last being the end of the data. Three rows of 4 bytes give 0,
  // 4, 8, 12, and zero rows give the single offset 0.
  arrow::Vec<O> offsets = arrow::Vec<O>::with_capacity(n + 1);
  O* dst = offsets.data();
  // The caller checked that n * size fits O.
  for (size_t i = 0; i <= n; ++i) dst[i] = static_cast<O>(i * size);
  offsets.set_len(n + 1);
  // The offsets start at 0 and never decrease by construction, which is why the unchecked
  // constructor is enough.
  return unwrap_boxed(arrow::BinaryArray<O>::try_new(
      to, arrow::OffsetsBuffer<O>::new_unchecked(arrow::Buffer<O>(std::move(offsets))), source.values(),
      source.optional_validity()));
}

}  // namespace

Result<ArrayRef> fixed_size_binary_to_binary(const Array& fixed_size_binary, const ArrowDataType& to) {
  const auto& source = cast_downcast<arrow::FixedSizeBinaryArray>(fixed_size_binary);
  // Extension wrappers are stripped first, so an extension type over LargeBinary also gets 64-bit
  // offsets. Any other target takes the 32-bit path.
  if (to.strip_extension().tag() == arrow::ArrowTypeTag::LargeBinary) return fixed_size_to_offsets<int64_t>(source, to);
  // 32-bit offsets hold at most 2^31 - 1 bytes.
  if (static_cast<uint64_t>(source.len()) * source.size() > static_cast<uint64_t>(INT32_MAX)) {
    // Null rows occupy their full width and count too: 1,048,576 rows of 2,048 bytes make 2^31
    // bytes, one more than fits.
    return EngineError::compute("overflow");
  }
  return fixed_size_to_offsets<int32_t>(source, to);
}

}  // namespace vexil::compute
