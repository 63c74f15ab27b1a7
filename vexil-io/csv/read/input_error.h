/// The error of a failed CSV read, told as the user needs it: which file, and what it is when it
/// is no text at all.
#pragma once

#include <span>

#include "vexil-error/error.h"
#include "vexil-error/result.h"
#include "vexil-io/utils/scan_source.h"

namespace vexil::io {

/// Returns `error` of a CSV read of `input` with the file it happened in: a file that holds another
/// format becomes "'<path>' is a Parquet file, not CSV text" (Arrow IPC, zip, and xz, bzip2, gzip,
/// zstd and zlib compressed files likewise); an invalid UTF-8 sequence gets its byte offset and
/// line in the file, and a field or line the reader places by its byte offset gets its line too;
/// any other error about the input's bytes (I/O, parse, empty input) whose text does not name the
/// file already gets "reading '<path>': " in front (of the same kind). Errors of the query itself
/// stay as they are. Inputs that are not paths, and the error of a user's interrupt, are returned
/// as they are.
EngineError csv_input_error(const ScanSourceRef& input, EngineError error);

/// Refuses a path input that holds one of those formats, whose bytes could otherwise pass for a
/// header line and fail later with a misleading error, or none at all; `head` is the input's
/// first bytes as read for inference. Called once the input's schema is inferred.
Status check_csv_input(const ScanSourceRef& input, std::span<const uint8_t> head);

}  // namespace vexil::io
