/// The value encodings of Parquet pages, in the engine's order, and their thrift numbers.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "vexil-parquet/parquet/error.h"

namespace vexil::parquet {

/// A page's value or level encoding.
enum class Encoding : uint8_t {
  Plain,
  PlainDictionary,
  Rle,
  BitPacked,
  DeltaBinaryPacked,
  DeltaLengthByteArray,
  DeltaByteArray,
  RleDictionary,
  ByteStreamSplit,
};

/// Returns the variant name ("Plain", "RleDictionary", ...).
std::string_view encoding_name(Encoding e);
/// Returns the encoding of thrift number `value`, nothing for 1 (retired), negative values and
/// values from 10 up.
std::optional<Encoding> encoding_of_thrift(int32_t value);
/// As `encoding_of_thrift`, failing with OutOfSpec "Thrift out of range".
ParquetResult<Encoding> encoding_from_thrift(int32_t value);
/// Returns the thrift number of `e` (0, 2, 3, ..., 9).
int32_t encoding_to_thrift(Encoding e);

}  // namespace vexil::parquet
