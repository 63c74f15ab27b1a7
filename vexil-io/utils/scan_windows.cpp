/// ScanWindows: taking over a scan source, reading on demand, consuming the front.
#include "vexil-io/utils/scan_windows.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "vexil-error/macros.h"

namespace vexil::io {

namespace {
// A pipe or device is read in bounded steps, so the user can stop an endless input between them.
constexpr size_t kSequentialStep = size_t{16} << 20;
}  // namespace

Result<ScanWindows> ScanWindows::from_source(ScanSource source) {
  ScanWindows w;
  if (source.buffer_) {
    w.buffer_ = std::move(source.buffer_);
    w.len_ = w.buffer_->bytes.size();
    w.at_end_ = true;
    return w;
  }
  VEXIL_TRY(source.resume());
  w.path_ = std::move(source.path_);
  w.borrowed_ = source.borrowed_;
  w.owned_ = std::move(source.owned_);
  w.sequential_ = source.sequential_;
  w.line_bound_ = source.line_bound_;
  if (source.stat_ && source.stat_->is_regular) w.stated_size_ = source.stat_->size;
  // The bytes the source read already (a prefix read for inference, or all of a pipe) are taken
  // over with their block, never copied: a copy would hold them twice. Reading goes on after them;
  // a pipe's descriptor already stands after them.
  const size_t held = source.len_;
  if (held > 0) {
    w.block_ = std::move(source.block_);
  } else {
    VEXIL_TRY(w.reserve(1));
  }
  w.len_ = held;
  w.read_pos_ = held;
  w.at_end_ = source.complete_;
  return w;
}

std::span<const uint8_t> ScanWindows::bytes() const {
  if (buffer_) return buffer_->bytes.subspan(start_, len_);
  if (block_) return {block_->data() + start_, len_};
  return {};
}

EngineError ScanWindows::named(EngineError error) const {
  if (path_.empty() || error.io_error() == nullptr) return error;
  return io_error_with_path(path_, *error.io_error());
}

Status ScanWindows::reserve(size_t want) {
  if (block_ && start_ + want <= block_->capacity()) return ok();
  if (block_ && want <= block_->capacity()) {
    // Room enough once the consumed front is dropped.
    std::memmove(block_->data(), block_->data() + start_, len_);
    start_ = 0;
    return ok();
  }
  const size_t capacity = block_ ? std::max(want, block_->capacity() * 2) : want;
  std::optional<FileBlock> bigger = FileBlock::allocate(capacity, true);
  if (!bigger) return named(EngineError::io(IoError::from_errno(ENOMEM)));
  if (len_ > 0) std::memcpy(bigger->data(), block_->data() + start_, len_);
  block_ = std::move(bigger);
  start_ = 0;
  return ok();
}

Status ScanWindows::fill(size_t want) {
  if (at_end_ || len_ >= want) return ok();
  VEXIL_TRY(reserve(want));
  const File& file = borrowed_ != nullptr ? *borrowed_ : owned_;
  while (!at_end_ && len_ < want) {
    std::span<uint8_t> room(block_->data() + start_ + len_, want - len_);
    if (sequential_ && room.size() > kSequentialStep) room = room.first(kSequentialStep);
    Result<size_t> n = sequential_ ? owned_.read(room) : file.read_at(read_pos_, room);
    if (!n) return named(std::move(n).error());
    if (*n == 0) {
      // The end of the input, also of a file cut short meanwhile: whatever is held is all there is.
      at_end_ = true;
      owned_.close();
      break;
    }
    if (line_bound_) VEXIL_TRY(line_bound_->note(room.first(*n), read_pos_, path_));
    len_ += *n;
    read_pos_ += *n;
  }
  return ok();
}

void ScanWindows::consume(size_t n) {
  n = std::min(n, len_);
  start_ += n;
  len_ -= n;
  offset_ += n;
  if (len_ == 0 && !buffer_) start_ = 0;
}

}  // namespace vexil::io
