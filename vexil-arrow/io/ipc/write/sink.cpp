/// Full writes over partial ones, and the file sink over write(2).
#include "vexil-arrow/io/ipc/write/sink.h"

#include <unistd.h>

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

Result<size_t> FileSink::write_some(std::span<const uint8_t> bytes) {
  for (;;) {
    const ssize_t n = ::write(file_->fd(), bytes.data(), bytes.size());
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) return last_os_error();
  }
}

}  // namespace vexil::arrow::ipc
