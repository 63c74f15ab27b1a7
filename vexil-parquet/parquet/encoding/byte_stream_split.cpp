/// Checks of a BYTE_STREAM_SPLIT value section.
#include "vexil-parquet/parquet/encoding/byte_stream_split.h"

#include <fmt/format.h>

#include "vexil-error/panic.h"

namespace vexil::parquet {

ParquetResult<ByteStreamSplitDecoder> ByteStreamSplitDecoder::try_new(
    std::span<const uint8_t> values, size_t element_size) {
  if (element_size > kMaxElementSize) {
    return ParquetFormatError::out_of_spec(fmt::format(
        "Byte stream split decoding only supports up to {} byte element sizes", kMaxElementSize));
  }
  // Callers pass their physical type's width; a zero size would divide by zero, so it is refused
  // as an internal error rather than reached.
  VEXIL_ASSERT(element_size > 0, "assertion failed: element_size > 0");
  if (values.size() % element_size != 0) {
    return ParquetFormatError::out_of_spec(
        fmt::format("Values array length ({}) is not a multiple of the element size ({})",
                    values.size(), element_size));
  }
  return ByteStreamSplitDecoder(values, element_size);
}

}  // namespace vexil::parquet
