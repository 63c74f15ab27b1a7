/// A byte sink over an open file that gathers small writes (thrift headers) into large ones.
#pragma once

#include <cstdint>
#include <vector>

#include "vexil-parquet-format/thrift/protocol/byte_sink.h"
#include "vexil-utils/file.h"

namespace vexil::parquet {

/// Writes to a file it owns through a buffer; writes at least as large as the buffer go straight
/// through. `flush` must be called (and its failure reported) before the data counts as written;
/// the file closes when the sink goes. One thread at a time.
class FileSink final : public format::ByteSink {
 public:
  static constexpr size_t kBufferSize = size_t(1) << 20;

  explicit FileSink(File file) : file_(std::move(file)) { buffer_.reserve(kBufferSize); }
  std::expected<void, IoError> write_all(std::span<const uint8_t> bytes) override;
  std::expected<void, IoError> flush() override;
  /// Flushes and closes the file, reporting a failed close.
  std::expected<void, IoError> close();

 private:
  File file_;
  std::vector<uint8_t> buffer_;
};

}  // namespace vexil::parquet
