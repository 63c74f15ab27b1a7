/// Truncation of binary and text statistics bounds.
#include "vexil-parquet/parquet/statistics/truncate.h"

namespace vexil::parquet {

namespace {

bool is_continuation(uint8_t b) { return (b & 0xC0) == 0x80; }

// Decodes the code point at the start of `s` (its encoded length in `len`); false for a byte
// sequence that is not well-formed UTF-8.
bool decode_code_point(std::span<const uint8_t> s, uint32_t& cp, size_t& len) {
  const uint8_t b = s[0];
  if (b < 0x80) {
    cp = b;
    len = 1;
    return true;
  }
  if (b < 0xC2) return false;
  len = b < 0xE0 ? 2 : b < 0xF0 ? 3 : b < 0xF5 ? 4 : 0;
  if (len == 0 || s.size() < len) return false;
  cp = b & (0x7F >> len);
  for (size_t i = 1; i < len; ++i) {
    if (!is_continuation(s[i])) return false;
    cp = (cp << 6) | (s[i] & 0x3F);
  }
  static constexpr uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  return cp >= kSmallest[len] && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
}

size_t encode_code_point(uint32_t cp, uint8_t out[4]) {
  if (cp < 0x80) {
    out[0] = uint8_t(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = uint8_t(0xC0 | (cp >> 6));
    out[1] = uint8_t(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    out[0] = uint8_t(0xE0 | (cp >> 12));
    out[1] = uint8_t(0x80 | ((cp >> 6) & 0x3F));
    out[2] = uint8_t(0x80 | (cp & 0x3F));
    return 3;
  }
  out[0] = uint8_t(0xF0 | (cp >> 18));
  out[1] = uint8_t(0x80 | ((cp >> 12) & 0x3F));
  out[2] = uint8_t(0x80 | ((cp >> 6) & 0x3F));
  out[3] = uint8_t(0x80 | (cp & 0x3F));
  return 4;
}

// The start of every code point of `s`, when all of it is well-formed UTF-8.
std::optional<std::vector<size_t>> code_point_starts(std::span<const uint8_t> s) {
  std::vector<size_t> starts;
  size_t i = 0;
  while (i < s.size()) {
    uint32_t cp = 0;
    size_t len = 0;
    if (!decode_code_point(s.subspan(i), cp, len)) return std::nullopt;
    starts.push_back(i);
    i += len;
  }
  return starts;
}

// The longest prefix of at most `limit` bytes that ends on a code point boundary (the value is
// cut inside its text, so the prefix itself need not be checked beyond its own bytes).
size_t utf8_prefix_length(std::span<const uint8_t> value, size_t limit) {
  size_t end = limit;
  while (end > 0 && is_continuation(value[end])) --end;
  return end;
}

std::optional<ByteString> round_up_bytes(std::span<const uint8_t> prefix) {
  size_t n = prefix.size();
  while (n > 0 && prefix[n - 1] == 0xFF) --n;
  if (n == 0) return std::nullopt;
  ByteString out(prefix.begin(), prefix.begin() + n);
  ++out.back();
  return out;
}

std::optional<ByteString> round_up_utf8(std::span<const uint8_t> prefix, const std::vector<size_t>& starts,
                                        size_t limit) {
  for (size_t k = starts.size(); k-- > 0;) {
    uint32_t cp = 0;
    size_t len = 0;
    decode_code_point(prefix.subspan(starts[k]), cp, len);
    if (cp == 0x10FFFF) continue;
    uint32_t next = cp + 1;
    if (next == 0xD800) next = 0xE000;
    uint8_t enc[4];
    const size_t enc_len = encode_code_point(next, enc);
    if (starts[k] + enc_len > limit) continue;
    ByteString out(prefix.begin(), prefix.begin() + starts[k]);
    out.insert(out.end(), enc, enc + enc_len);
    return out;
  }
  return std::nullopt;
}

// Text is cut by code points only where the value's cut part is valid UTF-8; otherwise by bytes.
bool cut_as_text(std::span<const uint8_t> value, size_t limit, bool utf8) {
  if (!utf8) return false;
  const size_t end = utf8_prefix_length(value, limit);
  return code_point_starts(value.first(end)).has_value();
}

}  // namespace

ByteString truncate_min_bound(std::span<const uint8_t> value, size_t limit, bool utf8) {
  if (value.size() <= limit) return ByteString(value.begin(), value.end());
  const size_t end = cut_as_text(value, limit, utf8) ? utf8_prefix_length(value, limit) : limit;
  return ByteString(value.begin(), value.begin() + end);
}

std::optional<ByteString> truncate_max_bound(std::span<const uint8_t> value, size_t limit, bool utf8) {
  if (value.size() <= limit) return ByteString(value.begin(), value.end());
  if (cut_as_text(value, limit, utf8)) {
    const std::span<const uint8_t> prefix = value.first(utf8_prefix_length(value, limit));
    return round_up_utf8(prefix, *code_point_starts(prefix), limit);
  }
  return round_up_bytes(value.first(limit));
}

bool is_text_leaf(const PrimitiveType& type) {
  if (type.logical_type) {
    using K = LeafLogicalType::Kind;
    const K k = type.logical_type->kind;
    return k == K::String || k == K::Enum || k == K::Json;
  }
  if (type.converted_type) {
    using K = LeafConvertedType::Kind;
    const K k = type.converted_type->kind;
    return k == K::Utf8 || k == K::Enum || k == K::Json;
  }
  return false;
}

void truncate_statistics_bounds(format::Statistics& stats, const PrimitiveType& type, size_t limit) {
  if (type.physical_type.kind != ParquetPhysicalType::Kind::ByteArray) return;
  const bool utf8 = is_text_leaf(type);
  if (stats.min_value && stats.min_value->size() > limit) {
    stats.min_value = truncate_min_bound(*stats.min_value, limit, utf8);
    stats.is_min_value_exact = false;
  }
  if (stats.max_value && stats.max_value->size() > limit) {
    stats.max_value = truncate_max_bound(*stats.max_value, limit, utf8);
    stats.is_max_value_exact = false;
    if (!stats.max_value) stats.is_max_value_exact.reset();
  }
}

}  // namespace vexil::parquet
