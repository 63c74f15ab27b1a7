/// Reading a Parquet file's footer into the validated file metadata.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "vexil-error/result.h"
#include "vexil-parquet/parquet/metadata/file_metadata.h"
#include "vexil-utils/file.h"

namespace vexil::parquet {

/// Size of the first read from the end of a file; larger footers take a second read.
inline constexpr uint64_t kFooterTailRead = 64 * 1024;

/// Reads and validates the footer of an open file, reading at most 64 KiB from its end (and a
/// second time for a larger footer) without moving the descriptor. Also checks that every column
/// chunk lies inside the file.
ParquetResult<FileMetadata> read_file_metadata(const File& file);
/// Reads and validates the footer of a file held in memory, with the same steps and checks.
ParquetResult<FileMetadata> read_file_metadata(std::span<const uint8_t> file_bytes);
/// Decodes one thrift FileMetaData from the start of `bytes` under `budget` (the bytes behind it
/// are ignored) and validates it.
ParquetResult<FileMetadata> deserialize_metadata(std::span<const uint8_t> bytes, uint64_t budget);

/// Opens `path` and reads its footer; failures are engine errors ("parquet: ..." ComputeErrors,
/// IO errors naming the path).
Result<FileMetadata> read_file_metadata_at(std::string_view path);

}  // namespace vexil::parquet
