/// The mapped IPC read into a frame and its fallback for compressed files.
#include "vexil-io/ipc/mmap_reader.h"

#include <cstdio>

#include "vexil-core/frame/record_batch.h"
#include "vexil-core/frame/rows.h"
#include "vexil-core/frame/stack.h"
#include "vexil-error/macros.h"
#include "vexil-io/parquet/read/row_group.h"
#include "vexil-utils/diagnostics.h"
#include "vexil-utils/env_switches.h"

namespace vexil::io {

namespace ipc = arrow::ipc;

// The refusal is recognised by error kind and exact text together, so the mapped reader has to
// keep returning the shared constant unaltered for the fallback to work.
Status mmap_fallback_check(Status attempt) {
  if (!attempt.has_value() && attempt.error().kind() == ErrorKind::ComputeError &&
      attempt.error().message() == ipc::kMmapCompressedText) {
    write_diagnostic(
        "Could not memory_map compressed IPC file, defaulting to normal read. Toggle off 'memory_map' to silence "
        "this warning.\n");
    return ok();
  }
  return attempt;
}

Result<SharedBytes> ipc_file_bytes(const File& file, bool no_outside_writer) {
  VEXIL_ASSIGN_OR_RETURN(uint64_t size, file.size());
  if (size == 0) return SharedBytes::from_vector({});
  if (no_outside_writer) {
    VEXIL_ASSIGN_OR_RETURN(MemoryMap map, map_file(file));
    return SharedBytes(map);
  }
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  size_t got = 0;
  // One positioned read may return fewer bytes than asked for, so the loop goes on from `got`
  // until the buffer is full or a read returns 0, which marks the end of the file.
  while (got < bytes.size()) {
    VEXIL_ASSIGN_OR_RETURN(size_t n, file.read_at(got, std::span(bytes).subspan(got)));
    if (n == 0) break;
    got += n;
  }
  // A file that shrank meanwhile is read as what is left; its footer decides what that is worth.
  bytes.resize(got);
  return SharedBytes::from_vector(std::move(bytes));
}

Result<DataFrame> ipc_read_mapped(const IpcReader& reader, const std::optional<std::vector<size_t>>& projection,
                                  std::shared_ptr<const arrow::ArrowFieldSchema> schema) {
  VEXIL_ASSIGN_OR_RETURN(SharedBytes bytes, ipc_file_bytes(reader.file, reader.no_outside_writer));
  // The footer is parsed from these very bytes and not taken from `reader.metadata`, so the block
  // offsets and the data they point into come from the same view of the file.
  VEXIL_ASSIGN_OR_RETURN(ipc::IpcFileMetadata meta, ipc::read_ipc_file_metadata(ipc::BytesIpcSource(bytes.bytes())));
  VEXIL_ASSIGN_OR_RETURN(
      ipc::MmapBatchIter batches,
      ipc::MmapBatchIter::create(bytes, std::make_shared<const ipc::IpcFileMetadata>(std::move(meta)), projection));
  std::vector<DataFrame> frames;
  size_t read = 0;
  while (true) {
    VEXIL_ASSIGN_OR_RETURN(std::optional<ipc::IpcBatch> batch, batches.next());
    if (!batch) break;
    // `first` is the number of rows before this batch and must be taken before `read` advances, as
    // the row index starts from it.
    const size_t first = read;
    const size_t height = batch->length;
    read += height;
    VEXIL_ASSIGN_OR_RETURN(RecordBatch rb, RecordBatch::try_new(height, schema, std::move(batch->arrays)));
    VEXIL_ASSIGN_OR_RETURN(DataFrame frame, frame_from_record_batch(std::move(rb)));
    if (schema->len() == 0) frame.set_height(height);
    // The index is added before the cut below, so the rows kept are numbered the same as in an
    // uncut batch.
    if (reader.row_index) {
      VEXIL_TRY(frame_add_row_index(frame, reader.row_index->name, uint64_t(reader.row_index->offset) + first));
    }
    // Batches come whole, so the one that reaches the limit is cut afterwards. With `n_rows` 10
    // and batches of 6, the second brings `read` to 12, `before` is 6 and 4 rows are kept.
    // Reaching the limit exactly also stops here, sparing another batch.
    if (reader.n_rows && read >= *reader.n_rows) {
      size_t before = 0;
      for (const DataFrame& f : frames) before += f.height();
      // This cannot underflow: the loop would have ended earlier had the previous frames already
      // reached `n_rows`. For a limit of 0 the first batch is read and cut to no rows, which keeps
      // its columns.
      const size_t keep = *reader.n_rows - before;
      if (is_verbose_enabled()) {
        write_diagnostic(fmt::format(
            "sliced off {} rows of the 'DataFrame'. These lines were read because they were in a single chunk.\n",
            frame.height() - keep));
      }
      frames.push_back(frame_slice(frame, 0, keep));
      break;
    }
    frames.push_back(std::move(frame));
  }
  // Only a file without batches gets here, since a limit still leaves one frame, possibly of no
  // rows.
  if (frames.empty()) {
    std::vector<arrow::Field> fields;
    for (const auto& [name, field] : *schema) fields.push_back(field);
    VEXIL_ASSIGN_OR_RETURN(DataFrame out, frame_empty_from_arrow_fields(fields));
    if (reader.row_index) VEXIL_TRY(frame_add_row_index(out, reader.row_index->name, reader.row_index->offset));
    return out;
  }
  // Frames are stacked in file order, which the row index numbers rely on.
  return accumulate_frames_vertical(std::move(frames));
}

}  // namespace vexil::io
