/// Hand-made encodings and column chunks for the decoder tests: plain, hybrid RLE, delta and
/// byte-stream-split value sections, level sections and pages of either version.
#pragma once

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "vexil-parquet/parquet/arrow/read/deserialize/column_reader.h"
#include "vexil-parquet/parquet/compression/codec.h"
#include "vexil-parquet/parquet/encoding/encoding.h"
#include "vexil-parquet/parquet/encoding/uleb128.h"
#include "vexil-parquet/tests/support/page_bytes.h"

namespace vexil::parquet::fixtures {

using Bytes = std::vector<uint8_t>;

inline void put_uleb(Bytes& out, uint64_t v) {
  uint8_t buf[10];
  const size_t n = uleb128_encode(v, buf);
  out.insert(out.end(), buf, buf + n);
}

template <class T>
void put_le(Bytes& out, T v) {
  uint8_t b[sizeof(T)];
  std::memcpy(b, &v, sizeof(T));
  out.insert(out.end(), b, b + sizeof(T));
}

template <class T>
Bytes plain(const std::vector<T>& values) {
  Bytes out;
  for (const T& v : values) put_le(out, v);
  return out;
}

inline Bytes plain_strings(const std::vector<std::string>& values) {
  Bytes out;
  for (const auto& v : values) {
    put_le(out, uint32_t(v.size()));
    out.insert(out.end(), v.begin(), v.end());
  }
  return out;
}

inline Bytes plain_bools(const std::vector<bool>& values) {
  Bytes out((values.size() + 7) / 8, 0);
  for (size_t i = 0; i < values.size(); ++i) {
    if (values[i]) out[i / 8] |= uint8_t(1u << (i % 8));
  }
  return out;
}

/// One bit-packed hybrid run of `values` at `width` bits (padded to groups of 8).
inline Bytes rle_bitpacked(const std::vector<uint32_t>& values, unsigned width) {
  Bytes out;
  const size_t groups = (values.size() + 7) / 8;
  put_uleb(out, (groups << 1) | 1);
  Bytes body(groups * width, 0);
  for (size_t i = 0; i < values.size(); ++i) {
    for (unsigned j = 0; j < width; ++j) {
      if ((values[i] >> j) & 1) body[(i * width + j) / 8] |= uint8_t(1u << ((i * width + j) % 8));
    }
  }
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

/// One repeated hybrid run.
inline Bytes rle_repeated(uint32_t value, uint64_t count, unsigned width) {
  Bytes out;
  put_uleb(out, count << 1);
  for (unsigned i = 0; i < (width + 7) / 8; ++i) out.push_back(uint8_t(value >> (8 * i)));
  return out;
}

/// Hybrid runs of `values`: repeated runs for stretches of 8 or more equal values, else
/// bit-packed runs (so both kinds appear in one stream).
inline Bytes rle_hybrid(const std::vector<uint32_t>& values, unsigned width) {
  Bytes out;
  size_t i = 0;
  std::vector<uint32_t> pending;
  const auto flush = [&] {
    if (pending.empty()) return;
    const Bytes b = rle_bitpacked(pending, width);
    out.insert(out.end(), b.begin(), b.end());
    pending.clear();
  };
  while (i < values.size()) {
    size_t j = i;
    while (j < values.size() && values[j] == values[i]) ++j;
    // A bit-packed run covers whole groups of 8: only start a repeated run on a group boundary.
    if (j - i >= 8 && pending.size() % 8 == 0) {
      flush();
      const Bytes b = rle_repeated(values[i], j - i, width);
      out.insert(out.end(), b.begin(), b.end());
      i = j;
    } else {
      pending.push_back(values[i++]);
    }
  }
  // The last bit-packed run may be padded: the reader stops at its value count.
  flush();
  return out;
}

/// DELTA_BINARY_PACKED bytes of `values`.
inline Bytes delta(const std::vector<int64_t>& values, uint64_t block = 128, uint64_t minis = 4) {
  Bytes out;
  put_uleb(out, block);
  put_uleb(out, minis);
  put_uleb(out, values.size());
  put_uleb(out, values.empty() ? 0 : zigzag_encode(values[0]));
  const uint64_t vpm = block / minis;
  for (size_t start = 1; start < values.size(); start += block) {
    const size_t end = std::min(values.size(), size_t(start + block));
    std::vector<uint64_t> deltas;
    for (size_t i = start; i < end; ++i) deltas.push_back(uint64_t(values[i]) - uint64_t(values[i - 1]));
    int64_t min_delta = std::numeric_limits<int64_t>::max();
    for (uint64_t d : deltas) min_delta = std::min(min_delta, int64_t(d));
    put_uleb(out, zigzag_encode(min_delta));
    for (auto& d : deltas) d -= uint64_t(min_delta);
    deltas.resize(block, 0);
    std::vector<uint8_t> widths(minis, 0);
    const size_t used = (end - start + vpm - 1) / vpm;
    for (size_t m = 0; m < used; ++m) {
      uint64_t mx = 0;
      for (size_t i = m * vpm; i < (m + 1) * vpm; ++i) mx |= deltas[i];
      widths[m] = uint8_t(mx == 0 ? 0 : 64 - __builtin_clzll(mx));
    }
    out.insert(out.end(), widths.begin(), widths.end());
    for (size_t m = 0; m < used; ++m) {
      const size_t w = widths[m];
      Bytes body(vpm * w / 8, 0);
      for (size_t i = 0; i < vpm; ++i) {
        for (size_t j = 0; j < w; ++j) {
          if ((deltas[m * vpm + i] >> j) & 1) body[(i * w + j) / 8] |= uint8_t(1u << ((i * w + j) % 8));
        }
      }
      out.insert(out.end(), body.begin(), body.end());
    }
  }
  return out;
}

inline Bytes delta_length_strings(const std::vector<std::string>& values) {
  std::vector<int64_t> lengths;
  for (const auto& v : values) lengths.push_back(int64_t(v.size()));
  Bytes out = delta(lengths);
  for (const auto& v : values) out.insert(out.end(), v.begin(), v.end());
  return out;
}

inline Bytes delta_byte_array(const std::vector<std::string>& values) {
  std::vector<int64_t> prefixes, suffixes;
  std::string suffix_bytes, prev;
  for (const auto& v : values) {
    size_t p = 0;
    while (p < prev.size() && p < v.size() && prev[p] == v[p]) ++p;
    prefixes.push_back(int64_t(p));
    suffixes.push_back(int64_t(v.size() - p));
    suffix_bytes += v.substr(p);
    prev = v;
  }
  Bytes out = delta(prefixes);
  const Bytes s = delta(suffixes);
  out.insert(out.end(), s.begin(), s.end());
  out.insert(out.end(), suffix_bytes.begin(), suffix_bytes.end());
  return out;
}

template <class T>
Bytes byte_stream_split(const std::vector<T>& values) {
  const Bytes p = plain(values);
  Bytes out(p.size());
  const size_t n = values.size();
  for (size_t i = 0; i < n; ++i) {
    for (size_t k = 0; k < sizeof(T); ++k) out[k * n + i] = p[i * sizeof(T) + k];
  }
  return out;
}

/// Definition levels (1 = present) of `valid`, as hybrid runs of width 1.
inline Bytes def_levels(const std::vector<bool>& valid) {
  std::vector<uint32_t> levels(valid.begin(), valid.end());
  return rle_hybrid(levels, 1);
}

/// Dictionary indices as a value section: the bit width byte, then hybrid runs.
inline Bytes dict_indices(const std::vector<uint32_t>& indices, unsigned width) {
  Bytes out{uint8_t(width)};
  const Bytes runs = rle_hybrid(indices, width);
  out.insert(out.end(), runs.begin(), runs.end());
  return out;
}

/// A column chunk made page by page, each page compressed with the chunk's codec.
class Chunk {
 public:
  explicit Chunk(PageCodec codec = PageCodec::Uncompressed) : codec_(codec) {}

  /// A V1 data page: levels (4-byte length prefix when `def` is given), then values.
  Chunk& v1(int32_t num_values, Encoding encoding, const Bytes& values,
            const std::optional<Bytes>& def = std::nullopt) {
    Bytes payload;
    if (def) {
      put_le(payload, uint32_t(def->size()));
      payload.insert(payload.end(), def->begin(), def->end());
    }
    payload.insert(payload.end(), values.begin(), values.end());
    format::PageHeader h;
    h.type_ = format::PageType::DATA_PAGE;
    h.data_page_header = format::DataPageHeader{num_values, format::Encoding(encoding_to_thrift(encoding)),
                                                format::Encoding::RLE, format::Encoding::RLE, {}};
    return page(std::move(h), payload, 0);
  }
  /// A V2 data page with `num_nulls` nulls: `def` stays uncompressed in front of the values.
  Chunk& v2(int32_t num_values, int32_t num_nulls, Encoding encoding, const Bytes& values,
            const Bytes& def = {}) {
    format::PageHeader h;
    h.type_ = format::PageType::DATA_PAGE_V2;
    format::DataPageHeaderV2 v;
    v.num_values = num_values;
    v.num_nulls = num_nulls;
    v.num_rows = num_values;
    v.encoding = format::Encoding(encoding_to_thrift(encoding));
    v.definition_levels_byte_length = int32_t(def.size());
    v.is_compressed = codec_ != PageCodec::Uncompressed;
    h.data_page_header_v2 = v;
    Bytes payload = def;
    payload.insert(payload.end(), values.begin(), values.end());
    return page(std::move(h), payload, def.size());
  }
  /// A V1 data page of a nested leaf: repetition and definition level sections, each with its
  /// 4-byte length prefix, then values.
  Chunk& v1_levels(int32_t num_values, Encoding encoding, const Bytes& values, const Bytes& rep, const Bytes& def) {
    Bytes payload;
    for (const Bytes* l : {&rep, &def}) {
      put_le(payload, uint32_t(l->size()));
      payload.insert(payload.end(), l->begin(), l->end());
    }
    payload.insert(payload.end(), values.begin(), values.end());
    format::PageHeader h;
    h.type_ = format::PageType::DATA_PAGE;
    h.data_page_header = format::DataPageHeader{num_values, format::Encoding(encoding_to_thrift(encoding)),
                                                format::Encoding::RLE, format::Encoding::RLE, {}};
    return page(std::move(h), payload, 0);
  }
  /// A V2 data page of a nested leaf: both level sections stay uncompressed in front of the values.
  Chunk& v2_levels(int32_t num_values, int32_t num_nulls, int32_t num_rows, Encoding encoding, const Bytes& values,
                   const Bytes& rep, const Bytes& def) {
    format::PageHeader h;
    h.type_ = format::PageType::DATA_PAGE_V2;
    format::DataPageHeaderV2 v;
    v.num_values = num_values;
    v.num_nulls = num_nulls;
    v.num_rows = num_rows;
    v.encoding = format::Encoding(encoding_to_thrift(encoding));
    v.definition_levels_byte_length = int32_t(def.size());
    v.repetition_levels_byte_length = int32_t(rep.size());
    v.is_compressed = codec_ != PageCodec::Uncompressed;
    h.data_page_header_v2 = v;
    Bytes payload = rep;
    payload.insert(payload.end(), def.begin(), def.end());
    payload.insert(payload.end(), values.begin(), values.end());
    return page(std::move(h), payload, rep.size() + def.size());
  }
  Chunk& dict(int32_t num_values, const Bytes& payload) {
    format::PageHeader h;
    h.type_ = format::PageType::DICTIONARY_PAGE;
    h.dictionary_page_header = format::DictionaryPageHeader{num_values, format::Encoding::PLAIN, {}};
    return page(std::move(h), payload, 0);
  }

  Bytes bytes;

 private:
  Chunk& page(format::PageHeader h, const Bytes& payload, size_t keep) {
    Bytes stored(payload.begin(), payload.begin() + keep);
    if (codec_ == PageCodec::Uncompressed) {
      stored.insert(stored.end(), payload.begin() + keep, payload.end());
    } else {
      std::span<const uint8_t> rest(payload.data() + keep, payload.size() - keep);
      if (!compress_page_bytes(PageCompression(codec_), rest, stored)) stored.clear();
    }
    h.uncompressed_page_size = int32_t(payload.size());
    h.compressed_page_size = int32_t(stored.size());
    const Bytes head = testing::encode_page_header(h);
    bytes.insert(bytes.end(), head.begin(), head.end());
    bytes.insert(bytes.end(), stored.begin(), stored.end());
    return *this;
  }
  PageCodec codec_;
};

/// A top-level leaf "c" of `physical` type, optional or required, with an annotation.
inline Descriptor leaf(ParquetPhysicalType physical, bool optional,
                       std::optional<LeafLogicalType> logical = std::nullopt) {
  auto t = PrimitiveType::try_new("c", optional ? NodeRepetition::Optional : NodeRepetition::Required,
                                  std::nullopt, logical, physical, std::nullopt);
  return Descriptor{std::move(t).value(), int16_t(optional ? 1 : 0), 0};
}

inline ParquetPhysicalType phys(ParquetPhysicalType::Kind k, uint64_t len = 0) { return {k, len}; }

/// The page source of `chunk` (borrowed: the chunk outlives the decode).
inline ColumnPages pages_of(const Chunk& chunk, int64_t num_values, const Descriptor& d,
                            PageCodec codec = PageCodec::Uncompressed) {
  return ColumnPages(ColumnPageReader(SharedBytes::borrowed(chunk.bytes), PageReadMeta{num_values, codec, d}));
}

}  // namespace vexil::parquet::fixtures
