/// The IPC file writer's states, Blocks and footer.
#include "vexil-arrow/io/ipc/write/file_writer.h"

#include <limits>

#include "format_generated.h"
#include "vexil-arrow/io/ipc/write/schema.h"
#include "vexil-arrow/io/ipc/write/schema_internal.h"
#include "vexil-error/macros.h"

namespace vexil::arrow::ipc {

namespace f = ::vexil::arrow::ipc::fb;

// Delegates with a null sink, which the private constructor only stores, then fills in the real
// one. File and sink live on the heap, so sink_ still points to the right object after the writer
// itself is moved, as when try_new returns it.
IpcFileWriter::IpcFileWriter(File file, std::shared_ptr<const ArrowFieldSchema> schema,
                             std::optional<std::vector<IpcField>> ipc_fields, IpcCompression compression)
    : IpcFileWriter(nullptr, std::move(schema), std::move(ipc_fields), compression) {
  file_ = std::make_unique<File>(std::move(file));
  file_sink_ = std::make_unique<FileSink>(*file_);
  sink_ = file_sink_.get();
}

// The sink is borrowed and must outlive the writer. Nothing is written until start() is called.
IpcFileWriter::IpcFileWriter(ByteSink& sink, std::shared_ptr<const ArrowFieldSchema> schema,
                             std::optional<std::vector<IpcField>> ipc_fields, IpcCompression compression)
    : IpcFileWriter(&sink, std::move(schema), std::move(ipc_fields), compression) {}

IpcFileWriter::IpcFileWriter(ByteSink* sink, std::shared_ptr<const ArrowFieldSchema> schema,
                             std::optional<std::vector<IpcField>> ipc_fields, IpcCompression compression)
    : sink_(sink), schema_(std::move(schema)), compression_(compression) {
  // Reads schema_, not the parameter, which has been moved from by now. Without given layouts,
  // dictionary ids are numbered from 0 across the schema.
  ipc_fields_ = ipc_fields ? std::move(*ipc_fields) : ipc_fields_for_schema(*schema_);
  dictionaries_.refuse_replacement = true;
}

IpcFileWriter::IpcFileWriter(IpcFileWriter&&) noexcept = default;
IpcFileWriter::~IpcFileWriter() = default;

// Returns a writer that is already started, so the caller goes straight to write(); another
// start() would be refused.
Result<IpcFileWriter> IpcFileWriter::try_new(File file, std::shared_ptr<const ArrowFieldSchema> schema,
                                             std::optional<std::vector<IpcField>> ipc_fields,
                                             IpcCompression compression) {
  IpcFileWriter w(std::move(file), std::move(schema), std::move(ipc_fields), compression);
  VEXIL_TRY(w.start());
  return w;
}

Status IpcFileWriter::write_message(const EncodedIpcMessage& message, std::vector<IpcBlock>& blocks) {
  VEXIL_ASSIGN_OR_RETURN(auto sizes, write_ipc_message(*sink_, message));
  // The block takes the offset before it is advanced. At offset 200 with 136 metadata and 64 body
  // bytes, it records {200, 136, 64} and the next message begins at 400.
  blocks.push_back({static_cast<int64_t>(block_offset_), static_cast<int32_t>(sizes.first),
                    static_cast<int64_t>(sizes.second)});
  block_offset_ += sizes.first + sizes.second;
  return ok();
}

Status IpcFileWriter::start() {
  VEXIL_ENSURE(state_ == IpcWriterState::NotStarted, ComputeError,
               "out-of-spec: The IPC file can only be started once");
  // Six magic bytes and two zeros, so that the first message begins at an 8-byte boundary.
  uint8_t head[8] = {'A', 'R', 'R', 'O', 'W', '1', 0, 0};
  VEXIL_TRY(write_fully(*sink_, head));
  EncodedIpcMessage schema_message;
  schema_message.message = encode_ipc_schema_message(*schema_, ipc_fields_, std::nullopt);
  VEXIL_ASSIGN_OR_RETURN(auto sizes, write_ipc_message(*sink_, schema_message));
  // Counts the 8 leading bytes and the schema message, which gets no block of its own; the first
  // recorded block starts right after them.
  block_offset_ += 8 + sizes.first + sizes.second;
  state_ = IpcWriterState::Started;
  return ok();
}

Status IpcFileWriter::write(size_t length, std::span<const ArrayRef> arrays, const std::vector<IpcField>* ipc_fields) {
  VEXIL_ENSURE(state_ == IpcWriterState::Started, ComputeError,
               "out-of-spec: The IPC file must be started before it can be written to. Call `start` before `write`");
  // A layout passed here serves this call only. The schema message and the footer are built from
  // ipc_fields_, so its dictionary ids must agree with those.
  const std::vector<IpcField>& fields = ipc_fields ? *ipc_fields : ipc_fields_;
  VEXIL_ASSIGN_OR_RETURN(std::vector<EncodedIpcMessage> dictionaries,
                         encode_ipc_chunk(length, arrays, fields, dictionaries_, compression_, body_, scratch_));
  // Dictionaries precede the record batch whose keys refer to them, and their blocks go to a
  // separate list, as the footer indexes the two kinds apart.
  for (const EncodedIpcMessage& m : dictionaries) VEXIL_TRY(write_message(m, dictionary_blocks_));
  return write_message(scratch_, record_batch_blocks_);
}

Status IpcFileWriter::finish() {
  VEXIL_ENSURE(state_ == IpcWriterState::Started, ComputeError,
               "out-of-spec: The IPC file must be started before it can be finished. Call `start` before `finish`");
  // A zero length marks the end of the messages for readers that go through the file as a stream.
  VEXIL_TRY(write_ipc_continuation(*sink_, 0));
  // The footer: version V5, the schema with its custom metadata, and the Blocks.
  flatbuffers::FlatBufferBuilder b(1024);
  // Flatbuffers cannot nest objects under construction, so the schema and both block vectors are
  // complete before CreateFooter refers to them.
  auto schema = build_ipc_schema_table(b, *schema_, ipc_fields_, custom_schema_metadata_.get());
  auto to_fb = [](const std::vector<IpcBlock>& blocks) {
    std::vector<f::Block> out;
    out.reserve(blocks.size());
    for (const IpcBlock& x : blocks) out.emplace_back(x.offset, x.meta_data_length, x.body_length);
    return out;
  };
  auto dictionaries = b.CreateVectorOfStructs(to_fb(dictionary_blocks_));
  auto batches = b.CreateVectorOfStructs(to_fb(record_batch_blocks_));
  b.Finish(f::CreateFooter(b, 4, schema, dictionaries, batches));
  const size_t n = b.GetSize();
  VEXIL_ENSURE(n <= size_t(std::numeric_limits<int32_t>::max()), ComputeError,
               "IPC footer of {} bytes does not fit a 32-bit length", n);
  VEXIL_TRY(write_fully(*sink_, std::span(b.GetBufferPointer(), n)));
  uint8_t tail[10];
  const auto len = static_cast<uint32_t>(n);
  // The length is stored little-endian whatever the host order: 1000 (0x3E8) becomes E8 03 00 00.
  // Together with the closing magic it makes the last 10 bytes, from which a reader finds the
  // footer backwards.
  for (int i = 0; i < 4; ++i) tail[i] = static_cast<uint8_t>(len >> (8 * i));
  std::copy(kIpcMagic.begin(), kIpcMagic.end(), tail + 4);
  VEXIL_TRY(write_fully(*sink_, tail));
  dictionary_blocks_.clear();
  record_batch_blocks_.clear();
  // Set only after every write succeeded; from here on both write() and finish() are refused.
  state_ = IpcWriterState::Finished;
  return ok();
}

}  // namespace vexil::arrow::ipc
