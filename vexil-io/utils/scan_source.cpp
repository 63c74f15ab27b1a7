/// Scan sources: opening, growing prefix reads, whole reads in parallel slices, parking.
#include "vexil-io/utils/scan_source.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "vexil-error/macros.h"
#include "vexil-error/panic.h"
#include "vexil-io/path_utils.h"
#include "vexil-utils/interrupt.h"
#include "vexil-utils/utf8_lossy.h"
#include "vexil-utils/worker_pool.h"

namespace vexil::io {

namespace {

// Reads from this many outstanding bytes on are split into slices read by several threads at once
// (each slice faults in its own pages and copies its own part), when the WorkerPool has several.
constexpr size_t kParallelReadThreshold = size_t{16} << 20;
constexpr size_t kReadSlice = size_t{4} << 20;
// The first block of an input whose size is not stated.
constexpr size_t kUnknownSizeBlock = size_t{1} << 16;

// Reads [offset, offset + n) of `file` into `dst`; short only at the end of the file.
Result<size_t> read_at_fully(const File& file, uint8_t* dst, size_t n, uint64_t offset) {
  size_t done = 0;
  while (done < n) {
    VEXIL_ASSIGN_OR_RETURN(size_t r, file.read_at(offset + done, {dst + done, n - done}));
    if (r == 0) break;
    done += r;
  }
  return done;
}

}  // namespace

Status LineBound::note(std::span<const uint8_t> fresh, uint64_t at, std::string_view path) {
  if (fresh.empty()) return ok();
  if (const void* last = ::memrchr(fresh.data(), eol_, fresh.size())) {
    line_start_ = at + static_cast<uint64_t>(static_cast<const uint8_t*>(last) - fresh.data()) + 1;
  }
  const uint64_t end = at + fresh.size();
  if (end - line_start_ <= max_) return ok();
  return EngineError::compute("no line end within {} bytes (the largest text a column holds): {}", max_,
                              path.empty() ? std::string("the input") : utf8_escaped(path));
}

Result<ScanSource> ScanSource::open(const ScanSourceRef& ref, bool run_async) {
  ScanSource s;
  if (const auto* p = std::get_if<ScanSourceRef::PathEntry>(&ref.v)) {
    // Remote and asynchronous reads are not part of this build: a clear error, not a stop.
    if (run_async || looks_like_cloud_url(p->path)) {
      return EngineError::compute("activate 'cloud, ' feature");
    }
    s.path_ = std::string(p->path);
    VEXIL_ASSIGN_OR_RETURN(s.owned_, open_file(p->path));
    Result<FileStat> st = s.owned_.stat();
    if (!st) return io_error_with_path(p->path, *st.error().io_error());
    s.sequential_ = !st->is_regular;
    s.stat_ = *st;
  } else if (const auto* f = std::get_if<ScanSourceRef::FileEntry>(&ref.v)) {
    s.borrowed_ = f->file;
    VEXIL_ASSIGN_OR_RETURN(s.stat_, f->file->stat());
  } else {
    s.buffer_ = *std::get<ScanSourceRef::BufferEntry>(ref.v).buffer;
    s.complete_ = true;
  }
  return s;
}

std::span<const uint8_t> ScanSource::bytes() const {
  if (buffer_) return buffer_->bytes;
  if (block_) return {block_->data(), len_};
  return {};
}

std::optional<uint64_t> ScanSource::stated_size() const {
  if (buffer_ || !stat_ || !stat_->is_regular) return std::nullopt;
  return stat_->size;
}

EngineError ScanSource::named(EngineError error) const {
  if (path_.empty() || error.io_error() == nullptr) return error;
  return io_error_with_path(path_, *error.io_error());
}

Status ScanSource::resume() {
  if (!parked_) return ok();
  parked_ = false;
  FileStat now;
  if (borrowed_ != nullptr) {
    VEXIL_ASSIGN_OR_RETURN(now, borrowed_->stat());
  } else {
    VEXIL_ASSIGN_OR_RETURN(owned_, open_file(path_));
    Result<FileStat> st = owned_.stat();
    if (!st) return named(std::move(st).error());
    now = *st;
  }
  if (!stat_ || !stat_->same_contents(now)) {
    // Another file, or this one rewritten: the held bytes are not its bytes any more.
    block_.reset();
    len_ = 0;
    complete_ = false;
    sequential_ = borrowed_ == nullptr && !now.is_regular;
  }
  stat_ = now;
  return ok();
}

Status ScanSource::reserve(size_t want) {
  if (block_ && block_->capacity() >= want) return ok();
  // A block of what is wanted (the whole stated size and a byte for a whole read, so a regular file
  // ends in one pass), or twice the held one: a whole read after a prefix takes a block of its
  // own, which it fills at once (kept pages of freed buffers first, cheaper than faulting fresh
  // ones in), at the cost of copying the prefix.
  size_t capacity = want;
  if (block_) {
    capacity = block_->capacity() > SIZE_MAX / 2 ? SIZE_MAX : std::max(want, block_->capacity() * 2);
  }
  std::optional<FileBlock> bigger = FileBlock::allocate(capacity, true);
  if (!bigger) return named(EngineError::io(IoError::from_errno(ENOMEM)));
  if (len_ > 0) std::memcpy(bigger->data(), block_->data(), len_);
  block_ = std::move(bigger);
  return ok();
}

Status ScanSource::read_slices(size_t want) {
  // Slices end at multiples of the slice size whatever the held prefix, so no two threads fault
  // in the same (huge) page of the block.
  const size_t from = len_;
  const size_t first = from / kReadSlice;
  const size_t n_slices = (want + kReadSlice - 1) / kReadSlice - first;
  auto lo_of = [&](size_t i) { return std::max(from, (first + i) * kReadSlice); };
  auto hi_of = [&](size_t i) { return std::min(want, (first + i + 1) * kReadSlice); };
  std::vector<std::optional<Result<size_t>>> got(n_slices);
  WorkerPool& pool = worker_pool();
  const File& f = file();
  uint8_t* const base = block_->data();
  pool.install([&] {
    pool.parallel_for_each(n_slices, [&](size_t i) {
      if (interrupt_requested()) {
        got[i].emplace(std::unexpected(interrupted_error()));
        return;
      }
      got[i].emplace(read_at_fully(f, base + lo_of(i), hi_of(i) - lo_of(i), lo_of(i)));
    });
  });
  // The bytes up to the first short slice: a file that shrank meanwhile ends there.
  for (size_t i = 0; i < n_slices; ++i) {
    if (!*got[i]) return named(std::move(*got[i]).error());
    const size_t n = **got[i];
    len_ += n;
    if (n < hi_of(i) - lo_of(i)) {
      complete_ = true;
      break;
    }
  }
  return ok();
}

Status ScanSource::read_once(size_t want) {
  std::span<uint8_t> room(block_->data() + len_, want - len_);
  // Every input is read in bounded steps, so the user can stop an endless input, or a large file,
  // between them.
  constexpr size_t kReadStep = size_t{16} << 20;
  if (room.size() > kReadStep) room = room.first(kReadStep);
  Result<size_t> n = sequential_ ? owned_.read(room) : file().read_at(len_, room);
  if (!n) return named(std::move(n).error());
  if (*n == 0) complete_ = true;
  if (line_bound_) VEXIL_TRY(line_bound_->note(room.first(*n), len_, path_));
  len_ += *n;
  return ok();
}

Result<size_t> ScanSource::read_at(uint64_t offset, std::span<uint8_t> dst) const {
  VEXIL_ASSERT(!buffer_ && !sequential_ && !parked_, "a positioned read needs an open file source");
  Result<size_t> n = file().read_at(offset, dst);
  if (!n) return named(std::move(n).error());
  return n;
}

bool ScanSource::parallel_read(size_t want) const {
  return !sequential_ && want - len_ >= kParallelReadThreshold && worker_pool().thread_count() > 1;
}

Status ScanSource::bound_lines(uint8_t eol, uint64_t max_bytes) {
  if (!sequential_ || line_bound_) return ok();
  line_bound_.emplace(eol, max_bytes);
  return line_bound_->note(bytes(), 0, path_);
}

Status ScanSource::require_random_access(std::string_view format) const {
  if (buffer_ || (stat_ && stat_->is_regular)) return ok();
  return EngineError::compute("'{}' is not a regular file: a {} file is read by position",
                              path_.empty() ? std::string("open file") : utf8_escaped(path_), format);
}

Status ScanSource::read_to(size_t want) {
  if (complete_ || bytes().size() >= want) return ok();
  VEXIL_TRY(resume());
  if (complete_ || len_ >= want) return ok();
  VEXIL_TRY(reserve(want));
  if (parallel_read(want)) VEXIL_TRY(read_slices(want));
  while (!complete_ && len_ < want) {
    VEXIL_TRY(check_interrupt());
    VEXIL_TRY(read_once(want));
  }
  return ok();
}

Status ScanSource::read_to_end() {
  if (complete_) return ok();
  VEXIL_TRY(resume());
  if (complete_) return ok();
  const std::optional<uint64_t> size = stated_size();
  VEXIL_TRY(reserve(size && *size >= len_ ? static_cast<size_t>(*size) + 1 : len_ + 1));
  // The stated size in slices; a file that grew goes on with the plain reads below.
  if (size && *size > len_ && parallel_read(static_cast<size_t>(*size))) {
    VEXIL_TRY(read_slices(static_cast<size_t>(*size)));
  }
  while (!complete_) {
    // Past the block's end (the file grew past its stated size, or has none): a block twice as
    // large.
    if (len_ == block_->capacity()) VEXIL_TRY(reserve(len_ + 1));
    VEXIL_TRY(check_interrupt());
    VEXIL_TRY(read_once(block_->capacity()));
  }
  return ok();
}

Result<SharedBytes> ScanSource::read_all() && {
  VEXIL_TRY(read_to_end());
  if (buffer_) return std::move(*buffer_);
  owned_.close();
  auto owned = std::make_shared<const FileBlock>(std::move(*block_));
  block_.reset();
  const FileBlock* discardable = owned.get();
  const std::span<const uint8_t> view(owned->data(), len_);
  return SharedBytes{std::move(owned), view, discardable};
}

void ScanSource::park() {
  if (buffer_) return;
  if (complete_) {
    owned_.close();
    return;
  }
  if (borrowed_ != nullptr) {
    parked_ = true;
  } else if (!sequential_) {
    // A pipe or device keeps its descriptor: its bytes cannot be read again from the start.
    owned_.close();
    parked_ = true;
  }
}

Result<SharedBytes> read_path_bytes(std::string_view path) {
  VEXIL_ASSIGN_OR_RETURN(ScanSource source,
                         ScanSource::open({ScanSourceRef::PathEntry{path}}, false));
  return std::move(source).read_all();
}

void HeldScanSources::hold(size_t i, ScanSource source) {
  if (source.is_buffer()) return;  // shared already: nothing to keep
  const size_t n = source.bytes().size();
  std::lock_guard<std::mutex> lock(mutex_);
  // A pipe or device is always kept: its bytes cannot be read again.
  const bool over = held_count_ > 0 && held_bytes_ + n > kBudgetBytes && !source.sequential_;
  if (i >= slots_.size() || over) return;
  source.park();
  slots_[i].emplace(std::move(source));
  held_bytes_ += n;
  ++held_count_;
}

std::optional<ScanSource> HeldScanSources::take(size_t i) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (i >= slots_.size() || !slots_[i]) return std::nullopt;
  std::optional<ScanSource> out = std::move(slots_[i]);
  slots_[i].reset();
  held_bytes_ -= out->bytes().size();
  --held_count_;
  return out;
}

}  // namespace vexil::io
