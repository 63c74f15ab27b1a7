/// Byte-string gathers: the four offset-array paths and the view gather.
#include "vexil-compute/gather/binary.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "vexil-arrow/bitmap/builder.h"
#include "vexil-arrow/bitmap/utils.h"
#include "vexil-arrow/offset/offsets.h"
#include "vexil-compute/gather/bitmap.h"
#include "vexil-compute/gather/primitive.h"
#include "vexil-error/panic.h"

namespace vexil::compute {

namespace {

using LargeBinary = arrow::BinaryArray<int64_t>;

// Wraps the offsets unchecked, so callers must pass a list that starts at 0 and never decreases.
arrow::OffsetsBuffer<int64_t> freeze_offsets(arrow::Vec<int64_t>&& offsets) {
  return arrow::OffsetsBuffer<int64_t>::new_unchecked(arrow::Buffer<int64_t>(std::move(offsets)));
}

// The byte capacity guessed for the plain path: the source's bytes scaled by the share of rows taken, plus 30%.
// A negative or NaN product gives 0; one past the signed 64-bit range is a capacity overflow.
size_t estimated_capacity(int64_t last_offset, size_t n, size_t entries) {
  // `entries` counts offsets, one more than the rows, so it is at least 1 even for an empty
  // source. With 1000 bytes, 50 rows taken and 101 entries the guess is 1000 * (0.495 + 0.3),
  // about 795.
  const double est = static_cast<double>(last_offset) * (static_cast<double>(n) / static_cast<double>(entries) + 0.3);
  if (!(est > 0.0)) return 0;
  if (est >= 9223372036854775808.0) panic("capacity overflow");
  return static_cast<size_t>(est);
}

// Measures and copies in a single pass, which is why the byte capacity is only a guess. With
// offsets [0, 3, 3, 7] and indices [2, 0] it copies bytes 3 to 7, then 0 to 3, and writes offsets
// [0, 4, 7].
LargeBinary gather_plain(const LargeBinary& source, const uint32_t* idx, size_t n) {
  const int64_t* off = source.offsets().data();
  const uint8_t* bytes = source.values().data();
  arrow::Vec<uint8_t> values =
      arrow::Vec<uint8_t>::with_capacity(estimated_capacity(source.offsets().last(), n, source.offsets().size()));
  arrow::Vec<int64_t> offsets = arrow::Vec<int64_t>::with_capacity(n + 1);
  offsets.push_back_unchecked(0);
  int64_t total = 0;
  for (size_t i = 0; i < n; ++i) {
    const int64_t start = off[idx[i]];
    const int64_t len = off[idx[i] + 1] - start;
    values.extend(std::span<const uint8_t>(bytes + start, static_cast<size_t>(len)));
    total += len;
    offsets.push_back_unchecked(total);
  }
  return LargeBinary::new_unchecked(source.dtype(), freeze_offsets(std::move(offsets)),
                                    arrow::Buffer<uint8_t>(std::move(values)), std::nullopt);
}

// Starts and new offsets of every row named by `idx` (rows for which `take` is false contribute nothing).
template <class Take>
std::pair<arrow::Vec<int64_t>, arrow::Vec<int64_t>> ranges(const LargeBinary& source, const uint32_t* idx,
                                                           size_t n, Take&& take) {
  const int64_t* off = source.offsets().data();
  arrow::Vec<int64_t> starts = arrow::Vec<int64_t>::with_capacity(n);
  arrow::Vec<int64_t> offsets = arrow::Vec<int64_t>::with_capacity(n + 1);
  offsets.push_back_unchecked(0);
  int64_t total = 0;
  for (size_t i = 0; i < n; ++i) {
    int64_t start = 0, len = 0;
    // `take` runs exactly once per row, in ascending order. The path with nulls on both sides
    // relies on this, because its callback also appends the validity bit.
    if (take(i)) {
      start = off[idx[i]];
      len = off[idx[i] + 1] - start;
    }
    // A rejected row still gets an entry, with start 0 and length 0, so starts[k] stays paired
    // with offsets[k] and offsets[k + 1].
    starts.push_back_unchecked(start);
    total += len;
    offsets.push_back_unchecked(total);
  }
  return {std::move(starts), std::move(offsets)};
}

// Second half of the two-pass paths: `ranges` has already measured every row, so the byte buffer
// can be allocated at its exact size.
LargeBinary finish_ranges(const LargeBinary& source, std::pair<arrow::Vec<int64_t>, arrow::Vec<int64_t>> r,
                          std::optional<arrow::Bitmap> validity) {
  auto& [starts, offsets] = r;
  const uint64_t total = static_cast<uint64_t>(offsets.back());
  // The copy has to come before the offsets are moved into the result, as it reads the row lengths
  // from them.
  arrow::Buffer<uint8_t> values = copy_ranges_into_buffer(total, starts.span(), offsets.span(), source.values().data());
  return LargeBinary::new_unchecked(source.dtype(), freeze_offsets(std::move(offsets)), std::move(values),
                                    std::move(validity));
}

}  // namespace

arrow::Buffer<uint8_t> copy_ranges_into_buffer(uint64_t total, std::span<const int64_t> starts,
                                               std::span<const int64_t> new_offsets, const uint8_t* source) {
  arrow::Vec<uint8_t> out = arrow::Vec<uint8_t>::with_capacity(static_cast<size_t>(total));
  // N rows need n + 1 offsets. The test for an empty list keeps size() - 1 from wrapping to a huge
  // count.
  const size_t k_end = std::min(starts.size(), new_offsets.empty() ? 0 : new_offsets.size() - 1);
  uint8_t* dst = out.data();
  for (size_t k = 0; k < k_end; ++k) {
    const size_t len = static_cast<size_t>(new_offsets[k + 1] - new_offsets[k]);
    // Empty rows skip the call because memcpy requires valid pointers even for zero bytes, and an
    // empty source may have none.
    if (len != 0) std::memcpy(dst, source + starts[k], len);
    dst += len;
  }
  // The writes go through a raw pointer with no bounds check, so `total` must cover the sum of all
  // lengths. The length is set only once the bytes are in place.
  out.set_len(static_cast<size_t>(dst - out.data()));
  return arrow::Buffer<uint8_t>(std::move(out));
}

// The null counts pick the path. Without nulls one pass is enough; otherwise the row ranges are
// worked out first and the bytes copied afterwards.
arrow::BinaryArray<int64_t> offset_binary_gather(const arrow::BinaryArray<int64_t>& source,
                                                 const arrow::PrimitiveArray<uint32_t>& indices) {
  const size_t n = indices.len();
  const uint32_t* idx = indices.values().data();
  const bool source_nulls = source.null_count() > 0;
  const bool index_nulls = indices.null_count() > 0;
  if (!source_nulls && !index_nulls) return gather_plain(source, idx, n);
  if (!index_nulls) {
    // Null source rows keep their bytes; the validity is the source's bits at the indices.
    arrow::Bitmap validity = bitmap_gather(*source.validity(), indices.values_span());
    // No index is null here, so each one names a real row and can be taken without a test.
    return finish_ranges(source, ranges(source, idx, n, [](size_t) { return true; }), std::move(validity));
  }
  if (!source_nulls) {
    // A stored position under a null slot may name no row: it then contributes nothing.
    const size_t entries = source.offsets().size();
    // Widening to size_t keeps 0xFFFFFFFF + 1 from wrapping to 0 and passing. With 3 rows there
    // are 4 offsets: position 2 passes and position 3 does not. A null slot whose position is in
    // range still has its bytes copied behind the null.
    return finish_ranges(source, ranges(source, idx, n, [&](size_t i) { return size_t{idx[i]} + 1 < entries; }),
                         indices.optional_validity());
  }
  // Both sides hold nulls: a null index or a null source row gives an empty null row.
  const arrow::Bitmap& iv = *indices.validity();
  const arrow::Bitmap& sv = *source.validity();
  // These are the raw bitmap bytes, so each bit lookup below must add the bitmap's own offset.
  const uint8_t* ib = iv.storage_bytes().data();
  const uint8_t* sb = sv.storage_bytes().data();
  arrow::BitmapBuilder validity = arrow::BitmapBuilder::with_capacity(n);
  auto r = ranges(source, idx, n, [&](size_t i) {
    bool valid = arrow::get_bit_unchecked(ib, iv.offset() + i);
    if (valid) {
      // The bound is tested only for a valid index, since the value stored under a null index may
      // be out of range.
      VEXIL_ASSERT(idx[i] < sv.len(), "assertion failed: i < self.len()");
      valid = arrow::get_bit_unchecked(sb, sv.offset() + idx[i]);
    }
    // Pushed for null rows as well, so bit i keeps describing output row i.
    validity.push_unchecked(valid);
    return valid;
  });
  // The validity is complete only after `ranges` has visited every row, so it cannot be frozen
  // earlier.
  return finish_ranges(source, std::move(r), std::move(validity).freeze());
}

arrow::BinaryViewArray view_gather(const arrow::BinaryViewArray& source,
                                   const arrow::PrimitiveArray<uint32_t>& indices) {
  // A View refers to its data buffer by position in the buffer list, so gathered Views stay
  // correct only with the source's buffers in the same order.
  auto [views, validity] =
      gather_values_and_validity<arrow::View>(source.views().span(), source.optional_validity(), indices);
  // The value-byte total is left unknown because finding it would mean adding up the gathered
  // lengths. The buffer total carries over because the buffers are shared whole, including bytes
  // no gathered row uses.
  return arrow::BinaryViewArray::new_unchecked(arrow::BinaryViewArray::kind_dtype(),
                                               arrow::Buffer<arrow::View>(std::move(views)), source.data_buffers(),
                                               std::move(validity), arrow::kUnknownTotalBytes,
                                               source.total_buffer_bytes());
}

}  // namespace vexil::compute
