/// The buffered file sink.
#include "vexil-parquet/parquet/write/file_sink.h"

namespace vexil::parquet {

namespace {

// Gathers writes in memory and hands them to the file when the next one would not fit, on flush or
// on close, turning failures into IoError.
std::expected<void, IoError> io(Status s) {
  if (s) return {};
  const IoError* e = s.error().io_error();
  return std::unexpected(e != nullptr ? *e : IoError{0, s.error().display()});
}

}  // namespace

std::expected<void, IoError> FileSink::write_all(std::span<const uint8_t> bytes) {
  if (buffer_.size() + bytes.size() <= kBufferSize) {
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
    return {};
  }
  // Earlier bytes go out first, so the file keeps the order of the calls.
  if (auto r = flush(); !r) return r;
  if (bytes.size() >= kBufferSize) return io(file_.write_all(bytes));
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
  return {};
}

std::expected<void, IoError> FileSink::flush() {
  if (buffer_.empty()) return {};
  auto r = io(file_.write_all(buffer_));
  // Emptied even when the write failed, so a later flush does not send these bytes again.
  buffer_.clear();
  return r;
}

std::expected<void, IoError> FileSink::close() {
  if (auto r = flush(); !r) return r;
  return io(file_.close_checked());
}

}  // namespace vexil::parquet
