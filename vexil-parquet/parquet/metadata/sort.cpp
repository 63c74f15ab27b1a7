/// Sort order of a leaf's statistics.
#include "vexil-parquet/parquet/metadata/sort.h"

namespace vexil::parquet {

// Picks how a leaf's min and max compare, trying the most specific type information first. The
// first source present decides, even when it answers Undefined: a byte array annotated as a
// logical Decimal is Signed, although a bare byte array is Unsigned.
StatsSortOrder sort_order(const PrimitiveType& leaf) {
  using S = StatsSortOrder;
  if (leaf.logical_type) {
    using K = LeafLogicalType::Kind;
    switch (leaf.logical_type->kind) {
      case K::String:
      case K::Enum:
      case K::Json:
      case K::Bson:
      case K::Uuid:
      case K::Float16: return S::Unsigned;
      case K::Decimal:
      case K::Date:
      case K::Time:
      case K::Timestamp: return S::Signed;
      case K::Integer:
        switch (leaf.logical_type->integer) {
          case ParquetIntegerType::UInt8:
          case ParquetIntegerType::UInt16:
          case ParquetIntegerType::UInt32:
          case ParquetIntegerType::UInt64: return S::Unsigned;
          // Integer kinds other than the four unsigned ones land here, so a newly added unsigned
          // kind must be listed above.
          default: return S::Signed;
        }
      case K::Unknown: return S::Undefined;
    }
  }
  if (leaf.converted_type) {
    using K = LeafConvertedType::Kind;
    switch (leaf.converted_type->kind) {
      case K::Utf8:
      case K::Enum:
      case K::Json:
      case K::Bson:
      case K::Uint8:
      case K::Uint16:
      case K::Uint32:
      case K::Uint64: return S::Unsigned;
      case K::Interval: return S::Undefined;
      // Takes every converted kind not named above, so a new kind becomes Signed without any
      // warning.
      default: return S::Signed;
    }
  }
  using P = ParquetPhysicalType::Kind;
  switch (leaf.physical_type.kind) {
    case P::Boolean:
    case P::ByteArray:
    case P::FixedLenByteArray: return S::Unsigned;
    case P::Int96: return S::Undefined;
    default: return S::Signed;
  }
}

}  // namespace vexil::parquet
