/// The IPC file read into a frame: projection, batches cut to the rows wanted, stacking.
#include "vexil-io/ipc/file_reader.h"

#include "vexil-core/frame/layout.h"
#include "vexil-core/frame/record_batch.h"
#include "vexil-core/frame/rows.h"
#include "vexil-core/frame/stack.h"
#include "vexil-error/macros.h"
#include "vexil-io/ipc/mmap_reader.h"
#include "vexil-io/parquet/read/row_group.h"

namespace vexil::io {

namespace ipc = arrow::ipc;

namespace {

// Reads the batches with `p` (or every column), cut to `n_rows`, each a frame with its row index.
Result<DataFrame> frames_from_batches(const ipc::IpcSource& src, const ipc::IpcFileMetadata& meta,
                                      const std::optional<ipc::IpcProjection>& p, std::optional<size_t> n_rows,
                                      const std::optional<IpcRowIndex>& row_index,
                                      std::shared_ptr<const arrow::ArrowFieldSchema> schema, bool rechunk) {
  // Both buffers are declared outside the loop so that each batch read can reuse them.
  std::vector<uint8_t> message, scratch;
  VEXIL_ASSIGN_OR_RETURN(ipc::IpcDictionaries dicts, ipc::read_file_dictionaries(src, meta, scratch));
  std::vector<DataFrame> frames;
  // The block count comes from the file, so the reservation is capped at 1024 frames; a file with
  // more blocks just lets the vector grow.
  frames.reserve(std::min<size_t>(meta.blocks.size(), 1024));
  size_t read = 0;
  for (size_t i = 0; i < meta.blocks.size(); ++i) {
    // The limit is tested before a batch is read, so `n_rows` of 0 reads no batch and ends in the
    // empty frame below.
    if (n_rows && read >= *n_rows) break;
    // Each batch gets only what is left of the limit. With `n_rows` 10 and batches of 6 rows, the
    // first is read with limit 10 and gives 6, the second with limit 4, and the loop then stops.
    const std::optional<size_t> limit = n_rows ? std::optional<size_t>(*n_rows - read) : std::nullopt;
    VEXIL_ASSIGN_OR_RETURN(ipc::IpcBatch batch, ipc::read_record_batch_at(src, dicts, meta, p ? &p->sorted : nullptr,
                                                                          limit, i, message, scratch));
    // The batch was read with the sorted positions, while `schema` follows the caller's order.
    // This step has to come before the record batch is built, or arrays would be paired with the
    // wrong fields.
    if (p) batch = ipc::apply_ipc_projection(std::move(batch), *p);
    const size_t first = read;
    const size_t height = batch.length;
    read += height;
    VEXIL_ASSIGN_OR_RETURN(RecordBatch rb, RecordBatch::try_new(height, schema, std::move(batch.arrays)));
    VEXIL_ASSIGN_OR_RETURN(DataFrame frame, frame_from_record_batch(std::move(rb)));
    // Without columns there is nothing to take a height from, so it is set by hand; the row index
    // added next needs it.
    if (schema->len() == 0) frame.set_height(height);
    // The index continues across batches: with offset 5 and 6 rows already read, this batch starts
    // at 11. The sum is made in 64 bits so that it cannot wrap at the 32-bit offset type.
    if (row_index) VEXIL_TRY(frame_add_row_index(frame, row_index->name, uint64_t(row_index->offset) + first));
    frames.push_back(std::move(frame));
  }
  DataFrame out;
  // No batch was read, either because the file has none or because the limit is 0. The frame is
  // built from the schema so that the caller still gets the projected columns with their types,
  // and the row index if asked for.
  if (frames.empty()) {
    std::vector<arrow::Field> fields;
    for (const auto& [name, field] : *schema) fields.push_back(field);
    VEXIL_ASSIGN_OR_RETURN(out, frame_empty_from_arrow_fields(fields));
    if (row_index) VEXIL_TRY(frame_add_row_index(out, row_index->name, row_index->offset));
  } else {
    VEXIL_ASSIGN_OR_RETURN(out, accumulate_frames_vertical(std::move(frames)));
  }
  if (rechunk) frame_rechunk_parallel(out);
  return out;
}

// The file's own columns: the empty projection's height, or the batches read into one frame.
Result<DataFrame> ipc_read_columns(IpcReader& reader) {
  VEXIL_ASSIGN_OR_RETURN(std::shared_ptr<const ipc::IpcFileMetadata> meta, ipc_file_metadata(reader));
  VEXIL_ASSIGN_OR_RETURN(ipc::FileIpcSource src, ipc::FileIpcSource::open(reader.file));
  const arrow::ArrowFieldSchema& file_schema = *meta->schema;
  // Names are turned into positions and overwrite `projection`, so everything after this block
  // works on positions alone. The first unknown name ends the read before any batch is touched.
  if (reader.columns) {
    std::vector<size_t> projection;
    for (const std::string& name : *reader.columns) {
      const std::optional<size_t> i = file_schema.index_of(name);
      if (!i) return EngineError::column_not_found("{} not found", name);
      projection.push_back(*i);
    }
    reader.projection = std::move(projection);
  }
  if (reader.projection && reader.projection->empty()) {
    // Only the height is wanted: no batch is read.
    size_t height = 0;
    if (reader.n_rows) {
      height = *reader.n_rows;
    } else {
      VEXIL_ASSIGN_OR_RETURN(int64_t rows, ipc::count_ipc_rows(src));
      // A negative row count is taken as 0, since the cast to size_t would turn it into a huge
      // height.
      height = rows < 0 ? 0 : static_cast<size_t>(rows);
    }
    DataFrame frame;
    frame.set_height(height);
    return frame;
  }
  std::optional<ipc::IpcProjection> p;
  std::shared_ptr<const arrow::ArrowFieldSchema> schema = meta->schema;
  if (reader.projection) {
    // Positions past the schema end the read with the projection's own error.
    VEXIL_TRY(file_schema.project_positions(*reader.projection));
    // From here `schema` describes the projected columns in place of the whole file, and both the
    // mapped and the ordinary read build their frames from it.
    p = ipc::prepare_ipc_projection(file_schema, *reader.projection);
    schema = p->schema;
  }
  if (reader.memory_map) {
    Result<DataFrame> mapped = ipc_read_mapped(reader, reader.projection, schema);
    if (mapped) return mapped;
    // Any error but the refusal of a compressed file is returned here. After that one refusal
    // control falls through to the ordinary read below, which starts again from the first batch.
    VEXIL_TRY(mmap_fallback_check(std::move(mapped).error()));
  }
  return frames_from_batches(src, *meta, p, reader.n_rows, reader.row_index, schema, reader.rechunk);
}

// Adds the hive partition columns (placed by the reader schema) and the file-path column.
Status add_partition_and_path_columns(DataFrame& frame, const arrow::ArrowFieldSchema& reader_schema,
                                      const std::optional<std::vector<Series>>& hive,
                                      const std::optional<std::pair<NameStr, std::string>>& path) {
  // The height is taken before any column is added, so the hive columns and the path column both
  // match the rows read.
  const size_t height = frame.height();
  VEXIL_TRY(materialize_hive_columns(frame, reader_schema, hive, height));
  if (path) {
    // The path is stored as one scalar with a height, not as a string per row.
    Scalar label(DataType::string(), AnyValue::string_owned(path->second));
    frame_push_column_unchecked(frame, Column(ScalarColumn(path->first, std::move(label), height)));
  }
  return ok();
}

}  // namespace

// The result is cached in the reader, so metadata set beforehand by the caller is returned without
// opening the file. A failed read leaves the cache empty, and a later call tries again.
Result<std::shared_ptr<const ipc::IpcFileMetadata>> ipc_file_metadata(IpcReader& reader) {
  if (!reader.metadata) {
    VEXIL_ASSIGN_OR_RETURN(ipc::FileIpcSource src, ipc::FileIpcSource::open(reader.file));
    VEXIL_ASSIGN_OR_RETURN(ipc::IpcFileMetadata meta, ipc::read_ipc_file_metadata(src));
    reader.metadata = std::make_shared<const ipc::IpcFileMetadata>(std::move(meta));
  }
  return reader.metadata;
}

Result<DataFrame> ipc_reader_finish(IpcReader reader) {
  // The outcome is held unexamined until the file is closed; returning an error straight from this
  // line would skip the close.
  auto read = ipc_read_columns(reader);
  // The file is closed when the read ends, whatever its outcome.
  reader.file.close();
  VEXIL_ASSIGN_OR_RETURN(DataFrame frame, std::move(read));
  // `reader.metadata` is set whenever this line is reached: ipc_read_columns loads it first, and a
  // failed load has already returned above. A schema supplied by the caller takes precedence for
  // placing the hive columns.
  const std::shared_ptr<const arrow::ArrowFieldSchema> reader_schema =
      reader.schema ? reader.schema : reader.metadata->schema;
  VEXIL_TRY(add_partition_and_path_columns(frame, *reader_schema, reader.hive_partition_columns,
                                           reader.file_path_column));
  return frame;
}

}  // namespace vexil::io
