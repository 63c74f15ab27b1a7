/// Page index records of a column chunk: ColumnIndex (per page bounds and null counts) and
/// OffsetIndex (per page locations). The engine writes them and never reads them.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace vexil::parquet::format {

/// Whether the pages' bounds are ordered across pages; any 32-bit value is written as held.
enum class BoundaryOrder : int32_t { UNORDERED = 0, ASCENDING = 1, DESCENDING = 2 };

/// One entry per page, in page order.
struct ColumnIndex {
  /// True when the page holds only nulls (its bounds then mean nothing).
  std::vector<bool> null_pages;
  std::vector<std::vector<uint8_t>> min_values;
  std::vector<std::vector<uint8_t>> max_values;
  BoundaryOrder boundary_order = BoundaryOrder::UNORDERED;
  std::optional<std::vector<int64_t>> null_counts;
  std::optional<std::vector<int64_t>> repetition_level_histograms;
  std::optional<std::vector<int64_t>> definition_level_histograms;
};

/// Where a page starts (its header), how many bytes it takes with its header, and its first row
/// within the row group.
struct PageLocation {
  int64_t offset = 0;
  int32_t compressed_page_size = 0;
  int64_t first_row_index = 0;
  bool operator==(const PageLocation&) const = default;
};

struct OffsetIndex {
  std::vector<PageLocation> page_locations;
  std::optional<std::vector<int64_t>> unencoded_byte_array_data_bytes;
};

}  // namespace vexil::parquet::format
