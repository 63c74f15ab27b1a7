/// The number of rows a streaming source aims to put into one chunk.
#pragma once

#include <cstdint>

#include "vexil-error/result.h"

namespace vexil::pipe {

/// Returns VEXIL_STREAMING_CHUNK_SIZE when set (read at every call; an unsigned decimal with one
/// optional "+", used unchanged), else max(50000 / max(n_columns, 1) * max(12 / n_threads, 1), 1000).
/// An unparsable value is ComputeError "could not parse 'VEXIL_STREAMING_CHUNK_SIZE' env var".
/// `n_threads` must be at least 1 when the variable is unset (a panic otherwise).
Result<uint64_t> streaming_chunk_size(uint64_t n_columns, uint64_t n_threads);

}  // namespace vexil::pipe
