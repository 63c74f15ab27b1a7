/// Byte destinations of the IPC file writer: a file descriptor (owned or borrowed) or memory.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "vexil-error/macros.h"
#include "vexil-error/result.h"
#include "vexil-utils/file.h"

namespace vexil::arrow::ipc {

/// A destination of bytes whose write may accept only part of what it is offered. One thread.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  /// Writes a prefix of `bytes` (retrying interrupted calls) and returns its length; 0 means the
  /// destination takes nothing more.
  virtual Result<size_t> write_some(std::span<const uint8_t> bytes) = 0;
};

/// Writes all of `bytes`, repeating partial writes; a write that accepts nothing fails with the IO
/// error "failed to write whole buffer". Bytes written before a failure stay written.
Status write_fully(ByteSink& sink, std::span<const uint8_t> bytes);

/// Writes to an open file with the operating system's write call, unbuffered. Holds the file by
/// reference: the caller keeps it open while the sink is used.
class FileSink final : public ByteSink {
 public:
  explicit FileSink(File& file) : file_(&file) {}
  Result<size_t> write_some(std::span<const uint8_t> bytes) override;

 private:
  File* file_;
};

/// Appends to a byte vector (tests and in-memory files).
class VecSink final : public ByteSink {
 public:
  Result<size_t> write_some(std::span<const uint8_t> bytes) override {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return bytes.size();
  }
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

}  // namespace vexil::arrow::ipc
