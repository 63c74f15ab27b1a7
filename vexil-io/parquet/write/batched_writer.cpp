/// The batched Parquet writer and row-group serialisation.
#include "vexil-io/parquet/write/batched_writer.h"

#include "vexil-core/frame/layout.h"
#include "vexil-core/frame/record_batch.h"
#include "vexil-error/macros.h"
#include "vexil-io/parquet/write/encodings.h"
#include "vexil-parquet/parquet/arrow/write/column_pages.h"
#include "vexil-parquet/parquet/arrow/write/schema.h"
#include "vexil-parquet/parquet/write/compression.h"

namespace vexil::io {

// Turns data frames into compressed Parquet row groups and feeds them to one file writer. try_new
// derives the schemas, leaf encodings and page options once; encode_frame then cuts a frame into
// record batches and sends each one with rows through serialize_row_group, and write_row_groups
// passes the results on. Encoding reads only members fixed at construction, while write_row_groups
// and finish share mutex_. finish must follow the last write, since it ends the file.
Result<EncodedRowGroup> serialize_row_group(std::span<const arrow::ArrayRef> arrays,
                                            std::span<const parquet::SchemaNode> parquet_types,
                                            std::span<const std::vector<parquet::Encoding>> encodings,
                                            const parquet::PageWriteOptions& options) {
  EncodedRowGroup out;
  // The shortest list bounds the loop: 3 arrays with 2 types and 2 encoding lists stop after i =
  // 1.
  const size_t n = std::min({arrays.size(), parquet_types.size(), encodings.size()});
  for (size_t i = 0; i < n; ++i) {
    VEXIL_ASSIGN_OR_RETURN(std::vector<parquet::PageStreamRef> streams,
                           parquet::array_to_column_pages(*arrays[i], parquet_types[i], options, encodings[i]));
    // A nested field yields one stream per leaf, so `out` is flat: its entries are leaves, not
    // fields.
    for (parquet::PageStreamRef& s : streams) {
      VEXIL_ASSIGN_OR_RETURN(std::vector<parquet::RawPage> pages,
                             parquet::compress_page_stream(std::move(s), options.compression));
      out.push_back(std::move(pages));
    }
  }
  return out;
}

Result<std::shared_ptr<ParquetBatchedWriter>> ParquetBatchedWriter::try_new(
    std::unique_ptr<parquet::format::ByteSink> output, const Schema& schema, ParquetWriteOptions options) {
  ArrowSchema arrow_schema = schema_to_arrow_schema(schema, true);
  VEXIL_ASSIGN_OR_RETURN(parquet::SchemaDescriptor parquet_schema, parquet::schema_descriptor_from_arrow(arrow_schema));
  VEXIL_ASSIGN_OR_RETURN(auto encodings, parquet_schema_encodings(arrow_schema));
  const parquet::PageWriteOptions page_options = page_write_options(options);
  // Both schemas are passed without a move because the return statement below still needs them.
  auto writer = std::make_unique<parquet::ParquetFileWriter>(std::move(output), parquet_schema, arrow_schema,
                                                             page_options, std::string("Vexil"));
  // The constructor is private, so make_shared could not reach it.
  return std::shared_ptr<ParquetBatchedWriter>(new ParquetBatchedWriter(
      std::move(arrow_schema), std::move(parquet_schema), std::move(encodings), page_options, std::move(writer)));
}

Result<std::vector<EncodedRowGroup>> ParquetBatchedWriter::encode_frame(const DataFrame& frame) const {
  // Declared outside the branch because `source` may point into it until the loop ends.
  std::optional<DataFrame> aligned;
  const DataFrame* source = &frame;
  if (frame_should_rechunk(frame)) {
    aligned = frame;
    frame_align_chunks_parallel(*aligned);
    source = &*aligned;
  }
  std::vector<EncodedRowGroup> out;
  FrameRecordBatches batches = frame_record_batches(*source, kNewestCompatLevel, false);
  while (auto batch = batches.next()) {
    // A frame without rows thus gives an empty list, for which write_row_groups writes nothing.
    if (batch->height == 0) continue;
    VEXIL_ASSIGN_OR_RETURN(EncodedRowGroup group,
                           serialize_row_group(batch->arrays, parquet_schema_.fields(), encodings_, options_));
    out.push_back(std::move(group));
  }
  return out;
}

Status ParquetBatchedWriter::write_row_groups(std::vector<EncodedRowGroup> row_groups) {
  std::lock_guard<std::mutex> lock(mutex_);
  // One lock spans the whole list, so the groups of one call stay adjacent in the file when
  // several threads write.
  for (EncodedRowGroup& g : row_groups) VEXIL_TRY(writer_->write(std::move(g)));
  return {};
}

Result<uint64_t> ParquetBatchedWriter::finish() {
  std::lock_guard<std::mutex> lock(mutex_);
  return writer_->end(std::nullopt);
}

}  // namespace vexil::io
