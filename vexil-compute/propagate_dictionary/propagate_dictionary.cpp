/// Dictionary null propagation.
#include "vexil-compute/propagate_dictionary/propagate_dictionary.h"

#include <algorithm>

#include "vexil-arrow/bitmap/mutable.h"
#include "vexil-arrow/vec/vec.h"
#include "vexil-compute/filter/filter.h"
#include "vexil-error/panic.h"

namespace vexil::compute {

std::pair<arrow::PrimitiveArray<uint32_t>, arrow::Utf8ViewArray> push_value_nulls_into_keys(
    const arrow::PrimitiveArray<uint32_t>& keys, const arrow::Utf8ViewArray& values) {
  const arrow::Bitmap* value_validity = values.validity();
  if (value_validity == nullptr || value_validity->unset_bits() == 0) return {keys, values};

  // Position of each valid value among the valid values; null values map to 0, never read at a valid key.
  const size_t m = values.len();
  arrow::Vec<uint32_t> position = arrow::Vec<uint32_t>::with_capacity(m);
  uint32_t nulls = 0;
  for (size_t i = 0; i < m; ++i) {
    const bool valid = value_validity->get_bit_unchecked(i);
    position.push_back_unchecked(valid ? uint32_t(i) - nulls : 0);
    nulls += valid ? 0 : 1;
  }

  const size_t n = keys.len();
  const std::span<const uint32_t> stored = keys.values_span();
  const arrow::Bitmap* key_validity = keys.validity();
  arrow::Vec<uint32_t> new_keys = arrow::Vec<uint32_t>::with_capacity(n);
  arrow::EditableBitmap new_validity = arrow::EditableBitmap::with_capacity(n);
  // A null key slot may hold any number: clamped, its lookup stays in bounds and its bit stays unset.
  const uint32_t last = m == 0 ? 0 : uint32_t(m - 1);
  for (size_t j = 0; j < n; ++j) {
    const uint32_t k = key_validity != nullptr ? std::min(stored[j], last) : stored[j];
    const bool valid = value_validity->get_bit_unchecked(k) &&
                       (key_validity == nullptr || key_validity->get_bit_unchecked(j));
    new_keys.push_back_unchecked(position.data()[k]);
    new_validity.push_unchecked(valid);
  }
  auto out_keys = arrow::PrimitiveArray<uint32_t>::try_new(arrow::ArrowDataType::uint32(),
                                                           arrow::Buffer<uint32_t>(std::move(new_keys)),
                                                           std::move(new_validity).freeze());
  if (!out_keys) panic("called `Result::unwrap()` on an `Err` value: " + out_keys.error().debug());

  // The valid values, filtered in their binary form and taken back as text without a second UTF-8 check.
  const arrow::BinaryViewArray binary = arrow::BinaryViewArray::new_unchecked(
      arrow::ArrowDataType::binary_view(), values.views(), values.data_buffers(), std::optional<arrow::Bitmap>(*value_validity),
      values.total_value_bytes(), values.total_buffer_bytes());
  arrow::ArrayRef filtered = filter_by_bitmap(binary, *value_validity);
  const auto* kept = dynamic_cast<const arrow::BinaryViewArray*>(filtered.get());
  if (kept == nullptr) panic("called `Option::unwrap()` on a `None` value");
  VEXIL_ASSERT_EQ(kept->null_count(), size_t{0});
  arrow::Utf8ViewArray out_values = arrow::Utf8ViewArray::new_unchecked(
      arrow::ArrowDataType::utf8_view(), kept->views(), kept->data_buffers(), std::nullopt,
      kept->total_value_bytes(), kept->total_buffer_bytes());
  return {std::move(*out_keys), std::move(out_values)};
}

}  // namespace vexil::compute
