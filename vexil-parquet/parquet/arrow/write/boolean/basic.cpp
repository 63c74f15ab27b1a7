/// Boolean leaves.
#include "vexil-parquet/parquet/arrow/write/boolean/basic.h"

#include <cstring>

#include "vexil-arrow/bitmap/iterator.h"
#include "vexil-compute/unique/boolean.h"
#include "vexil-parquet/parquet/arrow/write/utils.h"
#include "vexil-parquet/parquet/encoding/hybrid_rle/encoder.h"

namespace vexil::parquet {

// Passing no validity makes the encoder write a bit for every slot, which a required leaf needs
// because it has no levels to mark a gap.
void boolean_plain_values(const arrow::BooleanArray& array, bool is_optional, std::vector<uint8_t>& out) {
  const arrow::Bitmap* v = array.validity();
  encode_bool_bitmap(out, array.values(), is_optional ? v : nullptr);
}

format::Statistics boolean_statistics(const arrow::BooleanArray& array, const StatisticsOptions& options) {
  BooleanStatistics s;
  const size_t nulls = array.null_count();
  if (options.null_count) s.null_count = int64_t(nulls);
  if (options.distinct_count) {
    compute::BooleanSeenFlags flags = 0;
    compute::boolean_seen_append(flags, array);
    s.distinct_count = int64_t(compute::boolean_seen_distinct_values(flags));
  }
  // An empty or all-null array has no valid value to bound, so both bounds stay absent.
  if (nulls < array.len()) {
    // Of 8 bits with 3 unset, the maximum is true and the minimum false; with none unset both are
    // true, and with all 8 unset both are false.
    const uint64_t unset = array.values().unset_bits();
    if (options.max_value) s.max_value = unset < array.len();
    if (options.min_value) s.min_value = unset == 0;
  }
  return boolean_statistics_to_thrift(s);
}

Result<ExpandedDataPage> boolean_data_page(const arrow::BooleanArray& array, const PageWriteOptions& options,
                                           PrimitiveType primitive_type, Encoding encoding) {
  if (encoding != Encoding::Plain && encoding != Encoding::Rle) {
    return EngineError::compute("not yet implemented: Encoding boolean as {}", encoding_name(encoding));
  }
  const bool is_optional = leaf_is_optional(primitive_type);
  std::vector<uint8_t> payload;
  encode_flat_def_levels(payload, is_optional, array.validity(), array.len(), options.version);
  // Marks the end of the definition levels, so it must be read before either branch appends
  // values.
  const size_t def_len = payload.size();
  if (encoding == Encoding::Plain) {
    boolean_plain_values(array, is_optional, payload);
  } else {
    // The byte count of the runs is known only once they are encoded, so four zero bytes hold its
    // place and are overwritten below. The position is kept as an index because appending may move
    // the buffer.
    const size_t at = payload.size();
    payload.insert(payload.end(), 4, 0);
    const arrow::Bitmap* v = array.validity();
    // Null slots are left out only for an optional leaf; otherwise the full bitmap is encoded.
    if (is_optional && v != nullptr) {
      hybrid_rle_encode_bools_at(payload, array.values(), *v);
    } else {
      hybrid_rle_encode_bools(payload, array.values());
    }
    // Counts the runs alone, without the prefix: if the levels take 10 bytes and the runs 6, the
    // payload is 20 long and the count is 20 - 10 - 4 = 6.
    const uint32_t n = uint32_t(payload.size() - at - 4);
    std::memcpy(payload.data() + at, &n, 4);
  }
  std::optional<format::Statistics> s;
  if (options.statistics.any()) s = boolean_statistics(array, options.statistics);
  return build_data_page(std::move(payload), array.len(), array.len(), array.null_count(), 0, def_len, std::move(s),
                         std::move(primitive_type), options, encoding);
}

}  // namespace vexil::parquet
