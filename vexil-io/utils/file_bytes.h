/// Reading a named file's bytes with ordinary I/O, and the I/O error that names the file.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "vexil-error/result.h"

namespace vexil::io {

/// Returns the IO error for a failed operation on `path`: the system text, ": " and the path (its
/// last 88 bytes after "..." when longer, unless verbose logging is on).
EngineError io_error_with_path(std::string_view path, int errno_value);

/// Reads the whole file at `path` (bytes, any encoding). Plain reads rather than a mapping, so a
/// file truncated meanwhile yields fewer bytes instead of a fatal signal.
Result<std::vector<uint8_t>> read_file_bytes(std::string_view path);

}  // namespace vexil::io
