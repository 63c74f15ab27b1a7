/// The compact decimal row form, its loops specialised per byte width (1 to 16).
#include "vexil-row/fixed/decimal.h"

#include <cmath>
#include <cstring>

#include "vexil-row/fixed/numeric.h"

namespace vexil::row {

namespace {

using u128 = unsigned __int128;

// Packs Int128 decimals into rows of 1 to 16 bytes whose unsigned byte order is the sort order,
// and unpacks them again. Both entry points derive V and the width from the precision, build the
// masks once and dispatch to a loop compiled for that width; precision 38 takes the Int128 numeric
// form instead. Encoding and decoding need the same precision and flags, because the rows carry
// neither. Each cursor ends up just past the bytes handled, ready for the next column.
struct DecimalMasks {
  uint32_t value_bits;  // V
  u128 mask;            // the V + 1 value bits
  u128 sign;            // bit V
  u128 invert;          // the value bits when descending
  u128 valid;           // the top bit of the row when nulls come first
};

DecimalMasks decimal_masks(uint32_t v, uint32_t width, RowEncodeFlags flags) {
  DecimalMasks m;
  m.value_bits = v;
  m.mask = (v + 1 >= 128) ? ~u128{0} : ((u128{1} << (v + 1)) - 1);
  m.sign = u128{1} << v;
  m.invert = flags.descending() ? m.mask : u128{0};
  // This bit lies above the value bits because 8 × width is at least V + 2. It keeps a non-null
  // row's first byte apart from the sentinel: when set, the byte cannot be 0x00, and when clear,
  // it cannot be 0xFF.
  m.valid = flags.nulls_last() ? u128{0} : (u128{1} << (8 * width - 1));
  return m;
}

// Stores the low 8N bits of `w`, most significant first.
template <uint32_t N>
void store_low_be(uint8_t* p, u128 w) {
  // The full store writes 16 bytes, so it goes to a local buffer first; made directly at p it
  // would run past an N-byte row.
  uint8_t be[16];
  detail::store_be<u128>(be, w);
  std::memcpy(p, be + 16 - N, N);
}

template <uint32_t N>
u128 load_low_be(const uint8_t* p) {
  uint8_t be[16] = {};
  std::memcpy(be + 16 - N, p, N);
  return detail::load_be<u128>(be);
}

template <uint32_t N>
void encode_width(uint8_t* buf, const arrow::PrimitiveArray<__int128>& array, const DecimalMasks& m,
                  uint8_t sentinel, std::span<uint64_t> cursors) {
  const size_t n = std::min<size_t>(array.len(), cursors.size());
  const __int128* values = array.values().data();
  // Flipping bit V puts negatives below positives as unsigned numbers. Precision 1 has V = 4 and
  // one byte: with nulls first, -3 goes from 0x1D to 0x0D to 0x8D, and 5 becomes 0x95; descending
  // they are 0x92 and 0x8A.
  auto word = [&](__int128 v) { return (((static_cast<u128>(v) & m.mask) ^ m.sign) ^ m.invert) | m.valid; };
  if (array.null_count() == 0) {
    for (size_t i = 0; i < n; ++i) {
      store_low_be<N>(buf + cursors[i], word(values[i]));
      cursors[i] += N;
    }
    return;
  }
  const arrow::Bitmap& validity = *array.validity();
  for (size_t i = 0; i < n; ++i) {
    uint8_t* p = buf + cursors[i];
    if (validity.get_bit_unchecked(i)) {
      store_low_be<N>(p, word(values[i]));
    } else {
      p[0] = sentinel;
      std::memset(p + 1, 0, N - 1);
    }
    cursors[i] += N;
  }
}

template <uint32_t N>
arrow::PrimitiveArray<__int128> decode_width(std::span<RowCursor> rows, const DecimalMasks& m, uint8_t sentinel) {
  const size_t n = rows.size();
  // Brings bit V up to bit 127, so that the signed shift back copies it downwards: with V = 4,
  // 0x8D ^ 0x10 is 0x9D, whose low five bits 11101 give -3.
  const uint32_t shift = 127 - m.value_bits;
  auto values = arrow::Vec<__int128>::with_capacity(n);
  detail::LazyValidity validity(n);
  for (size_t i = 0; i < n; ++i) {
    RowCursor& row = rows[i];
    require_bytes(row, N);
    validity.push(i, row.data[0] != sentinel);
    const u128 x = load_low_be<N>(row.data) ^ m.invert ^ m.sign;
    // Sign-extend from bit V: the bits above it (the validity bit among them) drop out.
    values.push_back_unchecked(static_cast<__int128>(x << shift) >> shift);
    row.advance(N);
  }
  return arrow::PrimitiveArray<__int128>::new_unchecked(arrow::ArrowDataType::int128(),
                                                        arrow::Buffer<__int128>(std::move(values)),
                                                        std::move(validity).finish());
}

template <uint32_t... Ns>
void dispatch_encode(uint32_t width, std::integer_sequence<uint32_t, Ns...>, uint8_t* buf,
                     const arrow::PrimitiveArray<__int128>& array, const DecimalMasks& m, uint8_t sentinel,
                     std::span<uint64_t> cursors) {
  (void)((width == Ns + 1 ? (encode_width<Ns + 1>(buf, array, m, sentinel, cursors), true) : false) || ...);
}

template <uint32_t... Ns>
arrow::PrimitiveArray<__int128> dispatch_decode(uint32_t width, std::integer_sequence<uint32_t, Ns...>,
                                                std::span<RowCursor> rows, const DecimalMasks& m, uint8_t sentinel) {
  std::optional<arrow::PrimitiveArray<__int128>> out;
  (void)((width == Ns + 1 ? (out.emplace(decode_width<Ns + 1>(rows, m, sentinel)), true) : false) || ...);
  return std::move(*out);
}

}  // namespace

uint32_t decimal_value_bits(uint32_t precision) {
  VEXIL_ASSERT(precision <= 38, "assertion failed: precision <= 38");
  return static_cast<uint32_t>(std::ceil(static_cast<float>(precision) * 3.321928f));
}

uint64_t decimal_encoded_len(uint32_t precision) {
  const uint32_t v = decimal_value_bits(precision);
  if (v >= 127) return kFixedWidth<__int128>;
  // Adds the validity bit to the V + 1 value bits and rounds up: precision 9 (V = 30) fills 4
  // bytes exactly, precision 10 (V = 34) takes 5.
  return (v + 2 + 7) / 8;
}

void encode_decimal(uint8_t* buf, const arrow::PrimitiveArray<__int128>& array, RowEncodeFlags flags,
                    std::span<uint64_t> cursors, uint32_t precision) {
  const uint32_t v = decimal_value_bits(precision);
  if (v >= 127) {
    encode_numeric<__int128>(buf, array, flags, cursors);
    return;
  }
  const uint32_t width = static_cast<uint32_t>(decimal_encoded_len(precision));
  dispatch_encode(width, std::make_integer_sequence<uint32_t, 16>{}, buf, array, decimal_masks(v, width, flags),
                  flags.null_sentinel(), cursors);
}

arrow::PrimitiveArray<__int128> decode_decimal(std::span<RowCursor> rows, RowEncodeFlags flags, uint32_t precision) {
  const uint32_t v = decimal_value_bits(precision);
  // Must branch exactly as encode_decimal does, since the two forms differ in layout and width.
  if (v >= 127) return decode_numeric<__int128>(rows, flags);
  const uint32_t width = static_cast<uint32_t>(decimal_encoded_len(precision));
  return dispatch_decode(width, std::make_integer_sequence<uint32_t, 16>{}, rows, decimal_masks(v, width, flags),
                         flags.null_sentinel());
}

}  // namespace vexil::row
