/// Immutable input bytes with a shared owner, and reading a file into them.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "vexil-error/result.h"

namespace vexil::io {

/// A byte range kept alive by `owner` (an owned buffer) or borrowed from the caller (no owner; the
/// caller keeps it alive and unchanged while any reader uses it). Cheap to copy; safe to read from
/// many threads.
struct SharedBytes {
  std::shared_ptr<const void> owner;
  std::span<const uint8_t> bytes;

  /// Takes `data` over as owned bytes.
  static SharedBytes from_vector(std::vector<uint8_t> data);
  /// Borrows `data` (see above).
  static SharedBytes borrowed(std::span<const uint8_t> data) { return {nullptr, data}; }

  size_t size() const { return bytes.size(); }
  bool empty() const { return bytes.empty(); }
};

/// Reads the whole file at `path` with ordinary reads. Files are never memory-mapped here: a file
/// truncated by another process while mapped would kill the process with a bus error, and an empty
/// file cannot be mapped at all.
Result<SharedBytes> read_path_bytes(std::string_view path);

}  // namespace vexil::io
