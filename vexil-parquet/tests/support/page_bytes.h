/// Test and fuzz support: page headers written in the compact protocol, and column chunks made of
/// pages, for fixtures of the page reader.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "vexil-parquet-format/parquet_format/page_header.h"
#include "vexil-parquet/parquet/compression/codec.h"
#include "vexil-parquet/parquet/metadata/schema_descriptor.h"

namespace vexil::parquet::testing {

/// A minimal compact-protocol writer (the fields of the page header records only).
class CompactWriter {
 public:
  // Output so far, grown by appending. It is a complete record only once the outermost end() has
  // added its stop byte.
  std::vector<uint8_t> bytes;

  // Emits seven bits per byte, lowest group first, with the top bit set on all bytes but the last:
  // 300 becomes AC 02. Zero still takes one byte.
  void varint(uint64_t v) {
    while (v >= 0x80) {
      bytes.push_back(uint8_t(v | 0x80));
      v >>= 7;
    }
    bytes.push_back(uint8_t(v));
  }
  // Ids are coded as the distance from the previous field of the same struct, so ascending ids get
  // the one-byte form: id 3 after id 1 with type 5 gives 0x25.
  void field(int16_t id, uint8_t type) {
    const int delta = id - last_;
    if (delta > 0 && delta <= 15) {
      bytes.push_back(uint8_t(delta << 4 | type));
    } else {
      bytes.push_back(type);
      // The long form holds the id itself, zigzag-coded in 16 bits: id 20 is written as 0x28. It
      // serves gaps above 15 and ids that do not ascend.
      varint(uint16_t(uint16_t(id) << 1) ^ uint16_t(id >> 15));
    }
    last_ = id;
  }
  void i32(int16_t id, int32_t v) {
    field(id, 5);
    // Zigzag keeps small negative numbers short: -1 becomes 1 and 1 becomes 2. Staying in 32 bits
    // matters, as a sign-extended value would take ten bytes.
    varint(uint32_t(uint32_t(v) << 1) ^ uint32_t(v >> 31));
  }
  void i64(int16_t id, int64_t v) {
    field(id, 6);
    varint((uint64_t(v) << 1) ^ uint64_t(v >> 63));
  }
  // The value is the type code itself, so no payload byte follows the header.
  void boolean(int16_t id, bool v) { field(id, v ? 1 : 2); }
  void binary(int16_t id, const std::vector<uint8_t>& v) {
    field(id, 8);
    varint(v.size());
    bytes.insert(bytes.end(), v.begin(), v.end());
  }
  // The header is coded against the ids of the enclosing struct. Only then is the counter saved
  // and reset, because ids inside the new struct count from zero again.
  void begin(int16_t id) {
    field(id, 12);
    stack_.push_back(last_);
    last_ = 0;
  }
  // Writes the stop byte and resumes the ids of the enclosing struct. The outermost struct was
  // never opened with begin(), so the stack is empty there and only the stop byte is written.
  void end() {
    bytes.push_back(0);
    if (!stack_.empty()) {
      last_ = stack_.back();
      stack_.pop_back();
    }
  }

 private:
  std::vector<int16_t> stack_;
  int16_t last_ = 0;
};

// Fields go out in ascending id order, which puts each maximum before its minimum. Absent
// optionals are skipped and the next id's distance grows accordingly.
inline void write_statistics(CompactWriter& w, int16_t id, const format::Statistics& s) {
  w.begin(id);
  if (s.max) w.binary(1, *s.max);
  if (s.min) w.binary(2, *s.min);
  if (s.null_count) w.i64(3, *s.null_count);
  if (s.distinct_count) w.i64(4, *s.distinct_count);
  if (s.max_value) w.binary(5, *s.max_value);
  if (s.min_value) w.binary(6, *s.min_value);
  if (s.is_max_value_exact) w.boolean(7, *s.is_max_value_exact);
  if (s.is_min_value_exact) w.boolean(8, *s.is_min_value_exact);
  w.end();
}

/// Returns the compact-protocol bytes of `h`.
inline std::vector<uint8_t> encode_page_header(const format::PageHeader& h) {
  // The page header is the outermost struct: it starts without begin() and is closed by the last
  // end().
  CompactWriter w;
  w.i32(1, int32_t(h.type_));
  w.i32(2, h.uncompressed_page_size);
  w.i32(3, h.compressed_page_size);
  if (h.crc) w.i32(4, *h.crc);
  // Each nested header that is set gets written, whatever the page type says, so the caller must
  // set the one that matches.
  if (const auto& d = h.data_page_header) {
    w.begin(5);
    w.i32(1, d->num_values);
    w.i32(2, int32_t(d->encoding));
    w.i32(3, int32_t(d->definition_level_encoding));
    w.i32(4, int32_t(d->repetition_level_encoding));
    if (d->statistics) write_statistics(w, 5, *d->statistics);
    w.end();
  }
  if (h.index_page_header) {
    w.begin(6);
    w.end();
  }
  if (const auto& d = h.dictionary_page_header) {
    w.begin(7);
    w.i32(1, d->num_values);
    w.i32(2, int32_t(d->encoding));
    if (d->is_sorted) w.boolean(3, *d->is_sorted);
    w.end();
  }
  if (const auto& d = h.data_page_header_v2) {
    w.begin(8);
    w.i32(1, d->num_values);
    w.i32(2, d->num_nulls);
    w.i32(3, d->num_rows);
    w.i32(4, int32_t(d->encoding));
    w.i32(5, d->definition_levels_byte_length);
    w.i32(6, d->repetition_levels_byte_length);
    if (d->is_compressed) w.boolean(7, *d->is_compressed);
    if (d->statistics) write_statistics(w, 8, *d->statistics);
    w.end();
  }
  w.end();
  return w.bytes;
}

/// Builds the bytes of a column chunk page by page: each page is compressed with the chunk's codec
/// (for V2 pages after the level bytes) and preceded by its header.
class ChunkBuilder {
 public:
  // The codec holds for the whole chunk, since page() applies it to every page added.
  explicit ChunkBuilder(PageCompression compression) : compression_(compression) {}

  /// Appends a V1 data page whose uncompressed payload is `payload`.
  ChunkBuilder& data_v1(int32_t num_values, const std::vector<uint8_t>& payload,
                        int32_t encoding = 0) {
    // Levels, if there are any, are part of the payload here and are compressed together with the
    // values.
    format::PageHeader h;
    h.type_ = format::PageType::DATA_PAGE;
    h.data_page_header = format::DataPageHeader{
        num_values, format::Encoding(encoding), format::Encoding::RLE, format::Encoding::RLE, {}};
    return page(std::move(h), payload, 0);
  }
  /// Appends a V2 data page: `levels` bytes stay uncompressed in front of the values.
  ChunkBuilder& data_v2(int32_t num_values, const std::vector<uint8_t>& levels,
                        const std::vector<uint8_t>& values,
                        std::optional<bool> is_compressed = true) {
    format::PageHeader h;
    h.type_ = format::PageType::DATA_PAGE_V2;
    format::DataPageHeaderV2 v2;
    v2.num_values = num_values;
    v2.num_rows = num_values;
    // All of the level bytes are declared as definition levels. Rows equal values, which fits a
    // column without repetition.
    v2.definition_levels_byte_length = int32_t(levels.size());
    v2.is_compressed = is_compressed;
    h.data_page_header_v2 = v2;
    std::vector<uint8_t> payload = levels;
    payload.insert(payload.end(), values.begin(), values.end());
    // An absent flag counts as compressed. With the flag false the whole payload is marked plain,
    // so page() copies it unchanged even under a compressing codec.
    return page(std::move(h), payload,
                is_compressed.value_or(true) ? levels.size() : payload.size());
  }
  /// Appends a dictionary page.
  ChunkBuilder& dict(int32_t num_values, const std::vector<uint8_t>& payload) {
    format::PageHeader h;
    h.type_ = format::PageType::DICTIONARY_PAGE;
    h.dictionary_page_header =
        format::DictionaryPageHeader{num_values, format::Encoding::PLAIN, {}};
    return page(std::move(h), payload, 0);
  }
  /// Appends raw bytes.
  ChunkBuilder& raw(const std::vector<uint8_t>& b) {
    bytes.insert(bytes.end(), b.begin(), b.end());
    return *this;
  }

  std::vector<uint8_t> bytes;

 private:
  // `plain` leading bytes of the payload stay uncompressed.
  ChunkBuilder& page(format::PageHeader h, const std::vector<uint8_t>& payload, size_t plain) {
    // `plain` must not exceed the payload's size, or the copy would run past its end.
    std::vector<uint8_t> stored(payload.begin(), payload.begin() + plain);
    // With nothing left after the plain bytes the codec is not called, so an empty payload is
    // stored as zero bytes.
    if (compression_.codec() == PageCodec::Uncompressed || plain == payload.size()) {
      stored.insert(stored.end(), payload.begin() + plain, payload.end());
    } else {
      std::span<const uint8_t> rest(payload.data() + plain, payload.size() - plain);
      auto r = compress_page_bytes(compression_, rest, stored);
      if (!r) stored.clear();
    }
    // The header needs the stored size, so it is encoded after compression although it precedes
    // the payload. The uncompressed size includes level bytes: 4 of levels and 8 of values give
    // 12.
    h.uncompressed_page_size = int32_t(payload.size());
    h.compressed_page_size = int32_t(stored.size());
    auto head = encode_page_header(h);
    bytes.insert(bytes.end(), head.begin(), head.end());
    bytes.insert(bytes.end(), stored.begin(), stored.end());
    return *this;
  }

  PageCompression compression_;
};

/// A required INT32 leaf named "c" with no levels.
inline Descriptor int32_descriptor() {
  auto t = PrimitiveType::try_new("c", NodeRepetition::Required, std::nullopt, std::nullopt,
                                  ParquetPhysicalType{ParquetPhysicalType::Kind::Int32, 0},
                                  std::nullopt);
  return Descriptor{std::move(t).value(), 0, 0};
}

}  // namespace vexil::parquet::testing
