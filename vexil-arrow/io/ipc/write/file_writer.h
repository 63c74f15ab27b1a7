/// The IPC file writer: the magic and the Schema message, one group of messages per chunk, and the
/// footer.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "vexil-arrow/io/ipc/write/dictionary.h"
#include "vexil-utils/file.h"

namespace vexil::arrow::ipc {

/// Where an IpcFileWriter is in its life.
enum class IpcWriterState : uint8_t { NotStarted = 0, Started = 1, Finished = 2 };

/// Writes one Arrow IPC file. `start` writes "ARROW1", two zeros and the Schema message; each
/// `write` the DictionaryBatch messages of the dictionaries new in the chunk, then its RecordBatch;
/// `finish` the end-of-stream marker, the footer (version V5, schema with the custom schema
/// metadata, the Blocks), its length and "ARROW1". Bytes go to the destination unbuffered, each
/// piece of a message as its own write. A failed call leaves the state as it was and writes nothing
/// further; bytes already written stay. The destination is owned (a File, closed with the writer)
/// or borrowed (a ByteSink the caller keeps alive). One thread at a time; movable.
class IpcFileWriter {
 public:
  /// Writes into `file`, which the writer owns. Without `ipc_fields` the layout of
  /// `ipc_fields_for_schema` is used. Writes nothing.
  IpcFileWriter(File file, std::shared_ptr<const ArrowFieldSchema> schema,
                std::optional<std::vector<IpcField>> ipc_fields, IpcCompression compression);
  /// Writes through `sink`, which the caller owns and keeps alive.
  IpcFileWriter(ByteSink& sink, std::shared_ptr<const ArrowFieldSchema> schema,
                std::optional<std::vector<IpcField>> ipc_fields, IpcCompression compression);

  /// Creates the writer over `file` and starts it.
  static Result<IpcFileWriter> try_new(File file, std::shared_ptr<const ArrowFieldSchema> schema,
                                       std::optional<std::vector<IpcField>> ipc_fields, IpcCompression compression);

  IpcFileWriter(IpcFileWriter&&) noexcept;
  IpcFileWriter& operator=(IpcFileWriter&&) = delete;
  ~IpcFileWriter();

  /// Writes the file head. ComputeError "out-of-spec: The IPC file can only be started once" unless
  /// the writer is NotStarted.
  Status start();
  /// Writes one chunk of `length` rows (one array per schema field). `ipc_fields` replaces the
  /// writer's layout for this chunk. ComputeError "out-of-spec: The IPC file must be started before
  /// it can be written to. Call `start` before `write`" unless Started.
  Status write(size_t length, std::span<const ArrayRef> arrays, const std::vector<IpcField>* ipc_fields = nullptr);
  /// Writes the file tail. ComputeError "out-of-spec: The IPC file must be started before it can be
  /// finished. Call `start` before `finish`" unless Started.
  Status finish();

  /// Sets the schema-level metadata written into the footer's schema (not the Schema message).
  void set_custom_schema_metadata(std::shared_ptr<const FieldMetadata> metadata) {
    custom_schema_metadata_ = std::move(metadata);
  }

  IpcWriterState state() const { return state_; }
  const std::vector<IpcBlock>& dictionary_blocks() const { return dictionary_blocks_; }
  const std::vector<IpcBlock>& record_batch_blocks() const { return record_batch_blocks_; }
  const std::shared_ptr<const ArrowFieldSchema>& schema() const { return schema_; }

 private:
  IpcFileWriter(ByteSink* sink, std::shared_ptr<const ArrowFieldSchema> schema,
                std::optional<std::vector<IpcField>> ipc_fields, IpcCompression compression);
  Status write_message(const EncodedIpcMessage& message, std::vector<IpcBlock>& blocks);

  std::unique_ptr<File> file_;
  std::unique_ptr<FileSink> file_sink_;
  ByteSink* sink_ = nullptr;
  std::shared_ptr<const ArrowFieldSchema> schema_;
  std::vector<IpcField> ipc_fields_;
  IpcCompression compression_ = IpcCompression::None;
  uint64_t block_offset_ = 0;
  std::vector<IpcBlock> dictionary_blocks_;
  std::vector<IpcBlock> record_batch_blocks_;
  IpcWriterState state_ = IpcWriterState::NotStarted;
  IpcDictionaryRegistry dictionaries_;
  IpcBodyWriter body_;
  EncodedIpcMessage scratch_;
  std::shared_ptr<const FieldMetadata> custom_schema_metadata_;
};

}  // namespace vexil::arrow::ipc
