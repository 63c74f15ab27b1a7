/// Option records of scans and sinks that plans carry: FileScanOptions, HiveOptions, ScanKind,
/// FileInfo and SinkTarget.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "vexil-core/datatypes/arrow_convert.h"
#include "vexil-core/datatypes/schema.h"
#include "vexil-io/csv/read/options.h"
#include "vexil-io/csv/write/options.h"
#include "vexil-io/parquet/read/options.h"
#include "vexil-io/parquet/write/options.h"
#include "vexil-utils/vx_str/name_str.h"

namespace vexil::parquet {
class FileMetadata;
}  // namespace vexil::parquet

namespace vexil::io {
class HeldScanSources;
}  // namespace vexil::io

namespace vexil::plan {

/// Options of remote object stores. Remote reads are not available in this build, so the record
/// carries nothing; it keeps its place in the scan records.
struct CloudOptions {
  bool operator==(const CloudOptions&) const = default;
};

/// Names the row-number column and its first value.
struct RowIndex {
  NameStr name;
  uint32_t offset = 0;
  bool operator==(const RowIndex&) const = default;
};

/// Hive partitioning of a scan's paths.
struct HiveOptions {
  /// Absent: decided from the paths.
  std::optional<bool> enabled;
  /// Byte offset in each path from which partition segments may begin.
  uint64_t hive_start_idx = 0;
  SchemaRef schema;
  bool try_parse_dates = true;
};

/// Options shared by every file scan.
struct FileScanOptions {
  std::optional<std::pair<int64_t, uint64_t>> slice;
  std::shared_ptr<const std::vector<NameStr>> with_columns;
  bool cache = true;
  std::optional<RowIndex> row_index;
  bool rechunk = false;
  uint64_t file_counter = 0;
  HiveOptions hive_options;
  bool glob = true;
  std::optional<NameStr> include_file_paths;
  bool allow_missing_columns = false;
};

/// How a Parquet read is split across threads (None, Columns, RowGroups, Prefiltered, Auto).
using ParallelStrategy = io::ParquetParallelMode;

struct ParquetOptions {
  /// A schema the files must have, when given.
  SchemaRef schema;
  ParallelStrategy parallel = ParallelStrategy::Auto;
  bool low_memory = false;
  bool use_statistics = true;
};

/// Options and callable of a scan implemented outside the engine; defined with that facility.
struct AnonymousScanOptions;
class AnonymousScan;

/// What kind of file a scan reads, with its reader options.
struct ScanKind {
  struct Csv {
    io::CsvReadOptions options;
    std::optional<CloudOptions> cloud_options;
  };
  struct Parquet {
    ParquetOptions options;
    std::optional<CloudOptions> cloud_options;
    std::shared_ptr<const parquet::FileMetadata> metadata;
  };
  struct Anonymous {
    std::shared_ptr<const AnonymousScanOptions> options;
    std::shared_ptr<const AnonymousScan> function;
  };
  std::variant<Csv, Parquet, Anonymous> v;

  /// Returns "Csv", "Parquet" or "Anonymous".
  std::string_view name() const;
};

/// What is known of the files of a scan.
struct FileInfo {
  SchemaRef schema;
  /// The files' own schema, in Arrow or engine form.
  std::optional<std::variant<std::shared_ptr<const ArrowSchema>, SchemaRef>> reader_schema;
  /// (exact row count when known, estimated row count).
  std::pair<std::optional<uint64_t>, uint64_t> row_estimation{std::nullopt, 0};
  /// The bytes that working out this record read of each source (CSV inference), left for the
  /// scan to take so it reads none of them again; null when nothing was kept. Shared by copies.
  std::shared_ptr<io::HeldScanSources> held_sources;
};

/// Options of the file writers a sink uses.
using ParquetWriteOptions = io::ParquetWriteOptions;
using CsvWriterOptions = io::CsvWriterOptions;

/// Where the result of a plan goes.
struct SinkTarget {
  struct Memory {};
  struct File {
    std::shared_ptr<const std::string> path;
    std::variant<std::shared_ptr<const ParquetWriteOptions>, std::shared_ptr<const CsvWriterOptions>>
        file_type;
    std::optional<CloudOptions> cloud_options;
  };
  std::variant<Memory, File> v;

  bool is_memory() const { return v.index() == 0; }
};

}  // namespace vexil::plan
