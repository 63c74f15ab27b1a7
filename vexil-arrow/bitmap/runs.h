/// Run iterators over a mask: kernels copy or fill whole ranges instead of testing bit by bit. Both
/// borrow the mask's bytes and are single-pass; whole words of equal bits cost one step each.
#pragma once

#include <cstdint>
#include <optional>

#include "vexil-arrow/bitmap/bitmap.h"
#include "vexil-arrow/bitmap/utils.h"

namespace vexil::arrow {

/// One run of a mask, `end` exclusive.
struct BitRun {
  uint64_t start;
  uint64_t end;
  bool set;
  bool operator==(const BitRun&) const = default;
};

/// Yields the maximal runs of set bits in order (two runs are always parted by an unset bit).
class SetBitRunIter {
 public:
  SetBitRunIter(BitBytes bytes, uint64_t offset, uint64_t length)
      : bytes_(bytes), offset_(offset), length_(length) {}
  explicit SetBitRunIter(const Bitmap& mask)
      : SetBitRunIter(mask.storage_bytes(), mask.offset(), mask.len()) {}

  /// The next run of set bits as (start, end), or none once the mask is used up.
  std::optional<BitRun> next() {
    if (pos_ < length_) pos_ += count_leading_unset_bits(bytes_, offset_ + pos_, length_ - pos_);
    if (pos_ >= length_) return std::nullopt;
    const uint64_t start = pos_;
    pos_ += count_leading_set_bits(bytes_, offset_ + pos_, length_ - pos_);
    return BitRun{start, pos_, true};
  }

 private:
  BitBytes bytes_;
  uint64_t offset_;
  uint64_t length_;
  uint64_t pos_ = 0;
};

/// Yields alternating runs of unset and set bits that together cover [0, length) in order. An empty
/// mask yields one empty unset run.
class MaskRunIter {
 public:
  MaskRunIter(BitBytes bytes, uint64_t offset, uint64_t length)
      : sets_(bytes, offset, length), length_(length) {}
  explicit MaskRunIter(const Bitmap& mask)
      : MaskRunIter(mask.storage_bytes(), mask.offset(), mask.len()) {}

  std::optional<BitRun> next() {
    switch (state_) {
      case State::Start:
      case State::LastTrue: {
        const bool first = state_ == State::Start;
        std::optional<BitRun> run = sets_.next();
        if (!run) {
          state_ = State::Finished;
          if (!first && filled_ == length_) return std::nullopt;
          return BitRun{filled_, length_, false};
        }
        pending_ = *run;
        if (pending_.start == filled_ && first) {
          state_ = State::LastTrue;
          filled_ = pending_.end;
          return pending_;
        }
        state_ = State::LastFalse;
        const BitRun gap{filled_, pending_.start, false};
        filled_ = pending_.start;
        return gap;
      }
      case State::LastFalse:
        state_ = State::LastTrue;
        filled_ = pending_.end;
        return pending_;
      case State::Finished:
        return std::nullopt;
    }
    return std::nullopt;
  }

 private:
  enum class State { Start, LastFalse, LastTrue, Finished };
  SetBitRunIter sets_;
  uint64_t length_;
  uint64_t filled_ = 0;
  BitRun pending_{0, 0, true};
  State state_ = State::Start;
};

}  // namespace vexil::arrow
