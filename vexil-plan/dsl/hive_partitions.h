/// Hive partition values: the key=value directory segments of a scan's paths as typed one-row
/// values per file.
#pragma once

#include <absl/functional/function_ref.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vexil-core/datatypes/schema.h"
#include "vexil-core/series/series.h"
#include "vexil-io/predicates.h"

namespace vexil::plan {

/// The partition values of one file: one ColumnStats per partition column (min and max both hold
/// the file's value as a one-row array, null for a missing value), ordered by the columns'
/// positions in the reader schema (columns it lacks last); `stats.schema` lists them in that order.
struct HivePartitions {
  io::BatchStats stats;
};

/// Returns (name, percent-decoded value) when `piece` is a segment: exactly one "=", no "*" in the
/// raw value, and a value that decodes to UTF-8.
std::optional<std::pair<std::string, std::string>> split_hive_segment(std::string_view piece);

/// Parses the partition values of `paths` (only '/' separates segments; the file name is never a
/// segment; the first `hive_start_idx` bytes are skipped). Returns null when there are no paths or
/// the first path has no segment and no schema is given. Values are typed by `schema`, else by the
/// reader schema for reader columns, else inferred over all paths (Boolean, Int64, Float64,
/// String). Errors: SchemaFieldNotFound "path contains column not present in the given Hive
/// schema: {name}, path = {path}", parse errors of the values.
Result<std::shared_ptr<const std::vector<HivePartitions>>> parse_hive_partitions(
    const std::vector<std::string>& paths, uint64_t hive_start_idx, const Schema* schema,
    const Schema& reader_schema, bool try_parse_dates);

/// Returns the file's partition values as one-row Series, in `stats` order.
Result<std::vector<Series>> hive_partition_columns(const HivePartitions& parts);

/// Returns the file's partitions restricted to the columns whose names `keep(name)` accepts, in
/// their order.
HivePartitions narrow_hive_partitions(const HivePartitions& parts,
                                      absl::FunctionRef<bool(std::string_view)> keep);

/// Inserts the fields of `first` and `second` (each already in schema order) into `result`,
/// interleaved by `position` (a name's index in a reference schema, none when absent) while both
/// sides have positioned fields; ties go to `first`, a first field of `first` without a position
/// counts as 0. Once a side runs out or reaches a field without a position, the rest of `first`
/// and then the rest of `second` are appended. A name inserted twice keeps its first position.
void merge_in_schema_order(std::vector<Field> first, std::vector<Field> second, Schema& result,
                           absl::FunctionRef<std::optional<size_t>(std::string_view)> position);

}  // namespace vexil::plan
