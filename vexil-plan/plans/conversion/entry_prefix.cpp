/// Growing reads of a scan entry's leading bytes.
#include "vexil-plan/plans/conversion/entry_prefix.h"

#include <sys/stat.h>

#include <algorithm>

#include "vexil-error/macros.h"
#include "vexil-io/path_utils.h"

namespace vexil::plan {

namespace {

// The size of a regular file; nullopt for pipes, devices, directories and failed inspections,
// whose bytes only a plain sequential read can tell.
std::optional<uint64_t> regular_file_size(const File& file) {
  struct stat st {};
  if (!file.is_open() || ::fstat(file.fd(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return static_cast<uint64_t>(st.st_size);
}

}  // namespace

std::optional<EntryPrefixReader> EntryPrefixReader::open(const ScanInputRef& entry) {
  if (const auto* p = std::get_if<ScanInputRef::PathEntry>(&entry.v)) {
    if (io::looks_like_cloud_url(p->path)) return std::nullopt;
    Result<File> file = open_file(p->path);
    if (!file) return std::nullopt;
    std::optional<uint64_t> size = regular_file_size(*file);
    if (!size) return std::nullopt;
    return EntryPrefixReader(std::move(*file), nullptr, *size);
  }
  if (const auto* f = std::get_if<ScanInputRef::FileEntry>(&entry.v)) {
    std::optional<uint64_t> size = regular_file_size(*f->file);
    if (!size) return std::nullopt;
    return EntryPrefixReader(File(), f->file, *size);
  }
  return std::nullopt;
}

Status EntryPrefixReader::read_to(size_t want) {
  if (want > buf_.size()) buf_.resize(want);
  while (len_ < want && !at_end_) {
    VEXIL_ASSIGN_OR_RETURN(size_t n,
                           file().read_at(len_, std::span<uint8_t>(buf_).subspan(len_, want - len_)));
    if (n == 0) at_end_ = true;
    len_ += n;
  }
  return ok();
}

Result<io::SharedBytes> EntryPrefixReader::read_rest() && {
  // One byte beyond the size lets a file of unchanged size end in one pass; a file grown meanwhile
  // is read to its new end, as a whole-file read would.
  buf_.resize(std::max<size_t>({buf_.size(), len_ + 1, static_cast<size_t>(file_size_) + 1}));
  while (true) {
    if (len_ == buf_.size()) buf_.resize(buf_.size() * 2);
    VEXIL_ASSIGN_OR_RETURN(size_t n, file().read_at(len_, std::span<uint8_t>(buf_).subspan(len_)));
    if (n == 0) break;
    len_ += n;
  }
  buf_.resize(len_);
  at_end_ = true;
  len_ = 0;
  return io::SharedBytes::from_vector(std::move(buf_));
}

}  // namespace vexil::plan
