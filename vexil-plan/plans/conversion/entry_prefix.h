/// EntryPrefixReader: the leading bytes of a path or open-file scan entry, read in growing steps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "vexil-error/result.h"
#include "vexil-io/utils/shared_bytes.h"
#include "vexil-plan/dsl/scan_sources.h"
#include "vexil-utils/file.h"

namespace vexil::plan {

/// Reads a scan entry from its start in growing steps with ordinary reads (never mapped), so that
/// a caller needing only the head of a large file leaves the rest unread. Bytes already read are
/// kept, so growing never reads a byte twice.
class EntryPrefixReader {
 public:
  /// Returns a reader for a path entry (opened here) or an open-file entry (borrowed: the entry's
  /// inputs must outlive the reader) naming a regular local file. Returns nullopt for buffers,
  /// remote paths, other kinds of files and failures to open or inspect: the whole-entry read
  /// (ScanInputRef::open_scan_source) is the road for those and reports their errors.
  static std::optional<EntryPrefixReader> open(const ScanInputRef& entry);

  /// The size of the file when it was opened.
  uint64_t file_size() const { return file_size_; }
  /// Whether a read found the end of the file.
  bool at_end() const { return at_end_; }
  /// The bytes read so far, from the file's start.
  std::span<const uint8_t> bytes() const { return {buf_.data(), len_}; }

  /// Reads until `want` bytes are held or the file ends.
  Status read_to(size_t want);
  /// Reads the rest of the file, up to its end at the time of reading, and hands over all its
  /// bytes. The reader is spent afterwards.
  Result<io::SharedBytes> read_rest() &&;

 private:
  EntryPrefixReader(File owned, const File* borrowed, uint64_t size)
      : owned_(std::move(owned)), borrowed_(borrowed), file_size_(size) {}
  const File& file() const { return borrowed_ != nullptr ? *borrowed_ : owned_; }

  File owned_;
  const File* borrowed_ = nullptr;
  uint64_t file_size_ = 0;
  std::vector<uint8_t> buf_;
  size_t len_ = 0;
  bool at_end_ = false;
};

}  // namespace vexil::plan
