/// ScanWindows: one scan input read front to back by windows, holding only the bytes not consumed
/// yet, so an input far larger than memory streams through a bounded buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "vexil-error/result.h"
#include "vexil-io/utils/file_bytes.h"
#include "vexil-io/utils/scan_source.h"
#include "vexil-io/utils/shared_bytes.h"
#include "vexil-utils/file.h"

namespace vexil::io {

/// The unconsumed bytes of one input, from `offset()` on. A file is read with ordinary reads
/// (positioned reads for regular files), never mapped, so a file truncated or rewritten meanwhile
/// only ends the input early; a buffer in memory is viewed without copying. The held bytes move to
/// the front of one reused block when the front is consumed. Move-only; one thread at a time.
class ScanWindows {
 public:
  /// Continues `source` from its start: the bytes it holds are taken over (a parked path is opened
  /// again first), the rest is read on demand.
  static Result<ScanWindows> from_source(ScanSource source);

  ScanWindows(ScanWindows&&) noexcept = default;
  ScanWindows& operator=(ScanWindows&&) noexcept = default;

  /// The held bytes; they start at input offset `offset()`.
  std::span<const uint8_t> bytes() const;
  uint64_t offset() const { return offset_; }
  /// Whether the held bytes reach the end of the input.
  bool at_end() const { return at_end_; }
  /// The size of a regular file as stated when it was opened; nullopt for other inputs.
  std::optional<uint64_t> stated_size() const { return stated_size_; }

  /// Reads until at least `want` bytes are held or the input ends.
  Status fill(size_t want);
  /// Drops the first `n` held bytes (at most all of them); the offset moves by as many.
  void consume(size_t n);

 private:
  ScanWindows() = default;
  // Makes room for `want` held bytes, moving them to the block's front.
  Status reserve(size_t want);
  EngineError named(EngineError error) const;

  std::string path_;
  File owned_;
  const File* borrowed_ = nullptr;
  bool sequential_ = false;
  std::optional<uint64_t> stated_size_;
  // Buffer inputs: the whole input, viewed.
  std::optional<SharedBytes> buffer_;
  std::optional<FileBlock> block_;
  size_t start_ = 0;  // first held byte in the block (or buffer)
  size_t len_ = 0;    // held bytes from start_
  uint64_t offset_ = 0;
  uint64_t read_pos_ = 0;  // input offset of the next byte to read
  bool at_end_ = false;
  std::optional<LineBound> line_bound_;
};

}  // namespace vexil::io
