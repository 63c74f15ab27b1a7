/// Reading one row group of an in-memory Parquet file: projected columns through the page
/// decoders, the sort flags its footer declares, and the hive partition columns of the file.
#pragma once

#include <absl/container/flat_hash_map.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "vexil-core/chunked_array/flags.h"
#include "vexil-core/frame/frame.h"
#include "vexil-io/parquet/read/read_core.h"
#include "vexil-parquet/parquet/arrow/read/deserialize/row_filter.h"
#include "vexil-utils/hash_seeds.h"

namespace vexil::io {

/// Column index in the reader schema -> the order its row group declares.
using SortingMap = absl::flat_hash_map<uint32_t, Sortedness, SeededHash>;

/// Returns the sorting map of a row group's SortingColumn list (a later entry of one column wins).
SortingMap sorting_map_for_row_group(const parquet::RowGroupMetadata& row_group);
/// Sets the sort flag of `s` when `column_index` is in the map and `s` is an 8- to 64-bit integer
/// Series; with VEXIL_VERBOSE writes "Parquet conserved SortingColumn for column chunk of '{}' to {}".
void apply_sorting_column_flag(Series& s, uint32_t column_index, const SortingMap& map);

/// Returns `length` nulls of `field`'s type, made the way decoded columns are (through their Arrow
/// array), so a type without a Series is the same error as for decoded values, never a stop.
Result<Series> null_series_of_field(const NameStr& name, const arrow::Field& field, size_t length);

/// Decodes field `i` of `schema` from the row group's chunks under `filter`. A field the row group
/// lacks becomes an all-null column of `null_length` rows of the field's type. `position` (the
/// row group's index and the file's row-group count) is named in errors about values.
Result<Column> read_projected_column(size_t i, const parquet::RowGroupMetadata& row_group,
                                     std::pair<size_t, size_t> position,
                                     const std::optional<parquet::RowFilter>& filter,
                                     const parquet::ArrowFieldSchema& schema, const ColumnStore& store,
                                     const SortingMap& sorting, uint64_t null_length);

/// Adds the hive columns to `frame` as Scalar columns of `height` rows, placed by their position in
/// `schema` when the first key is a reader column, else appended.
Status materialize_hive_columns(DataFrame& frame, const parquet::ArrowFieldSchema& schema,
                                const std::optional<std::vector<Series>>& hive_columns, size_t height);
/// Merges two column sequences that are each in schema order into `out` (A wins ties).
void merge_by_schema_position(std::vector<Column> a, std::vector<Column> b, std::vector<Column>& out,
                              const parquet::ArrowFieldSchema& schema);

/// Returns the statistics of every reader-schema field in schema order: one-value bounds and null
/// count for a field of one flat leaf whose chunk stores them, an entry without arrays otherwise.
/// Undecodable statistics are ComputeError "parquet: ...".
Result<std::vector<ColumnStats>> collect_batch_stats(const parquet::RowGroupMetadata& row_group,
                                                     const parquet::ArrowFieldSchema& schema);

/// Returns whether the row group must be read under the predicate's statistics: without a
/// predicate (or with VEXIL_NO_PARQUET_STATISTICS set) always true, silently. The hive columns
/// join the statistics with their value as both bounds. A ColumnNotFound of the check is the
/// result; any other failure of the check reads the group. With VEXIL_VERBOSE writes whether the
/// group "must be read" or "can be skipped".
Result<bool> row_group_should_read(const PushedPredicate* predicate, const parquet::RowGroupMetadata& row_group,
                                   const parquet::ArrowFieldSchema& schema,
                                   const std::optional<std::vector<Series>>& hive_columns);

/// Adds a UInt32 row-number column named `name` at position 0, counting from `first`; a value past
/// 2^32 - 1 is the row-count overflow error.
Status frame_add_row_index(DataFrame& frame, const NameStr& name, uint64_t first);

}  // namespace vexil::io
