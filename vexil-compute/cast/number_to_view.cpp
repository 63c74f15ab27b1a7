// Numbers written as decimal text: into views, and UInt8 into LargeUtf8.
#include <string>

#include "vexil-arrow/array/binview/mutable.h"
#include "vexil-arrow/fmt/number_text.h"
#include "vexil-compute/cast/checks.h"
#include "vexil-compute/cast/conversions.h"
#include "vexil-compute/cast/views.h"
#include "vexil-error/panic.h"

namespace vexil::compute {

namespace {

// Chooses the writer at compile time. The floating-point branches must come before the signed
// test, because is_signed_v is true for float and double as well.
template <class T>
void write_number_text(std::string& out, T v) {
  if constexpr (std::is_same_v<T, double>) {
    write_f64_text(out, v, kFloat64TextLimits);
  } else if constexpr (std::is_same_v<T, float>) {
    write_f32_text(out, v, kFloat32ViewTextLimits);
  } else if constexpr (std::is_signed_v<T>) {
    // Widening to 64 bits lets one writer serve all signed widths, and int8_t is written as a
    // number and not as a character.
    write_i64_text(out, static_cast<int64_t>(v));
  } else {
    write_u64_text(out, static_cast<uint64_t>(v));
  }
}

template <class T>
arrow::BinaryViewArray numbers_to_views(const Array& array) {
  const auto& typed = cast_downcast<arrow::PrimitiveArray<T>>(array);
  const std::span<const T> values = typed.values_span();
  arrow::BinaryViewBuilder builder = arrow::BinaryViewBuilder::with_capacity(values.size());
  std::string scratch;
  // Values under null rows are written too, which keeps view i aligned with row i; the validity is
  // attached at the end.
  for (const T v : values) {
    // One string is reused for all rows, so it must be emptied first or each text would carry the
    // previous ones.
    scratch.clear();
    write_number_text(scratch, v);
    builder.push_value_ignore_validity(std::string_view(scratch));
  }
  return std::move(builder).finish().with_validity(typed.optional_validity());
}

}  // namespace

arrow::BinaryViewArray number_array_to_view(const Array& numbers) {
  using Tag = arrow::ArrowTypeTag;
  switch (numbers.dtype().tag()) {
    case Tag::Int8: return numbers_to_views<int8_t>(numbers);
    case Tag::Int16: return numbers_to_views<int16_t>(numbers);
    case Tag::Int32: return numbers_to_views<int32_t>(numbers);
    case Tag::Int64: return numbers_to_views<int64_t>(numbers);
    case Tag::UInt8: return numbers_to_views<uint8_t>(numbers);
    case Tag::UInt16: return numbers_to_views<uint16_t>(numbers);
    case Tag::UInt32: return numbers_to_views<uint32_t>(numbers);
    case Tag::UInt64: return numbers_to_views<uint64_t>(numbers);
    case Tag::Float32: return numbers_to_views<float>(numbers);
    case Tag::Float64: return numbers_to_views<double>(numbers);
    // A type outside this list is a caller's mistake and panics, since the function has no Result
    // to return. Callers must test the type first.
    default: panic("called `Option::unwrap()` on a `None` value");
  }
}

Result<ArrayRef> uint8_to_large_utf8(const Array& uint8) {
  const auto& typed = cast_downcast<arrow::PrimitiveArray<uint8_t>>(uint8);
  const std::span<const uint8_t> values = typed.values_span();
  const size_t n = values.size();
  // At most three digits a value.
  arrow::Vec<uint8_t> bytes = arrow::Vec<uint8_t>::with_capacity(3 * n);
  arrow::Vec<int64_t> offsets = arrow::Vec<int64_t>::with_capacity(n + 1);
  // The loop writes through raw pointers into reserved memory, so the lengths have to be set
  // afterwards.
  uint8_t* dst = bytes.data();
  int64_t* off = offsets.data();
  int64_t at = 0;
  off[0] = 0;
  for (size_t i = 0; i < n; ++i) {
    const unsigned v = values[i];
    // Leading zeros are skipped but inner ones are kept: 7 gives "7", 42 gives "42", and 205
    // passes both tests and gives "2", "0", "5".
    if (v >= 100) dst[at++] = static_cast<uint8_t>('0' + v / 100);
    if (v >= 10) dst[at++] = static_cast<uint8_t>('0' + v / 10 % 10);
    dst[at++] = static_cast<uint8_t>('0' + v % 10);
    off[i + 1] = at;
  }
  bytes.set_len(static_cast<size_t>(at));
  // The reservation assumed three digits each; short numbers leave slack, which is given back
  // here.
  bytes.shrink_to_fit();
  offsets.set_len(n + 1);
  // Unchecked is enough: the bytes are ASCII digits, hence UTF-8, and the offsets start at 0 and
  // rise. Null rows hold digits under their cleared bits.
  return std::make_unique<arrow::Utf8Array<int64_t>>(arrow::Utf8Array<int64_t>::new_unchecked(
      ArrowDataType::large_utf8(),
      arrow::OffsetsBuffer<int64_t>::new_unchecked(arrow::Buffer<int64_t>(std::move(offsets))),
      arrow::Buffer<uint8_t>(std::move(bytes)), typed.optional_validity()));
}

}  // namespace vexil::compute
