/// BatchedCsvWriter: one CSV output written frame by frame, its byte-order mark and header once.
#pragma once

#include <string>
#include <vector>

#include "vexil-core/frame/frame.h"
#include "vexil-error/result.h"
#include "vexil-io/csv/write/options.h"
#include "vexil-io/csv/write/write_impl.h"

namespace vexil::io {

/// Writes the frames of one output in the order given. Before the first rows (or at `complete`
/// when no rows came) the byte-order mark and the header, as the options ask; the header names
/// the first frame's columns, or `schema_names` when no frame came. One thread at a time.
class BatchedCsvWriter {
 public:
  BatchedCsvWriter(CsvOutput& output, CsvWriterOptions options, std::vector<std::string> schema_names, size_t n_threads)
      : output_(output), options_(std::move(options)), schema_names_(std::move(schema_names)), n_threads_(n_threads) {}

  /// Writes the rows of `frame` (see `write_csv_rows`).
  Status write_frame(const DataFrame& frame);
  /// Writes what is still due when no frame came; nothing else.
  Status complete();

 private:
  Status write_preamble(std::span<const std::string_view> names);

  CsvOutput& output_;
  CsvWriterOptions options_;
  std::vector<std::string> schema_names_;
  size_t n_threads_;
  bool started_ = false;
};

}  // namespace vexil::io
