/// The write options every page writer of a file reads.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "vexil-parquet/parquet/compression/codec.h"

namespace vexil::parquet {

/// Which statistics the page writers compute.
struct StatisticsOptions {
  /// Longest binary or text bound unless the options say otherwise.
  static constexpr size_t kDefaultBoundLength = 64;

  bool min_value = true;
  bool max_value = true;
  bool distinct_count = false;
  bool null_count = true;
  /// Longest minimum or maximum of a binary or text leaf, in bytes: longer ones are cut (the
  /// maximum rounded up) and marked not exact, in page headers, column indexes and chunk
  /// statistics alike. Absent: bounds are written whole.
  std::optional<size_t> bound_length = kDefaultBoundLength;

  /// Returns true when any statistic is wanted (pages then carry a Statistics record).
  bool any() const { return min_value || max_value || distinct_count || null_count; }
  /// Returns true when every page bound and null count is computed, the condition for writing a
  /// chunk's column index (a page without a minimum would pass for an all-null page).
  bool column_index() const { return min_value && max_value && null_count; }
  static StatisticsOptions none() { return {false, false, false, false}; }
};

/// Which data page header every data page of a file gets.
enum class DataPageVersion : uint8_t { V1 = 0, V2 = 1 };

/// The write options of one file, copied into every writer and never changed.
struct PageWriteOptions {
  StatisticsOptions statistics;
  PageCompression compression;
  DataPageVersion version = DataPageVersion::V1;
  /// Wanted upper size of a data page in bytes; 1 MiB when absent.
  std::optional<uint64_t> data_page_size;

  /// Returns the page size limit used to split a leaf: `data_page_size` capped at 0x7E000000,
  /// else 1 MiB.
  uint64_t page_size_limit() const {
    return data_page_size ? std::min<uint64_t>(*data_page_size, 0x7E000000ull) : 0x100000ull;
  }
};

}  // namespace vexil::parquet
