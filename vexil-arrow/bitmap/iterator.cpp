/// SetBitIndexIter window scanning.
#include "vexil-arrow/bitmap/iterator.h"

#include "vexil-error/panic.h"

namespace vexil::arrow {

// Yields the indices of set bits in ascending order, treating a missing validity as one run over
// all of [0, len). With a mask, next_slow() finds the next run of set bits and records its end in
// run_end_, while remaining_ tracks how many indices are still to come.
SetBitIndexIter::SetBitIndexIter(size_t len, const Bitmap* validity) : end_(len) {
  if (validity == nullptr) {
    run_end_ = len;
    remaining_ = len;
    return;
  }
  VEXIL_ASSERT(len == validity->len(), "assertion failed: len == bitmap.len()");
  mask_ = validity->view();
  remaining_ = len - static_cast<size_t>(validity->unset_bits());
}

SetBitIndexIter::SetBitIndexIter(BitBytes bytes, uint64_t offset, uint64_t length)
    : mask_(bytes, offset, length), end_(static_cast<size_t>(length)) {
  remaining_ = static_cast<size_t>(mask_.set_bits());
}

SetBitIndexIter::SetBitIndexIter(size_t len, const std::optional<Bitmap>& validity)
    : SetBitIndexIter(len, validity ? &*validity : nullptr) {}

std::optional<size_t> SetBitIndexIter::next_slow() {
  for (;;) {
    if (next_index_ >= end_) return std::nullopt;
    uint32_t w = mask_.get_u32(next_index_);
    // For w = 0b111000 at index 0, z is 3 and the run is 3, so run_end_ becomes 6 and index 3 is
    // returned.
    uint32_t z = w == 0 ? 32 : static_cast<uint32_t>(std::countr_zero(w));
    next_index_ += z;
    if (z < 32) {
      uint32_t run = static_cast<uint32_t>(std::countr_one(w >> z));
      run_end_ = next_index_ + run;
      --remaining_;
      return next_index_++;
    }
  }
}

}  // namespace vexil::arrow
