/// The engine's typed statistics of a page or column chunk, one variant per physical type, with
/// their conversions from and to the thrift record and the reduction of page statistics.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "vexil-parquet-format/parquet_format/column_chunk.h"
#include "vexil-parquet/parquet/error.h"
#include "vexil-parquet/parquet/schema/types.h"
#include "vexil-parquet/parquet/types/native.h"

namespace vexil::parquet {

struct RawDataPage;

using ByteString = std::vector<uint8_t>;

/// Statistics of a ByteArray column: bounds as whole byte strings.
struct BinaryStatistics {
  PrimitiveType primitive_type;
  std::optional<int64_t> null_count;
  std::optional<int64_t> distinct_count;
  std::optional<ByteString> max_value;
  std::optional<ByteString> min_value;
};

/// Statistics of a Boolean column.
struct BooleanStatistics {
  std::optional<int64_t> null_count;
  std::optional<int64_t> distinct_count;
  std::optional<bool> max_value;
  std::optional<bool> min_value;
};

/// Statistics of a FixedLenByteArray column: bounds of the leaf's byte width.
struct FixedLenStatistics {
  PrimitiveType primitive_type;
  std::optional<int64_t> null_count;
  std::optional<int64_t> distinct_count;
  std::optional<ByteString> max_value;
  std::optional<ByteString> min_value;
};

/// The typed statistics, in the variant order Binary, Boolean, FixedLen, then the primitive
/// statistics of INT32, INT64, INT96, FLOAT and DOUBLE. Owns its byte strings and leaf type.
class Statistics
    : public std::variant<BinaryStatistics, BooleanStatistics, FixedLenStatistics, PrimitiveStatistics<int32_t>,
                          PrimitiveStatistics<int64_t>, PrimitiveStatistics<Int96>, PrimitiveStatistics<float>,
                          PrimitiveStatistics<double>> {
 public:
  using variant::variant;
  const variant& base() const { return *this; }
  variant& base() { return *this; }
};

/// Returns the variant's name ("BinaryStatistics", "PrimitiveStatistics<i64>", ...).
std::string_view statistics_variant_name(const Statistics& s);
/// Returns the physical type the variant stands for (a FixedLen variant its leaf's width).
ParquetPhysicalType statistics_physical_type(const Statistics& s);

/// Reads the record for a leaf by its physical type, then clears a bound whose exactness flag is
/// present and false. Fixed-width bounds of the wrong size fail with OutOfSpec "The max_value of
/// statistics MUST be plain encoded" (the maximum checked first) or the min_value text.
ParquetResult<Statistics> statistics_from_thrift(const format::Statistics& stats, PrimitiveType primitive_type);
/// Writes the record of any variant: counts copied, bounds plain-encoded, legacy bounds and
/// exactness flags absent.
format::Statistics statistics_to_thrift(const Statistics& stats);

BinaryStatistics binary_statistics_from_thrift(const format::Statistics& stats, PrimitiveType primitive_type);
format::Statistics binary_statistics_to_thrift(const BinaryStatistics& stats);
/// Bounds must be one byte each (OutOfSpec "The max_value of statistics MUST be plain encoded",
/// checked first, or the min_value text); a nonzero byte is true.
ParquetResult<BooleanStatistics> boolean_statistics_from_thrift(const format::Statistics& stats);
/// Bounds as one byte, 0x00 or 0x01.
format::Statistics boolean_statistics_to_thrift(const BooleanStatistics& stats);
/// Bounds must be `size` bytes each (same texts as above).
ParquetResult<FixedLenStatistics> fixed_len_statistics_from_thrift(const format::Statistics& stats, uint64_t size,
                                                                   PrimitiveType primitive_type);
format::Statistics fixed_len_statistics_to_thrift(const FixedLenStatistics& stats);

/// Clears the maximum (or the minimum) of any variant, releasing its bytes.
void drop_statistics_max(Statistics& stats);
void drop_statistics_min(Statistics& stats);
/// Clears a NaN minimum or maximum of FLOAT and DOUBLE statistics: a NaN is no usable bound.
void drop_nan_bounds(Statistics& stats);

/// Returns the running minimum (`want_max` false) or maximum after `next`, in unsigned
/// lexicographic byte order (a proper prefix is smaller; equal strings keep the running value).
std::optional<ByteString> reduce_byte_bound(std::optional<ByteString> running, const std::optional<ByteString>& next,
                                            bool want_max);

/// Reduces the present statistics of a chunk's pages, in page order, to the chunk's: null counts
/// summed, bounds combined by the physical type's order (float bounds never take a NaN), the
/// distinct count kept only from a single page. Absent when no page has statistics; OutOfSpec
/// "The statistics do not have the same dtype" when the physical types (or fixed widths) differ.
/// INT96 statistics of several pages reduce to absent, for want of an order.
ParquetResult<std::optional<Statistics>> reduce_page_statistics(std::span<const std::optional<Statistics>> pages);

/// Returns the typed statistics of a data page's header, read against its descriptor's leaf, with
/// bounds flagged not exact kept (they still bound the page's values); absent when the header has
/// none.
ParquetResult<std::optional<Statistics>> data_page_statistics(const RawDataPage& page);

}  // namespace vexil::parquet
