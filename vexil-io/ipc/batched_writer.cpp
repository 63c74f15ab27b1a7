/// The batched IPC frame writer over the record-batch walk of a frame.
#include "vexil-io/ipc/batched_writer.h"

#include "vexil-core/datatypes/arrow_convert.h"
#include "vexil-core/frame/record_batch.h"
#include "vexil-error/macros.h"

namespace vexil::io {

Result<IpcBatchedWriter> ipc_batched_writer_new(IpcWriterSettings settings, const Schema& schema) {
  // Levels at or above kNewestCompatLevel all convert alike, because the comparison yields a
  // single flag for the schema conversion.
  auto arrow_schema = std::make_shared<const ArrowSchema>(schema_to_arrow_schema(schema, settings.compat_level >= kNewestCompatLevel));
  settings.custom_metadata.reset();
  VEXIL_ASSIGN_OR_RETURN(arrow::ipc::IpcFileWriter writer,
                         arrow::ipc::IpcFileWriter::try_new(std::move(settings.file), std::move(arrow_schema),
                                                            std::nullopt, settings.compression));
  // The level travels with the writer because ipc_write_frame converts each later frame at it. A
  // different level there could produce arrays whose types disagree with the schema already given
  // to the file.
  return IpcBatchedWriter{std::move(writer), settings.compat_level};
}

Status ipc_write_frame(IpcBatchedWriter& writer, const DataFrame& frame) {
  FrameRecordBatches batches = frame_record_batches(frame, writer.compat_level, true);
  // The walk ends at an empty optional, so a frame that yields no batch writes nothing and still
  // succeeds.
  while (std::optional<RecordBatch> batch = batches.next()) {
    VEXIL_TRY(writer.writer.write(batch->height, batch->arrays));
  }
  return ok();
}

}  // namespace vexil::io
