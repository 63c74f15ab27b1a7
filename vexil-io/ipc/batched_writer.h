/// The batched IPC frame writer: an IPC file for one engine Schema, to which whole DataFrames are
/// appended one record batch per chunk (spill files and IPC sinks).
#pragma once

#include <cstdint>
#include <memory>

#include "vexil-arrow/io/ipc/write/file_writer.h"
#include "vexil-core/datatypes/schema.h"
#include "vexil-core/frame/frame.h"
#include "vexil-core/frame/record_batch.h"
#include "vexil-utils/file.h"

namespace vexil::io {

/// What `ipc_batched_writer_new` consumes.
struct IpcWriterSettings {
  File file;
  /// Released, never written.
  std::shared_ptr<const arrow::FieldMetadata> custom_metadata;
  /// How engine types map to Arrow types (kNewestCompatLevel writes strings as views).
  uint16_t compat_level = kNewestCompatLevel;
  arrow::ipc::IpcCompression compression = arrow::ipc::IpcCompression::None;
};

/// A started IPC file writer and the compatibility level its frames are converted at. The owner
/// calls `finish` to write the footer. One thread at a time.
struct IpcBatchedWriter {
  arrow::ipc::IpcFileWriter writer;
  uint16_t compat_level = kNewestCompatLevel;

  Status finish() { return writer.finish(); }
};

/// Converts `schema` to Arrow fields at the settings' level, creates the file writer over the
/// settings' file and starts it (magic and Schema message). On a start error the file is closed and
/// the error returned.
Result<IpcBatchedWriter> ipc_batched_writer_new(IpcWriterSettings settings, const Schema& schema);

/// Writes every chunk position of `frame` (columns converted in parallel where that pays) as one
/// record batch, in order; stops at the first error, batches already written staying in the file.
/// The frame's chunks must be aligned.
Status ipc_write_frame(IpcBatchedWriter& writer, const DataFrame& frame);

}  // namespace vexil::io
