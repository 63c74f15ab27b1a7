/*
 * Counts the true values of each list as set bits between consecutive offsets of the Boolean
 * child, without building rows. Each chunk is handled alone and passes its list validity on to its
 * result chunk.
 */
#include "vexil-ops/chunked_array/list/count.h"

#include "vexil-arrow/array/boolean/boolean.h"
#include "vexil-arrow/bitmap/utils.h"
#include "vexil-error/panic.h"

namespace vexil::ops {

std::vector<uint32_t> count_set_bits_by_offsets(const arrow::Bitmap& values, std::span<const int64_t> offsets) {
  VEXIL_ASSERT(!offsets.empty());
  const size_t n = offsets.size() - 1;
  const uint64_t unset = values.unset_bits();
  // An empty bitmap also ends here, since 0 equals 0.
  if (unset == values.len()) return std::vector<uint32_t>(n, 0);
  std::vector<uint32_t> out(n);
  if (unset == 0) {
    // With every bit set a count is the list's length: offsets 0, 2, 5 give 2 and 3.
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint32_t>(offsets[i + 1] - offsets[i]);
    return out;
  }
  const arrow::BitBytes bytes = values.storage_bytes();
  // Offsets count from the bitmap's own first bit, which lies `base` bits into the storage. With
  // base 3, the list from 2 to 5 reads three bits from bit 5.
  const uint64_t base = values.offset();
  for (size_t i = 0; i < n; ++i) {
    const uint64_t len = static_cast<uint64_t>(offsets[i + 1] - offsets[i]);
    out[i] = static_cast<uint32_t>(arrow::count_set_bits(bytes, base + static_cast<uint64_t>(offsets[i]), len));
  }
  return out;
}

ChunkedColumn<UInt32Type> list_boolean_true_counts(const ChunkedColumn<ListType>& column) {
  ChunkVec out;
  out.reserve(column.n_chunks());
  column.for_each_chunk([&](const arrow::LargeListArray& chunk) {
    const auto* child = dynamic_cast<const arrow::BooleanArray*>(&chunk.values());
    // Only value bits are counted, so a null slot with a set bit would pass for true.
    VEXIL_ASSERT(child != nullptr && child->null_count() == 0);
    std::vector<uint32_t> counts = count_set_bits_by_offsets(child->values(), chunk.offsets().span());
    arrow::Vec<uint32_t> values = arrow::Vec<uint32_t>::from_span(counts);
    out.push_back(std::make_unique<arrow::PrimitiveArray<uint32_t>>(
        arrow::PrimitiveArray<uint32_t>::with_default_dtype(std::move(values), chunk.optional_validity())));
  });
  return ChunkedColumn<UInt32Type>::from_name_chunks_dtype(column.name_str(), std::move(out), DataType::uint32());
}

}  // namespace vexil::ops
