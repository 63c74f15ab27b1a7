/// Encoding names and thrift numbers.
#include "vexil-parquet/parquet/encoding/encoding.h"

namespace vexil::parquet {

// Ties the engine's encoding enum to its names and to the numbers stored in Parquet metadata. The
// two numberings differ because thrift number 1 has no enumerator, so a plain cast between them is
// wrong.
std::string_view encoding_name(Encoding e) {
  switch (e) {
    case Encoding::Plain:
      return "Plain";
    case Encoding::PlainDictionary:
      return "PlainDictionary";
    case Encoding::Rle:
      return "Rle";
    case Encoding::BitPacked:
      return "BitPacked";
    case Encoding::DeltaBinaryPacked:
      return "DeltaBinaryPacked";
    case Encoding::DeltaLengthByteArray:
      return "DeltaLengthByteArray";
    case Encoding::DeltaByteArray:
      return "DeltaByteArray";
    case Encoding::RleDictionary:
      return "RleDictionary";
    case Encoding::ByteStreamSplit:
      return "ByteStreamSplit";
  }
  // Reached only by a value cast from outside the enumerators.
  return "Unknown";
}

std::optional<Encoding> encoding_of_thrift(int32_t value) {
  switch (value) {
    case 0:
      return Encoding::Plain;
    case 2:
      return Encoding::PlainDictionary;
    case 3:
      return Encoding::Rle;
    case 4:
      return Encoding::BitPacked;
    case 5:
      return Encoding::DeltaBinaryPacked;
    case 6:
      return Encoding::DeltaLengthByteArray;
    case 7:
      return Encoding::DeltaByteArray;
    case 8:
      return Encoding::RleDictionary;
    case 9:
      return Encoding::ByteStreamSplit;
    default:
      return std::nullopt;
  }
}

// Turns the empty result into an error, for callers that cannot go on without an encoding.
ParquetResult<Encoding> encoding_from_thrift(int32_t value) {
  if (auto e = encoding_of_thrift(value)) return *e;
  return ParquetFormatError::out_of_spec("Thrift out of range");
}

// Every enumerator after `Plain` sits one below its thrift number: `PlainDictionary` is 1 and
// becomes 2, `ByteStreamSplit` is 8 and becomes 9. Reordering the enum breaks this arithmetic,
// while the switch above would still hold.
int32_t encoding_to_thrift(Encoding e) { return e == Encoding::Plain ? 0 : int32_t(e) + 1; }

}  // namespace vexil::parquet
