/// The CSV file sink: chunks sent whole to one writer thread that combines and writes them.
#include "vexil-pipe/executors/sinks/output/csv.h"

#include "vexil-core/frame/layout.h"
#include "vexil-error/macros.h"
#include "vexil-io/utils/writeable.h"
#include "vexil-pipe/executors/sinks/output/file_writer.h"
#include "vexil-utils/worker_pool.h"

namespace vexil::pipe {

void make_contiguous(DataFrame& frame) {
  for (const Column& c : frame.columns()) {
    const Series* s = c.as_series_column();
    if (s == nullptr) continue;
    if (s->n_chunks() >= 2) frame_rechunk_series_columns(frame);
    return;
  }
}

Status CsvChunkWriter::write_out(DataFrame frame) {
  make_contiguous(frame);
  return writer_.write_frame(frame);
}

Status CsvChunkWriter::write(DataFrame frame) {
  for (DataFrame& out : combiner_.add(std::move(frame))) VEXIL_TRY(write_out(std::move(out)));
  return ok();
}

Status CsvChunkWriter::finish() {
  if (std::optional<DataFrame> tail = combiner_.finish()) VEXIL_TRY(write_out(std::move(*tail)));
  return writer_.complete();
}

namespace {

// The temporary file and what writes into it; a failed write names the destination (a full disk).
class CsvFileState {
 public:
  CsvFileState(io::ReplacingFile target, const io::CsvWriterOptions& options, std::vector<std::string> names)
      : target_(std::move(target)),
        file_(target_.take_file()),
        output_(*this),
        writer_(output_, options, std::move(names)) {}

  Status write(DataFrame frame) { return writer_.write(std::move(frame)); }
  /// Writes what is held back and closes the temporary file (on the writer thread).
  Status finish() {
    VEXIL_TRY(writer_.finish());
    if (Status st = file_.close_checked(); !st) return with_path(std::move(st));
    return ok();
  }
  /// Moves the finished file over the destination.
  Status commit() { return target_.commit(); }

 private:
  class Output final : public io::CsvOutput {
   public:
    explicit Output(CsvFileState& state) : state_(state) {}
    Status write_all(std::string_view bytes) override {
      return state_.with_path(state_.file_.write_all({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}));
    }

   private:
    CsvFileState& state_;
  };

  Status with_path(Status st) const {
    if (!st && st.error().io_error() != nullptr) return io_error_with_path(target_.path(), *st.error().io_error());
    return st;
  }

  io::ReplacingFile target_;
  File file_;
  Output output_;
  CsvChunkWriter writer_;
};

class CsvPipeSink final : public PipeSink {
 public:
  CsvPipeSink(std::shared_ptr<CsvFileState> state, FileWriterLink<DataFrame> link)
      : state_(std::move(state)), link_(std::move(link)) {}

  Result<SinkProgress> push_chunk(const PipeContext&, ChunkBatch chunk) override {
    if (chunk.frame.height() > 0) VEXIL_TRY(link_.send(chunk.chunk_no, std::move(chunk.frame)));
    return SinkProgress::CanHaveMoreInput;
  }

  void merge_from(PipeSink&) override {}

  PipeSinkPtr fork(size_t) const override { return std::make_unique<CsvPipeSink>(state_, link_); }

  Result<SinkOutput> finish(const PipeContext& context) override {
    VEXIL_TRY(link_.finish());
    // A stop is looked at before the file replaces the old one, never after: a stopped sink leaves
    // the old file, and one that replaced it succeeded.
    VEXIL_TRY(context.state.should_stop());
    VEXIL_TRY(state_->commit());
    return SinkOutput::frame(DataFrame());
  }

  // The name every file sink reports.
  std::string_view kind_name() const override { return "parquet_sink"; }

 private:
  std::shared_ptr<CsvFileState> state_;
  FileWriterLink<DataFrame> link_;
};

}  // namespace

Result<PipeSinkPtr> open_csv_sink(std::string_view path, const io::CsvWriterOptions& options, const SchemaRef& schema) {
  io::CsvWriterOptions o = options;
  if (o.batch_size == 0) o.batch_size = 1;
  if (!o.serialize_options.time_format) o.serialize_options.time_format = "%T%.9f";
  std::vector<DataType> dtypes;
  std::vector<std::string> names;
  for (const auto& [name, dtype] : *schema) {
    names.emplace_back(name.view());
    dtypes.push_back(dtype);
  }
  VEXIL_TRY(io::csv_check_columns(dtypes, o.serialize_options));
  VEXIL_ASSIGN_OR_RETURN(io::ReplacingFile target, io::create_replacing_file(path));
  auto state = std::make_shared<CsvFileState>(std::move(target), o, std::move(names));

  const size_t n = thread_count();
  FileWriterCalls<DataFrame> calls;
  calls.write = [state](DataFrame frame) { return state->write(std::move(frame)); };
  calls.finish = [state]() { return state->finish(); };
  VEXIL_ASSIGN_OR_RETURN(FileWriterLink<DataFrame> link,
                         FileWriterLink<DataFrame>::start(2 * n, n, o.maintain_order, std::move(calls)));
  return PipeSinkPtr(std::make_unique<CsvPipeSink>(std::move(state), std::move(link)));
}

}  // namespace vexil::pipe
