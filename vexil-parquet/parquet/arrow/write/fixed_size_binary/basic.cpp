/// Fixed-size byte leaves.
#include "vexil-parquet/parquet/arrow/write/fixed_size_binary/basic.h"

#include "vexil-arrow/bitmap/iterator.h"
#include "vexil-compute/min_max/min_max.h"
#include "vexil-parquet/parquet/arrow/write/utils.h"

namespace vexil::parquet {

void fixed_size_plain_values(const arrow::FixedSizeBinaryArray& array, bool is_optional, std::vector<uint8_t>& out) {
  const size_t w = array.size();
  const arrow::Bitmap* v = array.validity();
  const auto bytes = array.values().span();
  // Copies whole runs of valid slots: with a width of 4, a run of 3 slots starting at slot 2
  // copies bytes 8 to 19. No length is written per value, as the width belongs to the column's
  // type.
  if (is_optional && v != nullptr) {
    for_each_set_run(*v, [&](size_t start, size_t len) {
      out.insert(out.end(), bytes.begin() + start * w, bytes.begin() + (start + len) * w);
    });
    return;
  }
  // Null slots are included here. The dictionary writer relies on this by passing false, because
  // its keys find entries by position.
  out.insert(out.end(), bytes.begin(), bytes.end());
}

FixedLenStatistics fixed_size_statistics(const arrow::FixedSizeBinaryArray& array, PrimitiveType primitive_type,
                                         const StatisticsOptions& options) {
  FixedLenStatistics s{std::move(primitive_type), std::nullopt, std::nullopt, std::nullopt, std::nullopt};
  if (options.null_count) s.null_count = int64_t(array.null_count());
  // Both are spans of the array's bytes and are copied when stored below. They stay unset if no
  // slot is valid, and the record then has no extremes even when they were asked for.
  std::optional<compute::ByteSpan> lo, hi;
  arrow::for_each_set_index(array.len(), array.optional_validity(), [&](size_t i) {
    const compute::ByteSpan b = array.value_unchecked(i);
    if (!lo || compute::bytes_less(b, *lo)) lo = b;
    if (!hi || compute::bytes_less(*hi, b)) hi = b;
  });
  if (options.max_value && hi) s.max_value = ByteString(hi->begin(), hi->end());
  if (options.min_value && lo) s.min_value = ByteString(lo->begin(), lo->end());
  return s;
}

Result<ExpandedDataPage> fixed_size_data_page(const arrow::FixedSizeBinaryArray& array,
                                              const PageWriteOptions& options, PrimitiveType primitive_type,
                                              std::optional<FixedLenStatistics> statistics) {
  const bool is_optional = leaf_is_optional(primitive_type);
  std::vector<uint8_t> payload;
  encode_flat_def_levels(payload, is_optional, array.validity(), array.len(), options.version);
  // The length of the levels has to be read between the two appends, as the values go into the
  // same payload.
  const size_t def_len = payload.size();
  fixed_size_plain_values(array, is_optional, payload);
  std::optional<format::Statistics> s;
  if (statistics) s = fixed_len_statistics_to_thrift(*statistics);
  // A flat leaf has one row per slot and no repetition levels, hence the length passed twice and
  // the 0.
  return build_data_page(std::move(payload), array.len(), array.len(), array.null_count(), 0, def_len, std::move(s),
                         std::move(primitive_type), options, Encoding::Plain);
}

}  // namespace vexil::parquet
