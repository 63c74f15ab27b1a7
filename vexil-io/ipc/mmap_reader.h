/// The IPC file read through the bytes of the whole file: mapped when the caller promises that no other
/// process changes the file, else read once into one owned block that plays the mapping's role.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "vexil-arrow/io/ipc/read/mmap.h"
#include "vexil-core/frame/frame.h"
#include "vexil-io/ipc/file_reader.h"

namespace vexil::io {

/// Turns exactly the mapped read's refusal of a compressed file (a ComputeError of that text, byte for
/// byte) into a warning on standard error and success; everything else passes unchanged.
Status mmap_fallback_check(Status attempt);

/// The whole file's bytes: a read-only mapping when `no_outside_writer`, else one owned read (a file
/// another process truncates cannot fault the arrays then). An empty file is never mapped.
Result<SharedBytes> ipc_file_bytes(const File& file, bool no_outside_writer);

/// Reads the file's batches over its bytes without copying their buffers: `projection` in the caller's
/// order (the frame's columns follow `schema`), cut to `n_rows`, with the row index; no rechunking.
Result<DataFrame> ipc_read_mapped(const IpcReader& reader, const std::optional<std::vector<size_t>>& projection,
                                  std::shared_ptr<const arrow::ArrowFieldSchema> schema);

}  // namespace vexil::io
