/// CsvScanExecNode: the leaf node that reads one or more CSV inputs into one frame.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "vexil-io/csv/read/options.h"
#include "vexil-io/csv/read/read_impl.h"
#include "vexil-mem-engine/executors/executor.h"
#include "vexil-plan/dsl/scan_options.h"
#include "vexil-plan/dsl/scan_sources.h"

namespace vexil::mem {

/// Reads CSV inputs (paths, open files or buffers), applying what the optimiser pushed into the scan:
/// the column selection, a slice of file rows (offset and length), a row-index column, a predicate
/// and a file-path column. Reads one input after another when rows must be counted across inputs,
/// otherwise in parallel batches on the WorkerPool. An input whose head planning read already
/// (FileInfo::held_sources) is read on from those bytes, and a row limit reads only the head its
/// rows need.
class CsvScanExecNode final : public ExecNode, public FileScanReader {
 public:
  CsvScanExecNode(plan::ScanInputs sources, plan::FileInfo file_info, io::CsvReadOptions options,
                  EvalExprRef predicate, plan::FileScanOptions file_options)
      : sources_(std::move(sources)),
        file_info_(std::move(file_info)),
        options_(std::move(options)),
        predicate_(std::move(predicate)),
        file_options_(std::move(file_options)) {}

  Result<DataFrame> execute(expr::RunState& state) override;
  std::string_view kind_name() const override { return "CsvScanExecNode"; }

  /// Performs the whole read; the record is left unchanged.
  Result<DataFrame> csv_scan_read() const;

  Result<DataFrame> read_frame(std::shared_ptr<const std::vector<NameStr>> with_columns,
                               std::optional<std::pair<int64_t, uint64_t>> slice, EvalExprRef predicate,
                               std::optional<plan::RowIndex> row_index) override;
  Result<SchemaRef> file_schema() override;
  Result<uint32_t> file_row_count() override;

  const plan::FileScanOptions& file_options() const { return file_options_; }
  const plan::ScanInputs& sources() const { return sources_; }

 private:
  struct ReadPlan;

  /// Reads input `i` with `options`, filtering its rows with `predicate` inside the reader.
  Result<DataFrame> csv_read_input(size_t i, const io::CsvReadOptions& options,
                                   std::shared_ptr<const io::PushedPredicate> predicate,
                                   bool run_async) const;
  Result<DataFrame> read_per_input(const ReadPlan& plan) const;
  Result<DataFrame> read_parallel(const ReadPlan& plan) const;
  /// Returns the bytes to parse of input 0: its own, or their decompressed form.
  Result<io::SharedBytes> first_input_bytes() const;

  plan::ScanInputs sources_;
  plan::FileInfo file_info_;
  io::CsvReadOptions options_;
  EvalExprRef predicate_;
  plan::FileScanOptions file_options_;
};

}  // namespace vexil::mem
