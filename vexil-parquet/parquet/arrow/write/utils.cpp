/// Data page assembly and flat definition levels.
#include "vexil-parquet/parquet/arrow/write/utils.h"

#include <cstring>

#include "vexil-parquet/parquet/encoding/hybrid_rle/bitmap.h"
#include "vexil-parquet/parquet/encoding/hybrid_rle/encoder.h"
#include "vexil-parquet/parquet/statistics/truncate.h"

namespace vexil::parquet {

Result<ExpandedDataPage> build_data_page(std::vector<uint8_t> payload, size_t num_values, size_t num_rows,
                                         size_t null_count, size_t repetition_levels_length,
                                         size_t definition_levels_length, std::optional<format::Statistics> statistics,
                                         PrimitiveType primitive_type, const PageWriteOptions& options,
                                         Encoding encoding) {
  const size_t largest = std::max(num_values, num_rows);
  if (largest > size_t(INT32_MAX)) {
    return EngineError::compute("A data page can only contain i32::MAX values. This one contains {}", largest);
  }
  // Long bounds are cut here, once, so the page header, the column index and the chunk's
  // statistics (both built from the page's) never carry a whole long value. A maximum that cannot
  // be rounded up goes, and the page says so: without a minimum, no header field would show it.
  bool upper_bound_dropped = false;
  if (statistics && options.statistics.bound_length) {
    const bool had_max = statistics->max_value.has_value();
    truncate_statistics_bounds(*statistics, primitive_type, *options.statistics.bound_length);
    upper_bound_dropped = had_max && !statistics->max_value;
  }
  const auto thrift_encoding = format::Encoding(encoding_to_thrift(encoding));
  DataHeader header;
  if (options.version == DataPageVersion::V1) {
    header = format::DataPageHeader{int32_t(num_values), thrift_encoding, format::Encoding::RLE, format::Encoding::RLE,
                                    std::move(statistics)};
  } else {
    header = format::DataPageHeaderV2{int32_t(num_values),
                                      int32_t(null_count),
                                      int32_t(num_rows),
                                      thrift_encoding,
                                      int32_t(definition_levels_length),
                                      int32_t(repetition_levels_length),
                                      options.compression.codec() != PageCodec::Uncompressed,
                                      std::move(statistics)};
  }
  return ExpandedDataPage{uint64_t(num_rows), std::move(header), Descriptor{std::move(primitive_type), 0, 0},
                          PageBuffer(std::move(payload)), upper_bound_dropped};
}

void encode_flat_def_levels(std::vector<uint8_t>& out, bool is_optional, const arrow::Bitmap* validity, size_t length,
                            DataPageVersion version) {
  if (!is_optional) return;
  const size_t prefix = out.size();
  if (version == DataPageVersion::V1) out.insert(out.end(), 4, 0);
  if (validity != nullptr) {
    hybrid_rle_encode_bools(out, *validity);
  } else {
    write_rle_run(out, length, 1);
  }
  if (version == DataPageVersion::V1) {
    const uint32_t n = uint32_t(out.size() - prefix - 4);
    std::memcpy(out.data() + prefix, &n, 4);
  }
}

}  // namespace vexil::parquet
