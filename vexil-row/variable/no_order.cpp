/// Unordered length-prefixed form: widths, encoder and decoder.
#include "vexil-row/variable/no_order.h"

#include <algorithm>
#include <cstring>

#include "vexil-arrow/array/binview/mutable.h"
#include "vexil-row/fixed/numeric.h"
#include "vexil-row/variable/values.h"

namespace vexil::row {

namespace {

// Stores byte strings and texts behind a length prefix of one or five bytes, for columns whose
// order does not matter. The width pass comes first and is the only one that can refuse a value;
// the encoder then writes each prefix and its bytes at the row's cursor. The decoder and the
// length query share one prefix reader, and each checks that the value's bytes are present.
constexpr uint8_t kNull = 0xFF;
// Short lengths stop at 253, so neither this mark nor kNull can be taken for a length.
constexpr uint8_t kLong = 0xFE;
// The largest length that the four bytes after kLong can hold.
constexpr uint64_t kMaxValueLen = 0xFFFFFFFFULL;

// The byte length of the value at the front of `data`, and the bytes its prefix takes.
std::pair<size_t, size_t> unordered_extent(const uint8_t* data, size_t left) {
  if (left == 0) detail::row_too_short(1, 0);
  const uint8_t b = data[0];
  if (b == kNull) return {0, 1};
  if (b != kLong) return {b, 1};
  // The prefix must be complete before its length is read; the value's own bytes are left to the
  // caller to check.
  if (left < 5) detail::row_too_short(5, left);
  uint32_t len;
  std::memcpy(&len, data + 1, 4);
  return {static_cast<size_t>(len), 5};
}

// True only for arrays with 64-bit offsets, whether they hold bytes or texts.
template <class A>
constexpr bool kWideOffsets = false;
template <class K>
constexpr bool kWideOffsets<arrow::BinaryArrayGeneric<int64_t, K>> = true;

}  // namespace

template <class A>
Status push_unordered_widths(RowWidths& widths, const A& array) {
  const detail::ByteValues<A> v(array);
  if constexpr (kWideOffsets<A>) {
    // Only 64-bit offsets can describe a value too long for the 32-bit length; look when they could.
    if (array.offsets().range() > kMaxValueLen) {
      for (size_t i = 0; i < array.len(); ++i) {
        // A null is skipped because it is stored as one byte, whatever length its offsets span.
        // Returning here leaves `widths` unchanged.
        if (v.valid(i) && v.len(i) > kMaxValueLen) {
          return EngineError::compute("row encoding: a value of {} bytes cannot be encoded", v.len(i));
        }
      }
    }
  }
  widths.push_iter(array.len(), [&](uint64_t i) -> uint64_t { return v.valid(i) ? unordered_width(v.len(i)) : 1; });
  return {};
}

template <class A>
void encode_unordered_bytes(uint8_t* buf, const A& array, std::span<uint64_t> cursors) {
  const detail::ByteValues<A> v(array);
  const size_t n = std::min<size_t>(array.len(), cursors.size());
  for (size_t i = 0; i < n; ++i) {
    uint8_t* p = buf + cursors[i];
    if (!v.valid(i)) {
      *p = kNull;
      cursors[i] += 1;
      continue;
    }
    const size_t len = v.len(i);
    // A length of 253 takes one prefix byte, 254 bytes in all; a length of 254 takes five, 259 in
    // all. unordered_width uses the same limit.
    size_t head = 1;
    if (len < 254) {
      p[0] = static_cast<uint8_t>(len);
    } else {
      p[0] = kLong;
      // The narrowing loses nothing for lengths up to kMaxValueLen, so push_unordered_widths has
      // to succeed before this runs.
      const uint32_t len32 = static_cast<uint32_t>(len);
      std::memcpy(p + 1, &len32, 4);
      head = 5;
    }
    // Skips the pointer lookup and the copy for an empty value, as memcpy needs a valid source
    // even for zero bytes.
    if (len > 0) std::memcpy(p + head, v.data(i), len);
    cursors[i] += head + len;
  }
}

template <class K>
arrow::BinaryViewArrayGeneric<K> decode_unordered_bytes(std::span<RowCursor> rows) {
  const size_t n = rows.size();
  auto builder = arrow::ViewArrayBuilder<K>::with_capacity(n);
  detail::LazyValidity validity(n);
  for (size_t i = 0; i < n; ++i) {
    RowCursor& row = rows[i];
    const auto [len, head] = unordered_extent(row.data, row.left);
    // Must come before the span is built, since the length comes from the row itself.
    require_bytes(row, head + len);
    // A null has length 0 and a one-byte prefix, so it adds an empty value and moves the row by
    // one byte.
    validity.push(i, row.data[0] != kNull);
    builder.push_value_ignore_validity(std::span<const uint8_t>(row.data + head, len));
    row.advance(head + len);
  }
  return std::move(builder).finish().with_validity(std::move(validity).finish());
}

uint64_t unordered_value_length(std::span<const uint8_t> bytes) {
  const auto [len, head] = unordered_extent(bytes.data(), bytes.size());
  // Only the prefix has been checked so far; this makes sure that the returned extent lies within
  // `bytes`.
  if (bytes.size() < head + len) detail::row_too_short(head + len, bytes.size());
  return head + len;
}

#define VEXIL_ROW_UNORDERED_INSTANCES(A)                                  \
  template Status push_unordered_widths<A>(RowWidths&, const A&);         \
  template void encode_unordered_bytes<A>(uint8_t*, const A&, std::span<uint64_t>);
VEXIL_ROW_UNORDERED_INSTANCES(arrow::BinaryArray<int32_t>)
VEXIL_ROW_UNORDERED_INSTANCES(arrow::BinaryArray<int64_t>)
VEXIL_ROW_UNORDERED_INSTANCES(arrow::BinaryViewArray)
VEXIL_ROW_UNORDERED_INSTANCES(arrow::Utf8Array<int32_t>)
VEXIL_ROW_UNORDERED_INSTANCES(arrow::Utf8Array<int64_t>)
VEXIL_ROW_UNORDERED_INSTANCES(arrow::Utf8ViewArray)
#undef VEXIL_ROW_UNORDERED_INSTANCES

template arrow::BinaryViewArray decode_unordered_bytes<arrow::BytesKind>(std::span<RowCursor>);
template arrow::Utf8ViewArray decode_unordered_bytes<arrow::TextKind>(std::span<RowCursor>);

}  // namespace vexil::row
