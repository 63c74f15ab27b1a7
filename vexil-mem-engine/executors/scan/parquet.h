/// ParquetScanExecNode: the leaf node that reads one or more Parquet inputs into one frame.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "vexil-io/parquet/read/read_core.h"
#include "vexil-mem-engine/executors/executor.h"
#include "vexil-parquet/parquet/metadata/file_metadata.h"
#include "vexil-plan/dsl/scan_options.h"
#include "vexil-plan/dsl/scan_sources.h"
#include "vexil-plan/dsl/hive_partitions.h"

namespace vexil::mem {

/// Reads Parquet inputs (paths, open files or buffers) in source order, in parallel batches of at
/// most min(threads, 128) files: each file's row count from its footer, the scan's row slice
/// spread over the files, one ParquetFileReader per file checked against the first file's
/// schema, and the frames concatenated. The predicate filters the concatenated frame.
class ParquetScanExecNode final : public ExecNode, public FileScanReader {
 public:
  ParquetScanExecNode(plan::ScanInputs sources, plan::FileInfo file_info,
                      std::shared_ptr<const std::vector<plan::HivePartitions>> hive_parts, EvalExprRef predicate,
                      plan::ParquetOptions options, plan::FileScanOptions file_options,
                      std::shared_ptr<const parquet::FileMetadata> metadata)
      : sources_(std::move(sources)),
        file_info_(std::move(file_info)),
        hive_parts_(std::move(hive_parts)),
        predicate_(std::move(predicate)),
        options_(std::move(options)),
        file_options_(std::move(file_options)),
        metadata_(std::move(metadata)) {}

  Result<DataFrame> execute(expr::RunState& state) override;
  std::string_view kind_name() const override { return "ParquetScanExecNode"; }

  Result<DataFrame> read_frame(std::shared_ptr<const std::vector<NameStr>> with_columns,
                               std::optional<std::pair<int64_t, uint64_t>> slice, EvalExprRef predicate,
                               std::optional<plan::RowIndex> row_index) override;
  Result<SchemaRef> file_schema() override;
  Result<uint32_t> file_row_count() override;

 private:
  struct FileEntry;

  Result<DataFrame> parquet_scan_read();
  // The whole bytes of input `i`, those planning left for the scan when it did.
  Result<::vexil::SharedBytes> input_bytes(size_t i) const;
  Result<std::shared_ptr<const parquet::FileMetadata>> first_file_metadata();
  Result<FileEntry> open_file_reader(size_t i, io::ParquetParallelMode mode);
  Result<uint64_t> count_file_rows(size_t i);

  plan::ScanInputs sources_;
  plan::FileInfo file_info_;
  std::shared_ptr<const std::vector<plan::HivePartitions>> hive_parts_;
  EvalExprRef predicate_;
  plan::ParquetOptions options_;
  plan::FileScanOptions file_options_;
  std::shared_ptr<const parquet::FileMetadata> metadata_;
};

}  // namespace vexil::mem
