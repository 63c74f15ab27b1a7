/// Packed and lexical row forms of category codes, the packed loops specialised per width (1 to 4 bytes).
#include "vexil-row/fixed/packed_u32.h"

#include <fmt/format.h>

#include <bit>
#include <cstring>

#include "vexil-row/fixed/numeric.h"

namespace vexil::row {

namespace {

// Writes UInt32 category codes as short sortable rows, either packed by code or as the rank looked
// up for each code, and reads the packed rows back. The category count gives the bit count, which
// gives the width and masks, and a switch picks the loop compiled for that width. From 32 bits on,
// the packed calls hand over to the UInt32 numeric form. Encoding and decoding must use the same
// bit count and flags, because the rows store neither.
struct PackedMasks {
  uint32_t mask;    // the b code bits
  uint32_t invert;  // the code bits when descending
  uint32_t valid;   // the top bit of the row when nulls come first
};

PackedMasks packed_masks(uint32_t num_bits, uint32_t width, RowEncodeFlags flags) {
  PackedMasks m;
  m.mask = num_bits == 0 ? 0 : static_cast<uint32_t>((uint64_t{1} << num_bits) - 1);
  m.invert = flags.descending() ? m.mask : 0;
  // The width leaves at least one bit above the code bits, so this never overlaps a code. Set, it
  // keeps the first byte from being the 0x00 sentinel; with nulls last it stays clear, which rules
  // out 0xFF.
  m.valid = flags.nulls_last() ? 0 : (uint32_t{1} << (8 * width - 1));
  return m;
}

template <uint32_t N>
void store_low_be(uint8_t* p, uint32_t w) {
  uint8_t be[4];
  detail::store_be<uint32_t>(be, w);
  std::memcpy(p, be + 4 - N, N);
}

template <uint32_t N>
uint32_t load_low_be(const uint8_t* p) {
  uint8_t be[4] = {};
  std::memcpy(be + 4 - N, p, N);
  return detail::load_be<uint32_t>(be);
}

template <uint32_t N>
void encode_width(uint8_t* buf, const arrow::PrimitiveArray<uint32_t>& array, const PackedMasks& m, uint8_t sentinel,
                  std::span<uint64_t> cursors) {
  const size_t n = std::min<size_t>(array.len(), cursors.size());
  const uint32_t* codes = array.values().data();
  if (array.null_count() == 0) {
    for (size_t i = 0; i < n; ++i) {
      // The code must fit the mask, or its extra bits would reach the validity bit or be cut off.
      // With 3 code bits and nulls first, codes 1 and 4 become 0x81 and 0x84; descending they
      // become 0x86 and 0x83.
      store_low_be<N>(buf + cursors[i], (codes[i] ^ m.invert) | m.valid);
      cursors[i] += N;
    }
    return;
  }
  const arrow::Bitmap& validity = *array.validity();
  for (size_t i = 0; i < n; ++i) {
    uint8_t* p = buf + cursors[i];
    if (validity.get_bit_unchecked(i)) {
      store_low_be<N>(p, (codes[i] ^ m.invert) | m.valid);
    } else {
      p[0] = sentinel;
      // Fixed padding gives all null rows the same bytes, whatever code lies under the null.
      std::memset(p + 1, 0, N - 1);
    }
    cursors[i] += N;
  }
}

template <uint32_t N>
arrow::PrimitiveArray<uint32_t> decode_width(std::span<RowCursor> rows, const PackedMasks& m, uint8_t sentinel) {
  const size_t n = rows.size();
  auto values = arrow::Vec<uint32_t>::with_capacity(n);
  detail::LazyValidity validity(n);
  for (size_t i = 0; i < n; ++i) {
    RowCursor& row = rows[i];
    require_bytes(row, N);
    validity.push(i, row.data[0] != sentinel);
    // The mask drops the validity bit before the inversion is undone: descending with 3 bits, 0x83
    // gives 3, then 4. A null slot gets a number too, such as 7 from 0xFF ascending, which need
    // not be a known code, so check the validity first.
    values.push_back_unchecked((load_low_be<N>(row.data) & m.mask) ^ m.invert);
    row.advance(N);
  }
  return arrow::PrimitiveArray<uint32_t>::new_unchecked(arrow::ArrowDataType::uint32(),
                                                        arrow::Buffer<uint32_t>(std::move(values)),
                                                        std::move(validity).finish());
}

}  // namespace

uint32_t packed_u32_num_bits(uint32_t num_known_categories) {
  if (num_known_categories == 0) return 0;
  const uint64_t below = std::max<uint64_t>(uint64_t{num_known_categories} - 1, 1);
  // The added bit is needed when the largest code is itself a power of two: 5 categories give 4,
  // two trailing zeros and 3 bits, enough for code 4. The 64-bit type leaves room for rounding up
  // to 2^32.
  return static_cast<uint32_t>(std::countr_zero(std::bit_ceil(below))) + 1;
}

uint64_t packed_u32_width(uint32_t num_bits) {
  if (num_bits >= 32) return kFixedWidth<uint32_t>;
  // Rounds b + 1 bits up to whole bytes: 7 code bits fit in 1 byte, 8 need 2.
  return (num_bits + 8) / 8;
}

void encode_packed_u32(uint8_t* buf, const arrow::PrimitiveArray<uint32_t>& array, RowEncodeFlags flags,
                       std::span<uint64_t> cursors, uint32_t num_bits) {
  if (num_bits >= 32) {
    encode_numeric<uint32_t>(buf, array, flags, cursors);
    return;
  }
  const uint32_t width = static_cast<uint32_t>(packed_u32_width(num_bits));
  const PackedMasks m = packed_masks(num_bits, width, flags);
  const uint8_t sentinel = flags.null_sentinel();
  switch (width) {
    case 1: encode_width<1>(buf, array, m, sentinel, cursors); break;
    case 2: encode_width<2>(buf, array, m, sentinel, cursors); break;
    case 3: encode_width<3>(buf, array, m, sentinel, cursors); break;
    // Reached only with width 4, as at most 31 code bits remain here.
    default: encode_width<4>(buf, array, m, sentinel, cursors); break;
  }
}

arrow::PrimitiveArray<uint32_t> decode_packed_u32(std::span<RowCursor> rows, RowEncodeFlags flags,
                                                  uint32_t num_bits) {
  if (num_bits >= 32) return decode_numeric<uint32_t>(rows, flags);
  const uint32_t width = static_cast<uint32_t>(packed_u32_width(num_bits));
  const PackedMasks m = packed_masks(num_bits, width, flags);
  const uint8_t sentinel = flags.null_sentinel();
  switch (width) {
    case 1: return decode_width<1>(rows, m, sentinel);
    case 2: return decode_width<2>(rows, m, sentinel);
    case 3: return decode_width<3>(rows, m, sentinel);
    default: return decode_width<4>(rows, m, sentinel);
  }
}

void encode_categorical_lexical(uint8_t* buf, const arrow::PrimitiveArray<uint32_t>& array,
                                const std::vector<uint32_t>& lexical_sort_indices, RowEncodeFlags flags,
                                std::span<uint64_t> cursors) {
  const size_t len = lexical_sort_indices.size();
  // The mapping runs only for non-null rows, so an out-of-range code under a null does not panic.
  // A panic on a valid row comes after the earlier rows were written and their cursors advanced.
  encode_numeric_mapped(buf, array, flags, cursors, [&](uint32_t code) {
    if (code >= len) [[unlikely]] {
      panic(fmt::format("index out of bounds: the len is {} but the index is {}", len, code));
    }
    return lexical_sort_indices[code];
  });
}

}  // namespace vexil::row
