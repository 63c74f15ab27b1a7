/// The Parquet file sink: encoding on the pushing workers, ordered appends on the writer thread.
#include "vexil-pipe/executors/sinks/output/parquet.h"

#include <map>
#include <optional>
#include <vector>

#include "vexil-error/macros.h"
#include "vexil-io/parquet/write/batched_writer.h"
#include "vexil-io/utils/writeable.h"
#include "vexil-parquet/parquet/error.h"
#include "vexil-parquet/parquet/write/file_sink.h"
#include "vexil-utils/channel.h"
#include "vexil-utils/owned_thread.h"
#include "vexil-utils/worker_pool.h"

namespace vexil::pipe {

namespace {

// The encoded row groups of one pushed chunk, or the end of the input (`end`).
struct RowGroupParcel {
  uint32_t chunk_no = 0;
  std::vector<io::EncodedRowGroup> groups;
  bool end = false;
};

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

// What every fork of one sink shares: the batched writer, the writer thread and the byte sink
// the thread commits. The thread is joined before the writer goes.
struct SharedState {
  std::shared_ptr<io::ParquetBatchedWriter> writer;
  ReplacingByteSink* output = nullptr;  // owned by the writer's file writer
  OwnedThread thread;
};

// Writes parcels in chunk order. Parcels of one batch arrive in any order, but every parcel of a
// batch is sent before any parcel of the next batch, and a batch holds at most `n` chunks; so once
// parcels of more than `n` chunk numbers wait, the smallest number belongs to a complete batch and
// every parcel before it was written. The parcels of one chunk (an operator may cut a chunk into
// several) come from one fork, one after the other, and are written in that order.
Status write_file(Receiver<RowGroupParcel> rx, SharedState* shared, size_t n) {
  std::map<uint32_t, std::vector<std::vector<io::EncodedRowGroup>>> pending;
  auto write_first = [&]() -> Status {
    auto first = pending.begin();
    std::vector<std::vector<io::EncodedRowGroup>> parts = std::move(first->second);
    pending.erase(first);
    for (auto& groups : parts) VEXIL_TRY(shared->writer->write_row_groups(std::move(groups)));
    return ok();
  };
  while (true) {
    std::optional<RowGroupParcel> item = rx.recv();
    // Every sender gone without the end marker: the run was abandoned; no footer is written.
    if (!item) return ok();
    if (item->end) break;
    pending[item->chunk_no].push_back(std::move(item->groups));
    while (pending.size() > n) VEXIL_TRY(write_first());
  }
  while (!pending.empty()) VEXIL_TRY(write_first());
  VEXIL_TRY(shared->writer->finish());
  return shared->output->commit();
}

// A failed write of the file is reported as the system's IO error (a full disk) naming the output,
// which the layer that met it may have reduced to a format failure of its own.
Status writer_thread_body(Receiver<RowGroupParcel> rx, SharedState* shared, size_t n) {
  Status st = write_file(std::move(rx), shared, n);
  if (!st && shared->output->failure()) return io_error_with_path(shared->output->path(), *shared->output->failure());
  return st;
}

class ParquetPipeSink final : public PipeSink {
 public:
  ParquetPipeSink(Sender<RowGroupParcel> tx, std::shared_ptr<SharedState> shared)
      : shared_(std::move(shared)), tx_(std::move(tx)) {}

  Result<SinkProgress> push_chunk(const PipeContext&, ChunkBatch chunk) override {
    VEXIL_ASSIGN_OR_RETURN(std::vector<io::EncodedRowGroup> groups, shared_->writer->encode_frame(chunk.frame));
    // The frame goes before a send that may wait, so a blocked worker holds only encoded pages.
    chunk.frame = DataFrame();
    if (!tx_.send(RowGroupParcel{chunk.chunk_no, std::move(groups), false})) return writer_failure();
    return SinkProgress::CanHaveMoreInput;
  }

  void merge_from(PipeSink&) override {}

  PipeSinkPtr fork(size_t) const override { return std::make_unique<ParquetPipeSink>(tx_, shared_); }

  Result<SinkOutput> finish(const PipeContext&) override {
    if (!tx_.send(RowGroupParcel{0, {}, true})) return writer_failure();
    // Only this sender may be left: the thread ends after the end marker.
    VEXIL_TRY(shared_->thread.join());
    return SinkOutput::frame(DataFrame());
  }

  std::string_view kind_name() const override { return "parquet_sink"; }

 private:
  // The writer thread stopped receiving: its own failure is the cause reported.
  EngineError writer_failure() const {
    Status st = shared_->thread.join();
    if (!st) return std::move(st).error();
    return EngineError::compute("parquet writer thread ended");
  }

  // Declared first, released last: the sender goes first, so the thread (joined by the shared
  // state's last holder) always sees its end.
  std::shared_ptr<SharedState> shared_;
  Sender<RowGroupParcel> tx_;
};

}  // namespace

Result<PipeSinkPtr> open_parquet_sink(std::string_view path, const io::ParquetWriteOptions& options,
                                      const SchemaRef& schema) {
  VEXIL_ASSIGN_OR_RETURN(io::ReplacingFile target, io::ReplacingFile::create(path));
  auto output = std::make_unique<ReplacingByteSink>(std::move(target));
  ReplacingByteSink* raw = output.get();
  auto shared = std::make_shared<SharedState>();
  VEXIL_ASSIGN_OR_RETURN(shared->writer, io::ParquetBatchedWriter::try_new(std::move(output), *schema, options));
  shared->output = raw;

  const size_t n = thread_count();
  auto [tx, rx] = make_channel<RowGroupParcel>(4 * n);
  // The thread holds the state through a plain pointer: the state outlives it (its last holder
  // joins it), and a handle inside the thread would keep the state alive forever.
  SharedState* state = shared.get();
  VEXIL_ASSIGN_OR_RETURN(shared->thread, OwnedThread::start([rx = std::move(rx), state, n]() mutable -> Status {
                           return writer_thread_body(std::move(rx), state, n);
                         }));
  return PipeSinkPtr(std::make_unique<ParquetPipeSink>(std::move(tx), std::move(shared)));
}

}  // namespace vexil::pipe
