/// Bitmap gathers packed a word, then a byte at a time.
#include "vexil-compute/gather/bitmap.h"

#include "vexil-arrow/bitmap/utils.h"
#include "vexil-arrow/vec/vec.h"

namespace vexil::compute {

namespace {

using arrow::get_bit_unchecked;

// Packs `n` bits, bit i = bit(i), into ceil(n / 8) bytes: whole 64-bit words, then whole bytes, then the tail.
template <class BitAt>
arrow::Vec<uint8_t> pack_bits(size_t n, BitAt&& bit) {
  arrow::Vec<uint8_t> out = arrow::Vec<uint8_t>::with_capacity((n + 7) / 8);
  size_t i = 0;
  for (; i + 64 <= n; i += 64) {
    uint64_t w = 0;
    for (size_t k = 0; k < 64; ++k) w |= uint64_t{bit(i + k)} << k;
    arrow::store_u64_le(out.spare(), w);
    out.set_len(out.size() + 8);
  }
  for (; i + 8 <= n; i += 8) {
    uint8_t b = 0;
    for (size_t k = 0; k < 8; ++k) b |= static_cast<uint8_t>(bit(i + k) << k);
    out.push_back_unchecked(b);
  }
  if (i < n) {
    uint8_t b = 0;
    for (size_t k = 0; i + k < n; ++k) b |= static_cast<uint8_t>(bit(i + k) << k);
    out.push_back_unchecked(b);
  }
  return out;
}

}  // namespace

arrow::Bitmap bitmap_gather(const arrow::Bitmap& source, std::span<const uint32_t> indices) {
  const uint8_t* bytes = source.storage_bytes().data();
  const uint64_t offset = source.offset();
  const uint32_t* idx = indices.data();
  auto bytes_out = pack_bits(indices.size(), [&](size_t i) { return get_bit_unchecked(bytes, offset + idx[i]); });
  return arrow::bitmap_from_bytes_unchecked(std::move(bytes_out), indices.size());
}

arrow::Bitmap bitmap_gather_nullable(const arrow::Bitmap& source, const arrow::PrimitiveArray<uint32_t>& indices) {
  const size_t n = indices.len();
  if (indices.null_count() == 0) return bitmap_gather(source, indices.values_span());
  // No valid index can name a row of an empty source, so every index is null.
  if (source.len() == 0) return arrow::bitmap_new_zeroed(n);
  const uint8_t* bytes = source.storage_bytes().data();
  const uint64_t offset = source.offset();
  const uint32_t* idx = indices.values().data();
  const arrow::Bitmap* iv = indices.validity();
  const uint8_t* ibytes = iv->storage_bytes().data();
  const uint64_t ioffset = iv->offset();
  auto bytes_out = pack_bits(n, [&](size_t i) {
    return get_bit_unchecked(ibytes, ioffset + i) && get_bit_unchecked(bytes, offset + idx[i]);
  });
  return arrow::bitmap_from_bytes_unchecked(std::move(bytes_out), n);
}

}  // namespace vexil::compute
