/// Reading an Arrow IPC file into one DataFrame: columns by position or name, a row limit, a row
/// index and rechunking; the footer metadata is read once per reader.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vexil-arrow/io/ipc/read/reader.h"
#include "vexil-core/frame/frame.h"
#include "vexil-core/series/series.h"
#include "vexil-utils/file.h"

namespace vexil::io {

/// A row-index column: its name and the number of its first row.
struct IpcRowIndex {
  NameStr name;
  uint32_t offset = 0;
};

/// The options of one read and the open file (closed when the read ends).
struct IpcReader {
  std::optional<size_t> n_rows;
  /// Columns by position in the file's schema, in the order wanted.
  std::optional<std::vector<size_t>> projection;
  /// Columns by name; replaces `projection`.
  std::optional<std::vector<std::string>> columns;
  /// Partition values added as columns after the read, placed by the reader schema.
  std::optional<std::vector<Series>> hive_partition_columns;
  /// Reading over the file's whole bytes without copying the batches' buffers (uncompressed files;
  /// a compressed one falls back to the ordinary read with a warning).
  bool memory_map = false;
  /// The caller's promise that no other process writes or truncates the file (the engine's spill files):
  /// only then does `memory_map` really map it; otherwise the file is read once into memory.
  bool no_outside_writer = false;
  /// A String column of this name holding the path text in every row.
  std::optional<std::pair<NameStr, std::string>> file_path_column;
  std::optional<IpcRowIndex> row_index;
  File file;
  /// The file's schema when the caller knows it already.
  std::shared_ptr<const arrow::ArrowFieldSchema> schema;
  bool rechunk = false;
  /// The footer, read by the first `ipc_file_metadata`.
  std::shared_ptr<const arrow::ipc::IpcFileMetadata> metadata;
};

/// Returns the file's footer metadata, reading it on the first call only.
Result<std::shared_ptr<const arrow::ipc::IpcFileMetadata>> ipc_file_metadata(IpcReader& reader);

/// Reads the file into one frame. Errors of the footer, a batch or a column conversion end the read;
/// a name missing from the schema is ColumnNotFound "{} not found".
Result<DataFrame> ipc_reader_finish(IpcReader reader);

}  // namespace vexil::io
