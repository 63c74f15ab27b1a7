/// The statistics records that scans fill and predicate checks read: one column's and one batch's.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "vexil-arrow/array/array.h"
#include "vexil-core/datatypes/dtype.h"
#include "vexil-core/datatypes/schema.h"
#include "vexil-error/result.h"

namespace vexil::io {

/// The statistics of one column of a batch; an absent statistic is a null array handle.
struct ColumnStats {
  Field field;
  arrow::SharedArray null_count;
  arrow::SharedArray min_value;
  arrow::SharedArray max_value;
};

/// The statistics of one row group or file: one ColumnStats per `schema` entry, in schema order.
struct BatchStats {
  SchemaRef schema;
  std::vector<ColumnStats> stats;
  std::optional<uint64_t> num_rows;
};

/// Returns the ColumnStats of `name`, or ColumnNotFound "unable to find column {}; valid columns: {}".
Result<const ColumnStats*> batch_stats_column(const BatchStats& stats, std::string_view name);
/// Returns the summed null count; none without a null-count array or when it is entirely null.
std::optional<uint64_t> column_stats_null_count(const ColumnStats& stats);

}  // namespace vexil::io
