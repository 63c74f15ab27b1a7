/// CsvPipeSource: the streaming source of a CSV scan, one file after another through the batched
/// CSV reader.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "vexil-io/csv/read/batched.h"
#include "vexil-io/csv/read/options.h"
#include "vexil-io/utils/scan_source.h"
#include "vexil-pipe/operators/source.h"
#include "vexil-plan/dsl/scan_options.h"
#include "vexil-plan/dsl/scan_sources.h"

namespace vexil::pipe {

/// Reads the paths of a CSV scan in order, each opened only when reading reaches it, and hands out
/// per call up to one frame per WorkerPool thread, parsed in parallel and numbered from the
/// process-wide chunk counter. Only the bytes of one call are held (see io::CsvBatchReader). A
/// slice of the scan options is applied exactly: its offset rows are skipped, its length limits
/// the rows handed out across files. Used by the driver's fetch task, one call at a time.
class CsvPipeSource final : public PipeSource {
 public:
  /// `held` holds what planning read of the inputs (schema inference), taken over instead of
  /// opening an input again: a pipe could not be read twice. May be null.
  CsvPipeSource(plan::ScanInputs inputs, SchemaRef output_schema, io::CsvReadOptions read_options,
                plan::FileScanOptions scan_options, std::shared_ptr<io::HeldScanSources> held, bool verbose);

  Result<SourcePoll> next_batches(const PipeContext& context) override;
  std::string_view kind_name() const override { return "csv"; }

 private:
  // Opens the next path, or leaves the reader closed at the end of the input.
  Status open_next_input();
  // Drops the rows of `frames` that the slice offset skips.
  void skip_leading_rows(std::vector<DataFrame>& frames);
  // `error` of reading the current path, told with that file (io::csv_input_error).
  EngineError current_input_error(EngineError error) const;

  plan::ScanInputs inputs_;
  SchemaRef output_schema_;
  io::CsvReadOptions read_options_;
  plan::FileScanOptions scan_options_;
  std::shared_ptr<io::HeldScanSources> held_;
  bool verbose_;
  size_t frames_per_call_;
  size_t next_path_index_ = 0;
  // Rows read from the files (before the slice offset is skipped) and rows handed out.
  uint64_t rows_read_ = 0;
  uint64_t rows_emitted_ = 0;
  SchemaRef reference_schema_;
  std::optional<io::CsvBatchReader> reader_;
  bool first_list_of_file_ = false;
  std::optional<std::string> file_path_;
};

/// Returns the CSV source of a scan (nothing is opened yet; it cannot fail); `held` as for
/// CsvPipeSource.
PipeSourcePtr new_csv_pipe_source(plan::ScanInputs sources, SchemaRef reader_schema, io::CsvReadOptions options,
                                  plan::FileScanOptions file_options, std::shared_ptr<io::HeldScanSources> held,
                                  bool verbose);

}  // namespace vexil::pipe
