// Stand-ins for the conversions whose modules are not built yet. Each module that lands removes its entries here.
#include "vexil-compute/cast/cast.h"
#include "vexil-compute/cast/conversions.h"

namespace vexil::compute {

// Every conversion here returns an error without reading a value or building an array, so callers
// can already link against the full set of casts. The error carries the debug form of the source
// and target types. Most entries take the source type from the array through not_built, while the
// target comes from the caller or is fixed by the conversion itself. Only values_to_binary_view
// tells pending sources from unsupported ones.
EngineError cast_not_built_error(const ArrowDataType& from, const ArrowDataType& to) {
  return EngineError::invalid_operation("casting from {} to {} is not built yet", from.debug(), to.debug());
}

namespace {
// Reads nothing but the dtype of the array, so an entry has to supply only the target type.
EngineError not_built(const Array& source, const ArrowDataType& to) { return cast_not_built_error(source.dtype(), to); }
}  // namespace

// Its callers pass the byte form of text views.
Result<ArrayRef> view_to_primitive(const Array&, const ArrowDataType& to, bool) {
  // The source type is written out because the dtype of the array passed in would report the byte
  // form, not the text type the cast started from.
  return cast_not_built_error(ArrowDataType::utf8_view(), to);
}
Result<ArrayRef> large_binary_to_primitive(const Array& s, const ArrowDataType& to, bool, bool) {
  return not_built(s, to);
}
// Without a `to` parameter, the target named in the error has to be spelled out in the entry.
Result<ArrayRef> utf8_view_to_large_utf8(const Array& s) { return not_built(s, ArrowDataType::large_utf8()); }
Result<ArrayRef> view_to_large_binary(const Array& s) { return not_built(s, ArrowDataType::large_binary()); }
Result<ArrayRef> utf8_to_large_utf8(const Array& s) { return not_built(s, ArrowDataType::large_utf8()); }
Result<ArrayRef> offset_text_to_utf8_view(const Array& s) { return not_built(s, ArrowDataType::utf8_view()); }
Result<ArrayRef> values_to_binary_view(const Array& s, const ArrowDataType& to) {
  // Splits the sources over two errors: Int32 is reported as not built yet, while a tag outside
  // the list, such as Boolean, is reported as unsupported. Moving a tag between the arms changes
  // which of the two a caller sees.
  switch (s.dtype().tag()) {
    case arrow::ArrowTypeTag::Int8: case arrow::ArrowTypeTag::Int16: case arrow::ArrowTypeTag::Int32:
    case arrow::ArrowTypeTag::Int64: case arrow::ArrowTypeTag::UInt8: case arrow::ArrowTypeTag::UInt16:
    case arrow::ArrowTypeTag::UInt32: case arrow::ArrowTypeTag::UInt64: case arrow::ArrowTypeTag::Float32:
    case arrow::ArrowTypeTag::Float64: case arrow::ArrowTypeTag::Binary: case arrow::ArrowTypeTag::FixedSizeBinary:
    case arrow::ArrowTypeTag::LargeBinary:
      return not_built(s, to);
    default:
      return cast_unsupported_error(s.dtype(), to);
  }
}
Result<ArrayRef> binary_view_as_utf8_view(const Array& s) { return not_built(s, ArrowDataType::utf8_view()); }
Result<ArrayRef> large_text_to_large_binary(const Array& s, const ArrowDataType& to) { return not_built(s, to); }
Result<ArrayRef> uint8_to_large_utf8(const Array& s) { return not_built(s, ArrowDataType::large_utf8()); }
Result<ArrayRef> large_binary_to_large_utf8(const Array& s, const ArrowDataType& to) { return not_built(s, to); }
Result<ArrayRef> binary_to_large_binary(const Array& s, const ArrowDataType& to) { return not_built(s, to); }
Result<ArrayRef> large_binary_to_binary(const Array& s, const ArrowDataType& to) { return not_built(s, to); }
Result<ArrayRef> fixed_size_binary_to_binary(const Array& s, const ArrowDataType& to) { return not_built(s, to); }
Result<ArrayRef> large_binary_to_byte_list(const Array& s, const ArrowDataType& to) { return not_built(s, to); }

Result<ArrayRef> numbers_to_boolean(const Array& s, const ArrowDataType& to) { return not_built(s, to); }
// The signature carries no target dtype, so it is rebuilt from precision and scale just for the
// message.
Result<ArrayRef> integers_to_decimal(const Array& s, size_t precision, size_t scale) {
  return not_built(s, ArrowDataType::decimal(precision, scale));
}
Result<ArrayRef> float_values_to_decimal(const Array& s, size_t precision, size_t scale) {
  return not_built(s, ArrowDataType::decimal(precision, scale));
}
Result<ArrayRef> decimal_to_decimal(const Array& s, size_t precision, size_t scale) {
  return not_built(s, ArrowDataType::decimal(precision, scale));
}
Result<ArrayRef> decimal_to_integer(const Array& s, const ArrowDataType& to) { return not_built(s, to); }
Result<ArrayRef> decimal_to_float(const Array& s, const ArrowDataType& to) { return not_built(s, to); }

}  // namespace vexil::compute
