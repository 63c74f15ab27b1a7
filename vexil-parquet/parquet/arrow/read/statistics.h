/// Footer statistics of one row group as the Arrow reader sees them: the statistics tree of a
/// field over its leaf chunks, and a leaf's statistics as one-value arrays of the column's type.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "vexil-arrow/array/array.h"
#include "vexil-arrow/datatypes/datatype.h"
#include "vexil-parquet/parquet/error.h"
#include "vexil-parquet/parquet/metadata/row_metadata.h"
#include "vexil-parquet/parquet/statistics/statistics.h"

namespace vexil::parquet {

/// The statistics of one leaf chunk with what types them.
struct LeafChunkStatistics {
  arrow::Field field;
  std::optional<LeafLogicalType> logical_type;
  ParquetPhysicalType physical_type;
  Statistics statistics;
};

/// A leaf's statistics as arrays: each present bound is one element without validity; an absent
/// bound is a null handle.
struct LeafStatsArrays {
  std::optional<uint64_t> null_count;
  std::optional<uint64_t> distinct_count;
  arrow::ArrayRef min_value;
  arrow::ArrayRef max_value;
};

/// Converts a leaf's statistics by the column's Arrow type and physical type: integers narrowed
/// to their width, Date64 from days, timestamps rescaled to the field's unit, INT96 to
/// nanoseconds, Float16 bytes widened, decimals sign-extended, texts checked as UTF-8 ("Invalid
/// UTF8 in Statistics"). A float column's maximum is NaN, the engine's greatest value, since
/// writers leave NaN out of the bounds they store. A decimal wider than its type holds is
/// FeatureNotSupported. A pair the conversion does not know, or a variant that does not fit the
/// type, keeps only the counts.
ParquetResult<LeafStatsArrays> statistics_to_arrays(LeafChunkStatistics stats);

struct FieldStatistics;
using FieldStatisticsBox = std::unique_ptr<FieldStatistics>;

/// The statistics tree of a field, one node per level of its type.
struct FieldStatistics {
  struct Leaf {
    LeafChunkStatistics stats;
  };
  struct List {
    FieldStatisticsBox child;
  };
  struct FixedSizeList {
    FieldStatisticsBox child;
    size_t size = 0;
  };
  struct Struct {
    std::vector<FieldStatisticsBox> children;
  };
  struct Dictionary {
    arrow::IntegerType key;
    FieldStatisticsBox values;
    bool sorted = false;
  };
  std::variant<Leaf, List, FixedSizeList, Struct, Dictionary> node;
};

/// The chunk positions of one field and the row group they index; moves forward one position per
/// leaf.
struct StatisticsCursor {
  const RowGroupMetadata* row_group = nullptr;
  std::span<const size_t> positions;
  size_t next = 0;
};

/// Walks `field`'s type and its leaf chunks together, depth first. An Extension is walked as its
/// storage type and a Map as a list of its entries, so every leaf takes one position. A leaf
/// without statistics is none; metadata with more leaves than positions, or a position past the
/// row group's chunks, is OutOfSpec.
ParquetResult<FieldStatisticsBox> field_statistics(const arrow::Field& field,
                                                   StatisticsCursor& cursor);

}  // namespace vexil::parquet
