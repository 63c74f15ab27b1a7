/// ParquetPipeSource: the streaming source of a Parquet scan, one file after another through the
/// batch reader; and ScanPredicate, a pipe expression as the readers' predicate.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "vexil-io/parquet/read/batch_reader.h"
#include "vexil-io/predicates.h"
#include "vexil-pipe/expressions/pipe_expr.h"
#include "vexil-pipe/operators/source.h"
#include "vexil-plan/dsl/hive_partitions.h"
#include "vexil-plan/dsl/scan_options.h"
#include "vexil-plan/dsl/scan_sources.h"

namespace vexil::pipe {

/// Presents a PipeExpr to the file readers: every operation forwards to the expression's own.
class ScanPredicate final : public io::PushedPredicate {
 public:
  explicit ScanPredicate(PipeExprRef expr) : expr_(std::move(expr)) {}
  Result<Series> evaluate(const DataFrame& frame) const override { return expr_->evaluate(frame); }
  void add_live_columns(std::vector<NameStr>& names) const override;
  const io::StatsChecker* stats_checker() const override { return expr_->stats_checker(); }

 private:
  PipeExprRef expr_;
};

/// Reads the scan's paths strictly in order; up to the prefetch size of them are opened ahead
/// (footer read, schema checked) while the oldest is read, `thread_count` frames of about the
/// streaming chunk size per call, numbered from the process-wide chunk counter. The slice is
/// spread over the files by their row counts (a file past its end is never opened), a row index
/// runs on across files. Used by the driver's fetch task, one call at a time.
class ParquetPipeSource final : public PipeSource {
 public:
  /// Fails with ComputeError "not yet implemented: Streaming scanning of in-memory buffers" for
  /// inputs that are not paths, and with ColumnNotFound "{name} not found" for a selected column
  /// the first file lacks. Opens nothing.
  static Result<PipeSourcePtr> make(
      plan::ScanInputs inputs, plan::ParquetOptions options,
      std::shared_ptr<const parquet::FileMetadata> first_footer, plan::FileScanOptions file_options,
      const plan::FileInfo& file_info,
      std::shared_ptr<const std::vector<plan::HivePartitions>> hive_parts, bool verbose,
      io::PushedPredicateRef predicate);

  Result<SourcePoll> next_batches(const PipeContext& context) override;
  std::string_view kind_name() const override { return "parquet"; }

 private:
  ParquetPipeSource() = default;
  Status open_next_input();

  plan::ScanInputs inputs_;
  plan::ParquetOptions options_;
  plan::FileScanOptions file_options_;
  std::shared_ptr<const parquet::FileMetadata> first_footer_;
  std::shared_ptr<const ArrowSchema> reference_schema_;
  std::shared_ptr<const ArrowSchema> selected_schema_;
  std::shared_ptr<const std::vector<plan::HivePartitions>> hive_parts_;
  io::PushedPredicateRef predicate_;
  std::deque<std::unique_ptr<io::ParquetBatchReader>> readers_;
  size_t thread_count_ = 1;
  uint64_t rows_opened_ = 0;
  size_t next_path_index_ = 0;
  size_t path_count_ = 0;
  uint64_t prefetch_size_ = 1;
  bool verbose_ = false;
  bool async_mode_ = false;
};

}  // namespace vexil::pipe
