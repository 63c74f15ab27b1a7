/// The Parquet file sink: encoding on the pushing workers, ordered appends on the writer thread.
#include "vexil-pipe/executors/sinks/output/parquet.h"

#include <optional>
#include <vector>

#include "vexil-error/macros.h"
#include "vexil-io/parquet/write/batched_writer.h"
#include "vexil-io/utils/writeable.h"
#include "vexil-parquet/parquet/error.h"
#include "vexil-parquet/parquet/write/file_sink.h"
#include "vexil-pipe/executors/sinks/output/file_writer.h"
#include "vexil-utils/worker_pool.h"

namespace vexil::pipe {

namespace {

// The file's bytes: buffered into the temporary file, which `commit` closes (a failed close is a
// lost write) and renames into place. Released uncommitted, the temporary file is removed.
class ReplacingByteSink final : public parquet::format::ByteSink {
 public:
  explicit ReplacingByteSink(io::ReplacingFile target) : target_(std::move(target)), inner_(target_.take_file()) {}
  std::expected<void, IoError> write_all(std::span<const uint8_t> bytes) override {
    return remember(inner_.write_all(bytes));
  }
  std::expected<void, IoError> flush() override { return remember(inner_.flush()); }
  /// The first failed write, whatever layer reported it (a record writer may keep only its kind).
  const std::optional<IoError>& failure() const { return failure_; }
  Status commit() {
    if (auto r = inner_.close(); !r) return io_error_with_path(target_.path(), std::move(r).error());
    return target_.commit();
  }
  /// The path the caller gave, which a failed write names (never the temporary file).
  const std::string& path() const { return target_.path(); }

 private:
  std::expected<void, IoError> remember(std::expected<void, IoError> r) {
    if (!r && !failure_) failure_ = r.error();
    return r;
  }

  io::ReplacingFile target_;
  parquet::FileSink inner_;
  std::optional<IoError> failure_;
};

// What the pushing forks and the writer thread share: the batched writer and the byte sink the
// thread commits.
struct SharedState {
  std::shared_ptr<io::ParquetBatchedWriter> writer;
  ReplacingByteSink* output = nullptr;  // owned by the writer's file writer
};

using RowGroups = std::vector<io::EncodedRowGroup>;

// A failed write of the file is reported as the system's IO error (a full disk) naming the output,
// which the layer that met it may have reduced to a format failure of its own.
Status with_output_failure(Status st, const SharedState& shared) {
  if (!st && shared.output->failure()) return io_error_with_path(shared.output->path(), *shared.output->failure());
  return st;
}

class ParquetPipeSink final : public PipeSink {
 public:
  ParquetPipeSink(std::shared_ptr<SharedState> shared, FileWriterLink<RowGroups> link)
      : shared_(std::move(shared)), link_(std::move(link)) {}

  Result<SinkProgress> push_chunk(const PipeContext&, ChunkBatch chunk) override {
    VEXIL_ASSIGN_OR_RETURN(RowGroups groups, shared_->writer->encode_frame(chunk.frame));
    // The frame goes before a send that may wait, so a blocked worker holds only encoded pages.
    chunk.frame = DataFrame();
    VEXIL_TRY(link_.send(chunk.chunk_no, std::move(groups)));
    return SinkProgress::CanHaveMoreInput;
  }

  void merge_from(PipeSink&) override {}

  PipeSinkPtr fork(size_t) const override { return std::make_unique<ParquetPipeSink>(shared_, link_); }

  Result<SinkOutput> finish(const PipeContext& context) override {
    VEXIL_TRY(link_.finish());
    // A stop is looked at before the file replaces the old one, never after: a stopped sink leaves
    // the old file, and one that replaced it succeeded.
    VEXIL_TRY(context.state.should_stop());
    VEXIL_TRY(with_output_failure(shared_->output->commit(), *shared_));
    return SinkOutput::frame(DataFrame());
  }

  std::string_view kind_name() const override { return "parquet_sink"; }

 private:
  std::shared_ptr<SharedState> shared_;
  FileWriterLink<RowGroups> link_;
};

}  // namespace

Result<PipeSinkPtr> open_parquet_sink(std::string_view path, const io::ParquetWriteOptions& options,
                                      const SchemaRef& schema) {
  VEXIL_ASSIGN_OR_RETURN(io::ReplacingFile target, io::create_replacing_file(path));
  auto output = std::make_unique<ReplacingByteSink>(std::move(target));
  ReplacingByteSink* raw = output.get();
  auto shared = std::make_shared<SharedState>();
  VEXIL_ASSIGN_OR_RETURN(shared->writer, io::ParquetBatchedWriter::try_new(std::move(output), *schema, options));
  shared->output = raw;

  const size_t n = thread_count();
  FileWriterCalls<RowGroups> calls;
  calls.write = [shared](RowGroups groups) {
    return with_output_failure(shared->writer->write_row_groups(std::move(groups)), *shared);
  };
  // The driving thread commits the file once the writer thread has ended it.
  calls.finish = [shared]() -> Status {
    Result<uint64_t> size = shared->writer->finish();
    return with_output_failure(size ? ok() : Status(std::move(size).error()), *shared);
  };
  VEXIL_ASSIGN_OR_RETURN(FileWriterLink<RowGroups> link,
                         FileWriterLink<RowGroups>::start(4 * n, n, true, std::move(calls)));
  return PipeSinkPtr(std::make_unique<ParquetPipeSink>(std::move(shared), std::move(link)));
}

}  // namespace vexil::pipe
