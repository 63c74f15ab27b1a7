/// Writers of single hybrid runs.
#include "vexil-parquet/parquet/encoding/hybrid_rle/bitmap.h"

#include "vexil-parquet/parquet/encoding/uleb128.h"

namespace vexil::parquet {

// Emits one hybrid run per call, the header's low bit telling the kinds apart: 1 for bit-packed, 0
// for repeated. Ten booleans make 2 groups, header 5 and two bytes; the reader sees 16 values and
// needs the true count from elsewhere.
void write_bitpacked_bool_run(std::vector<uint8_t>& out, std::span<const bool> values) {
  const uint64_t groups = (values.size() + 7) / 8;
  uint8_t header[10];
  const size_t h = uleb128_encode((groups << 1) | 1, header);
  out.reserve(out.size() + h + groups);
  out.insert(out.end(), header, header + h);
  for (size_t i = 0; i < values.size(); i += 8) {
    uint8_t byte = 0;
    const size_t end = std::min(values.size(), i + 8);
    for (size_t j = i; j < end; ++j) byte |= uint8_t(values[j]) << (j - i);
    out.push_back(byte);
  }
}

// Five copies give header 10, then the value byte.
void write_rle_run(std::vector<uint8_t>& out, uint64_t count, uint8_t value) {
  uint8_t header[10];
  const size_t h = uleb128_encode(count << 1, header);
  out.insert(out.end(), header, header + h);
  out.push_back(value);
}

}  // namespace vexil::parquet
