/// SetBitIndexIter: the positions of the set bits of a validity (every position without one), in order.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "vexil-arrow/bitmap/bitmap.h"
#include "vexil-arrow/bitmap/utils.h"
#include "vexil-error/panic.h"

namespace vexil::arrow {

/// Hands out each run of set bits after one 32-bit window read. Borrows the validity's bytes: it must not
/// outlive the Bitmap it was made from. Copies continue from the same position.
class SetBitIndexIter {
 public:
  /// Without a validity every index of [0, len) is yielded. With one, panics "assertion failed: len ==
  /// bitmap.len()" unless the lengths agree.
  SetBitIndexIter(size_t len, const std::optional<Bitmap>& validity);
  SetBitIndexIter(size_t len, const Bitmap* validity);
  /// Walks the bit range (bytes, offset, length) of any bit storage; its set bits are counted here. Panics
  /// "assertion failed: bytes.len() * 8 >= len + offset" when the range passes the end of `bytes`.
  SetBitIndexIter(BitBytes bytes, uint64_t offset, uint64_t length);

  std::optional<size_t> next() {
    if (next_index_ < run_end_) [[likely]] {
      --remaining_;
      return next_index_++;
    }
    return next_slow();
  }
  /// Returns the exact number of indices still to come.
  size_t remaining() const { return remaining_; }

 private:
  std::optional<size_t> next_slow();

  BitmaskView mask_;
  size_t run_end_ = 0;
  size_t next_index_ = 0;
  size_t end_ = 0;
  size_t remaining_ = 0;
};

/// Calls f(index) for every set index of `validity` (every index when absent) in increasing order, a word at a
/// time; the kernels' hot path that avoids a per-item optional.
template <class F>
void for_each_set_index(size_t len, const std::optional<Bitmap>& validity, F&& f) {
  if (!validity || validity->unset_bits() == 0) {
    for (size_t i = 0; i < len; ++i) f(i);
    return;
  }
  VEXIL_ASSERT(len == validity->len(), "assertion failed: len == bitmap.len()");
  BitChunks chunks = validity->chunks();
  size_t base = 0;
  auto visit = [&](uint64_t w) {
    while (w != 0) {
      f(base + static_cast<size_t>(std::countr_zero(w)));
      w &= w - 1;
    }
  };
  while (chunks.chunks_left() != 0) {
    visit(chunks.next_unchecked());
    base += 64;
  }
  visit(chunks.remainder_masked());
}

}  // namespace vexil::arrow
