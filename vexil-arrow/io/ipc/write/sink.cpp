/// Full writes over partial ones, and the file sink over the file's own writes.
#include "vexil-arrow/io/ipc/write/sink.h"

#include <cerrno>

namespace vexil::arrow::ipc {

Status write_fully(ByteSink& sink, std::span<const uint8_t> bytes) {
  while (!bytes.empty()) {
    VEXIL_ASSIGN_OR_RETURN(size_t n, sink.write_some(bytes));
    if (n == 0) return EngineError::io(IoError{EIO, "failed to write whole buffer"});
    bytes = bytes.subspan(n);
  }
  return ok();
}

// The file's own write loop retries short writes and EINTR, so a call takes every byte or fails.
Result<size_t> FileSink::write_some(std::span<const uint8_t> bytes) {
  VEXIL_TRY(file_->write_all(bytes));
  return bytes.size();
}

}  // namespace vexil::arrow::ipc
