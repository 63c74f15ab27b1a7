// Text and bytes parsed into numbers: one grammar, one row loop for views and large binaries.
#include "vexil-arrow/array/binary/binary.h"
#include "vexil-arrow/array/binview/binview.h"
#include "vexil-arrow/array/primitive/primitive.h"
#include "vexil-arrow/bitmap/mutable.h"
#include "vexil-arrow/fmt/number_parse.h"
#include "vexil-compute/cast/cast.h"
#include "vexil-compute/cast/conversions.h"
#include "vexil-compute/cast/parse_text.h"
#include "vexil-compute/cast/primitive_to.h"
#include "vexil-compute/cast/checks.h"
#include "vexil-error/panic.h"

namespace vexil::compute {

// Parses rows of bytes into a primitive array in which a null row, or one that is not a number of
// the target type, becomes null. Each entry point reduces its array layout to a function from row
// index to byte span. parse_rows_as then picks the native type from the target tag, and parse_rows
// runs the loop and hands values and bits to checked_result. The parser defined here is a template
// whose body other sources cannot see, so it is instantiated explicitly below.
template <class T>
std::optional<T> parse_text_value(std::span<const uint8_t> bytes) {
  T v{};
  bool ok;
  if constexpr (std::is_floating_point_v<T>) {
    ok = arrow::parse_float_text<T>(bytes.data(), bytes.size(), v);
  } else {
    ok = arrow::parse_integer_text<T>(bytes.data(), bytes.size(), v);
  }
  // v is handed out only on success, so whatever a failed parse left in it never reaches a caller.
  if (!ok) return std::nullopt;
  return v;
}

#define VEXIL_PARSE_TEXT(T) template std::optional<T> parse_text_value<T>(std::span<const uint8_t>);
// The header only declares the template, so other sources link against these ten instantiations. A
// further type needs its own line here.
VEXIL_PARSE_TEXT(int8_t)
VEXIL_PARSE_TEXT(int16_t)
VEXIL_PARSE_TEXT(int32_t)
VEXIL_PARSE_TEXT(int64_t)
VEXIL_PARSE_TEXT(uint8_t)
VEXIL_PARSE_TEXT(uint16_t)
VEXIL_PARSE_TEXT(uint32_t)
VEXIL_PARSE_TEXT(uint64_t)
VEXIL_PARSE_TEXT(float)
VEXIL_PARSE_TEXT(double)
#undef VEXIL_PARSE_TEXT

namespace {

// Parses row i's bytes (`bytes_of(i)`) for every valid row: a value with a set bit, or 0 with an unset bit.
template <class T, class BytesOf>
ArrayRef parse_rows(size_t n, const arrow::Bitmap* validity, const ArrowDataType& to, BytesOf bytes_of) {
  arrow::Vec<T> values = arrow::Vec<T>::with_capacity(n);
  T* dst = values.data();
  arrow::EditableBitmap bits = arrow::EditableBitmap::with_capacity(n);
  uint64_t unset = 0;
  // Also guards the pointer: the validity is looked up only when it exists and has an unset bit.
  const bool check = validity != nullptr && validity->unset_bits() != 0;
  for (size_t i = 0; i < n; ++i) {
    std::optional<T> v;
    // The bytes of a null row are never fetched. For Int32, the rows "12", "abc" and null give
    // values 12, 0, 0 with bits 1, 0, 0 and `unset` 2.
    if (!check || validity->get_bit_unchecked(i)) v = parse_text_value<T>(bytes_of(i));
    dst[i] = v.value_or(T{});
    bits.push_unchecked(v.has_value());
    // Must equal the number of cleared bits, because checked_result stores it as the cached count
    // and drops the bitmap when it is 0.
    unset += !v.has_value();
  }
  values.set_len(n);
  return std::make_unique<arrow::PrimitiveArray<T>>(
      cast_detail::checked_result<T>(std::move(values), std::move(bits), unset, to));
}

// `source` serves only to name the source type in the error for a target that is not one of the
// ten numeric types.
template <class BytesOf>
Result<ArrayRef> parse_rows_as(size_t n, const arrow::Bitmap* validity, const ArrowDataType& to, bool lenient_parse,
                               const Array& source, BytesOf bytes_of) {
  if (lenient_parse) panic("not implemented");
  using Tag = arrow::ArrowTypeTag;
  switch (to.tag()) {
    case Tag::Int8: return parse_rows<int8_t>(n, validity, to, bytes_of);
    case Tag::Int16: return parse_rows<int16_t>(n, validity, to, bytes_of);
    case Tag::Int32: return parse_rows<int32_t>(n, validity, to, bytes_of);
    case Tag::Int64: return parse_rows<int64_t>(n, validity, to, bytes_of);
    case Tag::UInt8: return parse_rows<uint8_t>(n, validity, to, bytes_of);
    case Tag::UInt16: return parse_rows<uint16_t>(n, validity, to, bytes_of);
    case Tag::UInt32: return parse_rows<uint32_t>(n, validity, to, bytes_of);
    case Tag::UInt64: return parse_rows<uint64_t>(n, validity, to, bytes_of);
    case Tag::Float32: return parse_rows<float>(n, validity, to, bytes_of);
    case Tag::Float64: return parse_rows<double>(n, validity, to, bytes_of);
    default: return cast_unsupported_error(source.dtype(), to);
  }
}

}  // namespace

Result<ArrayRef> view_to_primitive(const Array& binary_view, const ArrowDataType& to, bool lenient_parse) {
  const auto& views = cast_downcast<arrow::BinaryViewArray>(binary_view);
  const arrow::View* v = views.views().data();
  // In the Arrow view layout, values of up to 12 bytes sit inside the view and longer ones in a
  // data buffer, so resolving a row needs both pointers. They point into the source array, which
  // must outlive the loop.
  const arrow::Buffer<uint8_t>* buffers = views.data_buffers()->data();
  return parse_rows_as(views.len(), views.validity(), to, lenient_parse, binary_view,
                       [&](size_t i) { return arrow::view_value(v[i], buffers); });
}

Result<ArrayRef> large_binary_to_primitive(const Array& large_binary, const ArrowDataType& to, bool,
                                           bool lenient_parse) {
  const auto& bytes = cast_downcast<arrow::BinaryArray<int64_t>>(large_binary);
  const int64_t* offsets = bytes.offsets().data();
  const uint8_t* values = bytes.values().data();
  return parse_rows_as(bytes.len(), bytes.validity(), to, lenient_parse, large_binary, [&](size_t i) {
    // Row i spans offsets[i] to offsets[i + 1], so there is one offset more than rows. With
    // offsets 0, 2, 2, 5, row 1 is empty and becomes null, since no number has empty text, and row
    // 2 has 3 bytes.
    return std::span<const uint8_t>(values + offsets[i], static_cast<size_t>(offsets[i + 1] - offsets[i]));
  });
}

}  // namespace vexil::compute
