/// The one page-decoding frame shared by every value decoder: which values of a page are read,
/// skipped or replaced by a null filler under its validity and row filter.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>

#include "vexil-arrow/bitmap/bitmap.h"
#include "vexil-arrow/bitmap/utils.h"
#include "vexil-parquet/parquet/arrow/read/deserialize/row_filter.h"
#include "vexil-parquet/parquet/error.h"

namespace vexil::parquet {

/// A page's value reader: `read(n, target)` appends the next n values, `skip(n)` consumes them;
/// both fail (never fill zeros) when the page holds fewer values.
template <class S, class T>
concept PageValueSource = requires(S& s, T& t, uint64_t n) {
  { s.read(n, t) } -> std::same_as<ParquetResult<void>>;
  { s.skip(n) } -> std::same_as<ParquetResult<void>>;
};

/// A decoder's growing output: `push_fillers(n)` appends n null slots, `validity` the bits.
template <class T>
concept DecodeTarget = requires(T& t, uint64_t n) {
  t.push_fillers(n);
  t.validity;
  { t.len() } -> std::convertible_to<uint64_t>;
};

/// Appends the rows `filter` keeps of a page of `rows` rows to `target`. `validity` has one bit per
/// row (absent: every row has a value); rows without a value get the filler. The validity of an
/// optional column grows by one bit per appended row; a required column's is left alone. Values
/// after the last kept row are never read. Runs of bits are found a word at a time and each run
/// is one bulk call of the source, so no per-value dispatch happens here.
template <class Target, PageValueSource<Target> Source>
  requires DecodeTarget<Target>
ParquetResult<void> extend_from_page(uint64_t rows, Source& src, const std::optional<RowFilter>& filter,
                                     std::optional<arrow::Bitmap> validity, bool is_optional,
                                     Target& target) {
  if (validity && validity->unset_bits() == 0) validity.reset();
  if (validity && validity->len() < rows) return ParquetFormatError::out_of_spec(
      "The validity of a page is shorter than its rows");
  const arrow::BitBytes vbytes = validity ? validity->storage_bytes() : arrow::BitBytes{};
  const uint64_t voff = validity ? validity->offset() : 0;

  // Rows [start, start + len) are kept.
  const auto kept = [&](uint64_t start, uint64_t len) -> ParquetResult<void> {
    if (len == 0) return {};
    if (!validity) {
      VEXIL_PARQUET_TRY(src.read(len, target));
      if (is_optional) target.validity.extend_set(len);
      return {};
    }
    uint64_t pos = start;
    const uint64_t end = start + len;
    while (pos < end) {
      const uint64_t ones = arrow::count_leading_set_bits(vbytes, voff + pos, end - pos);
      if (ones > 0) VEXIL_PARQUET_TRY(src.read(ones, target));
      pos += ones;
      if (pos == end) break;
      const uint64_t zeros = arrow::count_leading_unset_bits(vbytes, voff + pos, end - pos);
      target.push_fillers(zeros);
      pos += zeros;
    }
    target.validity.extend_from_slice(vbytes, voff + start, len);
    return {};
  };
  // Rows [start, start + len) are dropped: their values are consumed.
  const auto dropped = [&](uint64_t start, uint64_t len) -> ParquetResult<void> {
    if (len == 0) return {};
    if (!validity) return src.skip(len);
    return src.skip(len - arrow::count_unset_bits(vbytes, voff + start, len));
  };

  if (!filter) return kept(0, rows);
  if (const auto* r = std::get_if<RowRange>(&*filter)) {
    const uint64_t s = std::min(r->start, rows);
    const uint64_t e = std::min(r->end, rows);
    if (e <= s) return {};
    VEXIL_PARQUET_TRY(dropped(0, s));
    return kept(s, e - s);
  }
  const arrow::Bitmap& mask = std::get<RowMask>(*filter).mask;
  const arrow::BitBytes mbytes = mask.storage_bytes();
  const uint64_t moff = mask.offset();
  const uint64_t len = std::min<uint64_t>(mask.len(), rows);
  if (mask.unset_bits() == 0 && mask.len() >= rows) return kept(0, rows);
  uint64_t pos = 0;
  while (pos < len) {
    const uint64_t ones = arrow::count_leading_set_bits(mbytes, moff + pos, len - pos);
    VEXIL_PARQUET_TRY(kept(pos, ones));
    pos += ones;
    if (pos == len) break;
    const uint64_t zeros = arrow::count_leading_unset_bits(mbytes, moff + pos, len - pos);
    if (pos + zeros == len) break;  // trailing dropped rows are never read
    VEXIL_PARQUET_TRY(dropped(pos, zeros));
    pos += zeros;
  }
  return {};
}

}  // namespace vexil::parquet
