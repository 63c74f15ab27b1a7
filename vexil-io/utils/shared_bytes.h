/// Immutable input bytes with a shared owner.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "vexil-io/utils/file_bytes.h"

namespace vexil::io {

/// A byte range kept alive by `owner` (an owned buffer) or borrowed from the caller (no owner; the
/// caller keeps it alive and unchanged while any reader uses it). Cheap to copy; safe to read from
/// many threads.
struct SharedBytes {
  std::shared_ptr<const void> owner;
  std::span<const uint8_t> bytes;
  /// Set only for bytes a reader read from a file itself (ScanSource::read_all): the block inside
  /// `owner` whose pages may be handed back once parsed. Null for caller-provided buffers.
  const FileBlock* discardable = nullptr;

  /// Hands the whole pages of `range` (a part of `bytes` that nothing will read again) back to the
  /// system, but only for discardable bytes whose owner this copy alone holds; otherwise a no-op.
  /// After a release the range must not be read again.
  void release_consumed(std::span<const uint8_t> range) const {
    if (discardable != nullptr && owner.use_count() == 1) {
      discardable->release_pages(range.data(), range.size());
    }
  }

  /// Takes `data` over as owned bytes.
  static SharedBytes from_vector(std::vector<uint8_t> data);
  /// Borrows `data` (see above).
  static SharedBytes borrowed(std::span<const uint8_t> data) { return {nullptr, data, nullptr}; }

  size_t size() const { return bytes.size(); }
  bool empty() const { return bytes.empty(); }
};

}  // namespace vexil::io
