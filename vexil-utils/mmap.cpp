/// Read-only memory maps of files and the in-memory reader.
#include "vexil-utils/mmap.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>

#include "vexil-error/macros.h"

namespace vexil {

namespace {

// Keeps one mapping alive; unmapped with the last holder.
struct Mapping {
  Mapping(void* b, size_t l) : base(b), len(l) {}
  Mapping(const Mapping&) = delete;
  Mapping& operator=(const Mapping&) = delete;
  // Needs the address and full length that mmap was given, not the shifted data pointer handed to
  // users.
  ~Mapping() { ::munmap(base, len); }
  void* base;
  size_t len;
};

// Code 0 marks an error found here rather than one reported by a system call.
EngineError invalid_data(const char* text) { return EngineError::io(IoError{0, text}); }

}  // namespace

Result<MemoryMap> map_file(const File& file, uint64_t offset, std::optional<uint64_t> length) {
  VEXIL_ASSIGN_OR_RETURN(uint64_t size, file.size());
  uint64_t len;
  if (!length) {
    // An offset equal to the size passes and gives an empty map.
    if (offset > size) return invalid_data("memory map offset is larger than length");
    len = size - offset;
  } else {
    len = *length;
  }
  if (len > uint64_t(std::numeric_limits<int64_t>::max())) {
    return invalid_data("memory map length overflows isize");
  }
  // Touching mapped pages past the end of a file raises SIGBUS; refuse such a range up front.
  if (offset > size || len > size - offset) {
    return invalid_data("memory map range is beyond the end of the file");
  }
  MemoryMap out;
  if (len == 0) return out;  // an empty range cannot be mapped and needs no mapping
  uint64_t page = uint64_t(::sysconf(_SC_PAGESIZE));
  // mmap accepts only offsets that are multiples of the page size, so the mapping starts at the
  // page boundary below. With 4096-byte pages and offset 5000, aligned is 4096 and delta is 904;
  // the mapping grows by 904 bytes and the data pointer skips them.
  uint64_t aligned = offset - offset % page;
  size_t delta = size_t(offset - aligned);
  size_t map_len = size_t(len) + delta;
  void* base = ::mmap(nullptr, map_len, PROT_READ, MAP_PRIVATE, file.fd(), off_t(aligned));
  if (base == MAP_FAILED) return EngineError::io(IoError::from_errno(errno));
  auto mapping = std::make_shared<const Mapping>(base, map_len);
  out.data_ = static_cast<const uint8_t*>(base) + delta;
  out.size_ = size_t(len);
  out.owner_ = std::move(mapping);
  return out;
}

size_t MemoryReader::read(std::span<uint8_t> buf) {
  // A seek can leave the position past the end; returning here keeps the subtraction below from
  // wrapping.
  if (pos_ >= bytes_.size()) return 0;
  size_t n = std::min<uint64_t>(buf.size(), bytes_.size() - pos_);
  if (n > 0) std::memcpy(buf.data(), bytes_.data() + pos_, n);
  pos_ += n;
  return n;
}

uint64_t MemoryReader::seek_start(uint64_t offset) {
  // Clamps to the end, whereas a seek relative to the end or the current position may go beyond
  // it.
  pos_ = std::min<uint64_t>(offset, bytes_.size());
  return pos_;
}

Result<uint64_t> MemoryReader::seek(SeekOrigin origin, int64_t offset) {
  if (origin == SeekOrigin::Start) {
    if (offset < 0) return invalid_data("Seek before to before buffer");
    return seek_start(uint64_t(offset));
  }
  uint64_t base = origin == SeekOrigin::End ? bytes_.size() : pos_;
  uint64_t target;
  // The magnitude of a negative offset is built as -(offset + 1) + 1, because negating the
  // smallest int64_t directly would overflow. For offset -3 that is 2 + 1 = 3, so base 10 moves to
  // 7 and base 2 is refused.
  bool bad = offset < 0 ? base < uint64_t(-(offset + 1)) + 1
                        : __builtin_add_overflow(base, uint64_t(offset), &target);
  if (offset < 0 && !bad) target = base - (uint64_t(-(offset + 1)) + 1);
  // On failure the position stays where it was.
  if (bad) return invalid_data("Seek before to before buffer");
  pos_ = target;
  return pos_;
}

SharedBytes SharedBytes::from_vector(std::vector<uint8_t> data) {
  auto owned = std::make_shared<const std::vector<uint8_t>>(std::move(data));
  // The view is taken from the vector in its final heap place; moving the shared pointer
  // afterwards does not move the bytes.
  std::span<const uint8_t> view(owned->data(), owned->size());
  return {std::move(owned), view};
}

SharedBytes SharedBytes::subslice(size_t start, size_t end) const {
  VEXIL_ASSERT(start <= end && end <= bytes_.size());
  return {owner_, bytes_.subspan(start, end - start)};
}

size_t SharedBytesReader::read(std::span<uint8_t> buf) {
  const size_t n = std::min(buf.size(), remaining());
  if (n > 0) std::memcpy(buf.data(), bytes_.data() + pos_, n);
  pos_ += n;
  return n;
}

Result<void> SharedBytesReader::read_exact(std::span<uint8_t> buf) {
  // A short read has already copied the remaining bytes and advanced the position, so a failure
  // consumes them.
  if (read(buf) < buf.size()) return invalid_data("failed to fill whole buffer");
  return {};
}

SharedBytes SharedBytesReader::read_slice(size_t n) {
  // Near the end the slice is shorter than asked, possibly empty, and shares the owner instead of
  // copying.
  const size_t k = std::min(n, remaining());
  SharedBytes out = bytes_.subslice(pos_, pos_ + k);
  pos_ += k;
  return out;
}

size_t SharedBytesReader::read_to_end(std::vector<uint8_t>& out, size_t limit) {
  const size_t k = std::min(limit, remaining());
  // Appends after whatever out already holds.
  out.insert(out.end(), bytes_.data() + pos_, bytes_.data() + pos_ + k);
  pos_ += k;
  return k;
}

}  // namespace vexil
