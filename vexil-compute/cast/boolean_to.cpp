// Conversions out of Boolean arrays.
#include "vexil-compute/cast/boolean_to.h"

#include "vexil-arrow/array/binview/mutable.h"
#include "vexil-error/panic.h"

namespace vexil::compute {

// Expands packed booleans into numbers or into the words true and false. The numeric path converts
// all value bits in one kernel call and attaches the source validity. The text path goes row by
// row, since a null has to be pushed in place of a word, and the UTF-8 form reuses the binary
// result under another type.
template <CastNumeric O>
arrow::PrimitiveArray<O> boolean_to_primitive(const arrow::BooleanArray& source) {
  auto r = arrow::PrimitiveArray<O>::try_new(arrow::default_arrow_dtype<O>(),
                                             arrow::Buffer<O>(bits_to_number_kernel<O>(source.values())),
                                             source.optional_validity());
  // The return type cannot carry an error, so a failed construction stops here.
  if (!r) [[unlikely]] panic("called `Result::unwrap()` on an `Err` value: " + r.error().debug());
  return std::move(r).value();
}

// The template body is visible only in this source, so a further numeric target needs its own line
// below or callers will not link.
#define VEXIL_BOOLEAN_TO(O) template arrow::PrimitiveArray<O> boolean_to_primitive<O>(const arrow::BooleanArray&);
VEXIL_BOOLEAN_TO(int8_t)
VEXIL_BOOLEAN_TO(int16_t)
VEXIL_BOOLEAN_TO(int32_t)
VEXIL_BOOLEAN_TO(int64_t)
VEXIL_BOOLEAN_TO(uint8_t)
VEXIL_BOOLEAN_TO(uint16_t)
VEXIL_BOOLEAN_TO(uint32_t)
VEXIL_BOOLEAN_TO(uint64_t)
VEXIL_BOOLEAN_TO(float)
VEXIL_BOOLEAN_TO(double)
#undef VEXIL_BOOLEAN_TO

arrow::BinaryViewArray boolean_to_binview(const arrow::BooleanArray& source) {
  const size_t n = source.len();
  arrow::BinaryViewBuilder builder = arrow::BinaryViewBuilder::with_capacity(n);
  const arrow::Bitmap& values = source.values();
  const arrow::Bitmap* validity = source.validity();
  // Without a bitmap, or with one that has no unset bits, the loop skips the null lookup.
  const bool check_validity = validity != nullptr && validity->unset_bits() != 0;
  for (size_t i = 0; i < n; ++i) {
    if (check_validity && !validity->get_bit_unchecked(i)) {
      builder.push_null();
    } else {
      builder.push_value(values.get_bit_unchecked(i) ? std::string_view("true") : std::string_view("false"));
    }
  }
  return std::move(builder).finish();
}

arrow::Utf8ViewArray boolean_to_utf8view(const arrow::BooleanArray& source) {
  arrow::BinaryViewArray bytes = boolean_to_binview(source);
  // ASCII by construction: no UTF-8 check.
  return arrow::Utf8ViewArray::new_unchecked(arrow::Utf8ViewArray::kind_dtype(), bytes.views(), bytes.data_buffers(),
                                             bytes.optional_validity(), bytes.cached_total_value_bytes(),
                                             bytes.total_buffer_bytes());
}

}  // namespace vexil::compute
