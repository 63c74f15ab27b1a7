/// The byte sink that thrift record writers and the Parquet file writer put bytes into.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "vexil-error/error.h"

namespace vexil::parquet::format {

/// Takes runs of bytes in order. A write either takes every byte or fails with the platform's
/// I/O error; nothing is taken back after a failure. One thread at a time.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  /// Writes all of `bytes`.
  virtual std::expected<void, IoError> write_all(std::span<const uint8_t> bytes) = 0;
  /// Hands on whatever the sink holds back; a sink that buffers nothing has nothing to do.
  virtual std::expected<void, IoError> flush() { return {}; }
};

/// A sink appending to a byte vector it borrows; never fails.
class VecSink final : public ByteSink {
 public:
  explicit VecSink(std::vector<uint8_t>& out) : out_(out) {}
  std::expected<void, IoError> write_all(std::span<const uint8_t> bytes) override {
    out_.insert(out_.end(), bytes.begin(), bytes.end());
    return {};
  }

 private:
  std::vector<uint8_t>& out_;
};

}  // namespace vexil::parquet::format
