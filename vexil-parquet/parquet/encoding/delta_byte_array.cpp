/// DELTA_BYTE_ARRAY value decoding.
#include "vexil-parquet/parquet/encoding/delta_byte_array.h"

#include <fmt/format.h>

namespace vexil::parquet {

// Rebuilds front-coded byte strings from three regions laid end to end: prefix lengths, suffix
// lengths, suffix bytes. No offsets are stored, so each region is found only through the `rest()`
// of the one before, which fixes the construction order. `next` then takes one length from each
// stream, and the previous value and suffix offset carry over from call to call.
ParquetResult<DeltaByteArrayDecoder> DeltaByteArrayDecoder::try_new(
    std::span<const uint8_t> values) {
  VEXIL_PARQUET_ASSIGN_OR_RETURN(auto prefixes, DeltaBitpackedDecoder::try_new(values));
  VEXIL_PARQUET_ASSIGN_OR_RETURN(auto suffixes, DeltaBitpackedDecoder::try_new(prefixes.rest()));
  const std::span<const uint8_t> bytes = suffixes.rest();
  return DeltaByteArrayDecoder(std::move(prefixes), std::move(suffixes), bytes);
}

ParquetResult<std::optional<std::vector<uint8_t>>> DeltaByteArrayDecoder::next() {
  using Out = std::optional<std::vector<uint8_t>>;
  // The prefix stream alone decides the end, so surplus suffix lengths are never looked at.
  if (prefix_lengths_.remaining() == 0) return Out();
  VEXIL_PARQUET_ASSIGN_OR_RETURN(std::optional<int64_t> p, prefix_lengths_.next());
  VEXIL_PARQUET_ASSIGN_OR_RETURN(std::optional<int64_t> s, suffix_lengths_.next());
  if (!p || !s) {
    return ParquetFormatError::out_of_spec(
        "DELTA_BYTE_ARRAY page holds fewer suffix lengths than prefix lengths");
  }
  if (*p < 0 || *s < 0) {
    return ParquetFormatError::out_of_spec(fmt::format(
        "DELTA_BYTE_ARRAY page holds a negative length (prefix {}, suffix {})", *p, *s));
  }
  const uint64_t prefix = uint64_t(*p), suffix = uint64_t(*s);
  if (prefix > last_value_.size()) {
    return ParquetFormatError::out_of_spec(
        fmt::format("DELTA_BYTE_ARRAY prefix length {} exceeds the previous value's length {}",
                    prefix, last_value_.size()));
  }
  // The subtraction cannot wrap: the offset grows only by suffixes that passed this same check.
  if (suffix > suffix_bytes_.size() - suffix_offset_) {
    return ParquetFormatError::out_of_spec(fmt::format(
        "DELTA_BYTE_ARRAY suffix of {} bytes at offset {} runs past the page's {} suffix bytes",
        suffix, suffix_offset_, suffix_bytes_.size()));
  }
  // Both parts are now known to be in memory, so the allocation is bounded by the page.
  std::vector<uint8_t> value;
  value.reserve(prefix + suffix);
  value.insert(value.end(), last_value_.begin(), last_value_.begin() + prefix);
  const uint8_t* src = suffix_bytes_.data() + suffix_offset_;
  value.insert(value.end(), src, src + suffix);
  // Copied before `value` is moved out, since the next prefix is cut from it: after "Hello",
  // prefix 2 with suffix "y" gives "Hey".
  last_value_.assign(value.begin(), value.end());
  suffix_offset_ += suffix;
  return Out(std::move(value));
}

}  // namespace vexil::parquet
