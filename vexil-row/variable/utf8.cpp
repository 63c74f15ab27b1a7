/// Ordered text form: widths, encoder and decoder.
#include "vexil-row/variable/utf8.h"

#include <algorithm>
#include <cstring>

#include "vexil-arrow/array/binview/mutable.h"
#include "vexil-row/fixed/numeric.h"
#include "vexil-row/variable/values.h"

namespace vexil::row {

namespace {

// Returns the position of the terminator in the value that starts `bytes` (a null or empty value is the one
// byte at 0); panics when the bytes end first.
size_t text_end(const uint8_t* data, size_t left, RowEncodeFlags flags) {
  // Must come first, as the next checks read data[0].
  if (left == 0) detail::row_too_short(1, 0);
  const uint8_t term = flags.descending() ? 0xFE : 0x01;
  // A terminator at position 0 is the empty text, and a null has no terminator at all, so neither
  // may reach the search.
  if (data[0] == flags.null_sentinel() || data[0] == term) return 0;
  // Byte 0 is already known not to be the terminator. Stored text bytes are at least 0x02
  // ascending and at most 0xFD descending, so the first match is the real end.
  const void* at = std::memchr(data + 1, term, left - 1);
  // At least one more byte, the terminator, would be needed.
  if (at == nullptr) detail::row_too_short(left + 1, left);
  return static_cast<size_t>(static_cast<const uint8_t*>(at) - data);
}

}  // namespace

template <class A>
void push_ordered_text_widths(RowWidths& widths, const A& array) {
  const detail::ByteValues<A> v(array);
  // A null and the empty text both take one byte; the extra byte of a longer text is its
  // terminator.
  widths.push_iter(array.len(), [&](uint64_t i) -> uint64_t { return v.valid(i) ? v.len(i) + 1 : 1; });
}

template <class A>
void encode_ordered_text(uint8_t* buf, const A& array, RowEncodeFlags flags, std::span<uint64_t> cursors) {
  const detail::ByteValues<A> v(array);
  const uint8_t sentinel = flags.null_sentinel();
  const uint8_t flip = flags.descending() ? 0xFF : 0x00;
  const size_t n = std::min<size_t>(array.len(), cursors.size());
  for (size_t i = 0; i < n; ++i) {
    uint8_t* p = buf + cursors[i];
    if (!v.valid(i)) {
      *p = sentinel;
      cursors[i] += 1;
      continue;
    }
    const size_t len = v.len(i);
    const uint8_t* src = v.data(i);
    // 'A' (0x41) becomes 0x43 ascending and 0xBC descending. Adding 2 keeps 0x01 free for the
    // terminator.
    for (size_t j = 0; j < len; ++j) p[j] = static_cast<uint8_t>((src[j] + 2) ^ flip);
    // The terminator is below every text byte ascending, so "ab" sorts before "abc"; the flip
    // reverses this when descending.
    p[len] = static_cast<uint8_t>(0x01 ^ flip);
    cursors[i] += len + 1;
  }
}

arrow::Utf8ViewArray decode_ordered_text(std::span<RowCursor> rows, RowEncodeFlags flags) {
  const uint8_t sentinel = flags.null_sentinel();
  const uint8_t flip = flags.descending() ? 0xFF : 0x00;
  const size_t n = rows.size();
  auto builder = arrow::ViewArrayBuilder<arrow::TextKind>::with_capacity(n);
  detail::LazyValidity validity(n);
  arrow::Vec<uint8_t> scratch;
  for (size_t i = 0; i < n; ++i) {
    RowCursor& row = rows[i];
    // The terminator's position is also the number of text bytes. The call panics on an empty row,
    // so data[0] can be read next.
    const size_t end = text_end(row.data, row.left, flags);
    validity.push(i, row.data[0] != sentinel);
    scratch.clear();
    scratch.reserve(end);
    uint8_t* out = scratch.data();
    // Undoes the encoder's steps in reverse order: flip first, then subtract 2. For a null or
    // empty text `end` is 0 and nothing is written.
    for (size_t j = 0; j < end; ++j) out[j] = static_cast<uint8_t>((row.data[j] ^ flip) - 2);
    // The length is set only after the bytes are written into the reserved space.
    scratch.set_len(end);
    builder.push_value_ignore_validity(scratch.span());
    // The extra byte is the terminator, or the sentinel of a null.
    row.advance(end + 1);
  }
  return std::move(builder).finish().with_validity(std::move(validity).finish());
}

uint64_t ordered_text_encoded_len(std::span<const uint8_t> bytes, RowEncodeFlags flags) {
  return text_end(bytes.data(), bytes.size(), flags) + 1;
}

#define VEXIL_ROW_TEXT_INSTANCES(A)                                                  \
  template void push_ordered_text_widths<A>(RowWidths&, const A&);                   \
  template void encode_ordered_text<A>(uint8_t*, const A&, RowEncodeFlags, std::span<uint64_t>);
VEXIL_ROW_TEXT_INSTANCES(arrow::Utf8Array<int32_t>)
VEXIL_ROW_TEXT_INSTANCES(arrow::Utf8Array<int64_t>)
VEXIL_ROW_TEXT_INSTANCES(arrow::Utf8ViewArray)
#undef VEXIL_ROW_TEXT_INSTANCES

}  // namespace vexil::row
