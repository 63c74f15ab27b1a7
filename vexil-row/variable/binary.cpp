/// Ordered block form of byte strings: widths, encoder and decoder.
#include "vexil-row/variable/binary.h"

#include <algorithm>
#include <cstring>

#include "vexil-arrow/array/binview/mutable.h"
#include "vexil-row/fixed/numeric.h"
#include "vexil-row/variable/values.h"

namespace vexil::row {

namespace {

// Turns byte strings into a block form that can be compared byte by byte, and back again. Encoding
// takes two passes: the widths are collected first, then each value is written at its row's
// cursor, which moves on by that same width. Decoding first walks the block markers to find the
// length and the bytes consumed, then copies the data without the markers. The length query does
// the same walk but copies nothing.
constexpr size_t kBlock = 32;

// Inverting twice restores the bytes, so the encoder and the decoder share this.
void invert_bytes(uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(~p[i]);
}

// Holds the marks as they are stored in the row, so the length can be found before any byte is
// inverted back.
struct BlockMarks {
  uint8_t non_empty;     // first byte of a value of at least one byte
  uint8_t continuation;  // marker of a block that is not the last
  uint8_t count_mask;    // undoes the inversion of the last marker
};

BlockMarks block_marks(RowEncodeFlags flags) {
  return flags.descending() ? BlockMarks{0xFD, 0x00, 0xFF} : BlockMarks{0x02, 0xFF, 0x00};
}

// Finds the value length of the block form at the front of `row` (first byte the non-empty mark) and the bytes
// the form takes; panics on a form that runs past the row or whose last count is outside 1..32.
std::pair<size_t, size_t> block_value_extent(const uint8_t* data, size_t left, const BlockMarks& m) {
  // The first marker follows the leading byte and 32 data bytes, at offset 33; each later one is
  // 33 bytes further on.
  size_t pos = 1 + kBlock;
  size_t len = 0;
  while (true) {
    // A block's data lies before its marker, so this one check covers the whole block.
    if (pos >= left) detail::row_too_short(pos + 1, left);
    const uint8_t mark = data[pos];
    if (mark == m.continuation) {
      len += kBlock;
      pos += kBlock + 1;
      continue;
    }
    // A last block of 5 bytes is stored as 0xFA when descending, and 0xFA ^ 0xFF gives 5 again.
    const size_t last = static_cast<uint8_t>(mark ^ m.count_mask);
    if (last == 0 || last > kBlock) {
      panic(fmt::format("malformed encoded row: a block of a byte string holds {} bytes", last));
    }
    return {len + last, pos + 1};
  }
}

}  // namespace

template <class A>
void push_ordered_binary_widths(RowWidths& widths, const A& array) {
  const detail::ByteValues<A> v(array);
  // These widths must equal what encode_ordered_binary adds to each cursor, or neighbouring values
  // would overlap.
  widths.push_iter(array.len(), [&](uint64_t i) -> uint64_t {
    return v.valid(i) ? ordered_binary_width(v.len(i)) : 1;
  });
}

template <class A>
void encode_ordered_binary(uint8_t* buf, const A& array, RowEncodeFlags flags, std::span<uint64_t> cursors) {
  const detail::ByteValues<A> v(array);
  const uint8_t sentinel = flags.null_sentinel();
  const bool descending = flags.descending();
  const size_t n = std::min<size_t>(array.len(), cursors.size());
  for (size_t i = 0; i < n; ++i) {
    uint8_t* p = buf + cursors[i];
    if (!v.valid(i)) {
      *p = sentinel;
      cursors[i] += 1;
      continue;
    }
    const size_t len = v.len(i);
    // The empty value's byte is below 0x02 ascending and above 0xFD descending, so it sorts before
    // or after every non-empty value.
    if (len == 0) {
      *p = descending ? 0xFE : 0x01;
      cursors[i] += 1;
      continue;
    }
    const uint8_t* src = v.data(i);
    // Rounds up: 32 bytes take one block, 33 take two. As len is at least 1 here, blocks - 1
    // cannot wrap.
    const size_t blocks = (len + kBlock - 1) / kBlock;
    p[0] = 0x02;
    uint8_t* out = p + 1;
    // The marker 0xFF is above any count up to 32, so a value that goes on sorts after one that
    // ends in this block.
    for (size_t b = 0; b + 1 < blocks; ++b, out += kBlock + 1) {
      std::memcpy(out, src + b * kBlock, kBlock);
      out[kBlock] = 0xFF;
    }
    // Gives 1 to 32, never 0: 40 bytes leave 8, and 64 bytes leave 32.
    const size_t last = len - (blocks - 1) * kBlock;
    std::memcpy(out, src + (blocks - 1) * kBlock, last);
    // Zero padding puts a shorter value first; where the data itself ends in zeros, the count that
    // follows breaks the tie.
    std::memset(out + last, 0, kBlock - last);
    out[kBlock] = static_cast<uint8_t>(last);
    const size_t width = 1 + blocks * (kBlock + 1);
    // Covers leading byte, data, padding and markers in one go, which is why they are written in
    // ascending form above.
    if (descending) invert_bytes(p, width);
    cursors[i] += width;
  }
}

arrow::BinaryViewArray decode_ordered_binary(std::span<RowCursor> rows, RowEncodeFlags flags) {
  const BlockMarks m = block_marks(flags);
  const uint8_t sentinel = flags.null_sentinel();
  const size_t n = rows.size();
  auto builder = arrow::ViewArrayBuilder<arrow::BytesKind>::with_capacity(n);
  detail::LazyValidity validity(n);
  arrow::Vec<uint8_t> scratch;
  for (size_t i = 0; i < n; ++i) {
    RowCursor& row = rows[i];
    require_bytes(row, 1);
    const uint8_t first = row.data[0];
    validity.push(i, first != sentinel);
    if (first != m.non_empty) {
      // A null or the empty value: one byte, an empty View.
      builder.push_value_ignore_validity(std::span<const uint8_t>());
      row.advance(1);
      continue;
    }
    const auto [len, consumed] = block_value_extent(row.data, row.left, m);
    scratch.clear();
    scratch.reserve(len);
    // Here `at` counts value bytes and `src` row bytes, which also step over the marker. For 40
    // bytes it copies 32 from offset 1, then 8 from offset 34.
    for (size_t at = 0, src = 1; at < len; at += kBlock, src += kBlock + 1) {
      scratch.extend(std::span<const uint8_t>(row.data + src, std::min(kBlock, len - at)));
    }
    // The copied bytes are still in stored form; the markers were left out and need no inversion.
    if (flags.descending()) invert_bytes(scratch.data(), scratch.size());
    builder.push_value_ignore_validity(scratch.span());
    row.advance(consumed);
  }
  return std::move(builder).finish().with_validity(std::move(validity).finish());
}

uint64_t ordered_binary_encoded_len(std::span<const uint8_t> bytes, RowEncodeFlags flags) {
  const BlockMarks m = block_marks(flags);
  if (bytes.empty()) detail::row_too_short(1, 0);
  if (bytes[0] != m.non_empty) return 1;
  return block_value_extent(bytes.data(), bytes.size(), m).second;
}

#define VEXIL_ROW_BINARY_INSTANCES(A)                                                   \
  template void push_ordered_binary_widths<A>(RowWidths&, const A&);                    \
  template void encode_ordered_binary<A>(uint8_t*, const A&, RowEncodeFlags, std::span<uint64_t>);
VEXIL_ROW_BINARY_INSTANCES(arrow::BinaryArray<int32_t>)
VEXIL_ROW_BINARY_INSTANCES(arrow::BinaryArray<int64_t>)
VEXIL_ROW_BINARY_INSTANCES(arrow::BinaryViewArray)
#undef VEXIL_ROW_BINARY_INSTANCES

}  // namespace vexil::row
