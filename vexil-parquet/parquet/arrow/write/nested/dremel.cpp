/// The level iterator of nested leaf columns.
#include "vexil-parquet/parquet/arrow/write/nested/dremel.h"

#include "vexil-error/panic.h"

namespace vexil::parquet {

// Walks one leaf's path through lists and structs and yields its level pairs without recursion.
// The constructor turns the steps into a stack of levels, each with a cursor (`offset`) and the
// slots still to visit (`remaining`); a nullable list takes two levels, one for null and one for
// its length. fill() moves `current_` down and up this stack and pushes pairs until the ring is
// full or the outermost level runs out, and next() drains the ring before refilling it. Since all
// progress sits in the cursors, `current_` and `last_rep_`, filling can stop at any pair and
// resume there.
DremelLevelIter::DremelLevelIter(std::span<const DremelStep> steps, uint64_t capacity) : ring_(capacity) {
  using Kind = DremelStep::Kind;
  uint16_t d = 0;
  uint16_t r = 0;
  const auto level = [](Content c, const arrow::Bitmap* v, Count k, uint64_t n, uint64_t remaining, uint16_t def,
                        uint16_t rep) { return Level{c, v, k, n, nullptr, nullptr, 0, remaining, 0, def, rep}; };
  for (const DremelStep& s : steps) {
    switch (s.kind) {
      case Kind::Primitive:
        if (s.nullable) {
          levels_.push_back(level(Content::Optional, s.validity, Count::OptionalCount, 1, s.length, ++d, r));
        } else {
          levels_.push_back(level(Content::Required, nullptr, Count::Constant, 1, s.length, d, r));
        }
        break;
      case Kind::Struct:
        if (s.nullable) {
          levels_.push_back(level(Content::Optional, s.validity, Count::Constant, 1, s.length, ++d, r));
        } else {
          levels_.push_back(level(Content::Required, nullptr, Count::Constant, 1, s.length, d, r));
        }
        break;
      case Kind::List32:
      case Kind::List64:
      case Kind::FixedSizeList: {
        // For a nullable list of nullable values the depths become 1, 2 and 3: a null list gives
        // definition 0, an empty list 1, a null value 2 and a value 3.
        if (s.nullable) levels_.push_back(level(Content::Optional, s.validity, Count::Constant, 1, s.length, ++d, r));
        Level rep = level(Content::Repeated, nullptr, Count::Constant, s.width, s.length, ++d, r);
        if (s.kind == Kind::List32) {
          rep.count = Count::Offsets32;
          rep.o32 = s.offsets32;
        } else if (s.kind == Kind::List64) {
          rep.count = Count::Offsets64;
          rep.o64 = s.offsets64;
        }
        rep.num_lists = s.length;
        levels_.push_back(rep);
        // Raised only after the list's own level is stored: a new list repeats at the outer depth,
        // its further elements one deeper.
        ++r;
        break;
      }
    }
  }
  VEXIL_ASSERT(!levels_.empty(), "assertion failed: a leaf has at least one level");
}

uint64_t DremelLevelIter::child_count(const Level& l, uint64_t i) {
  switch (l.count) {
    case Count::OptionalCount:
      return valid_at(l, i) ? l.n : 0;
    case Count::Constant:
      return l.n;
    case Count::Offsets32:
      VEXIL_ASSERT(i < l.num_lists, "assertion failed: index < self.len_proxy()");
      // Only differences count, so offsets need not start at zero: 2, 5, 5 gives 3 elements, then
      // 0.
      return uint64_t(l.o32[i + 1] - l.o32[i]);
    case Count::Offsets64:
      VEXIL_ASSERT(i < l.num_lists, "assertion failed: index < self.len_proxy()");
      return uint64_t(l.o64[i + 1] - l.o64[i]);
  }
  return 0;
}

void DremelLevelIter::append(uint16_t def, uint16_t rep_depth) {
  // A pair takes the repetition left by its predecessor; `rep_depth` is saved for the one after
  // it.
  ring_.push_back(LevelPair{last_rep_, def});
  last_rep_ = rep_depth;
}

// A null slot may still own child slots. This steps the cursors below level `c` past them without
// emitting pairs, or later values would read the wrong validity and offsets. A null fixed-size
// list of width 3 moves a primitive leaf's cursor on by 3.
void DremelLevelIter::skip_descendants(size_t c, uint64_t m) {
  levels_[c + 1].remaining = m;
  size_t j = c + 1;
  const size_t last = levels_.size() - 1;
  while (j > c) {
    Level& lj = levels_[j];
    if (j == last) {
      lj.offset += lj.remaining;
      lj.remaining = 0;
      --j;
    } else if (lj.remaining == 0) {
      --j;
    } else {
      const uint64_t mm = child_count(lj, lj.offset);
      ++lj.offset;
      --lj.remaining;
      if (mm > 0) {
        levels_[j + 1].remaining = mm;
        ++j;
      }
    }
  }
}

void DremelLevelIter::fill() {
  const size_t last = levels_.size() - 1;
  while (!ring_.full()) {
    const size_t c = current_;
    if (levels_[c].remaining == 0) {
      if (c == 0) return;
      current_ = c - 1;
      // The next pair opens a new parent element. For [[1,2],[3]] the repetitions are 0, 1, 0.
      last_rep_ = std::min(last_rep_, levels_[current_].rep_depth);
      continue;
    }
    Level& l = levels_[c];
    uint64_t k = 0;
    if (c == last) {
      if (l.content != Content::Optional || l.validity == nullptr) {
        append(l.def_depth, l.rep_depth);
        // Without nulls the remaining pairs are identical, so they go in as one run after the
        // first.
        k = 1 + ring_.fill_repeat(LevelPair{l.rep_depth, l.def_depth}, l.remaining - 1);
      } else {
        k = std::min(l.remaining, ring_.free_room());
        for (uint64_t i = 0; i < k; ++i) {
          append(l.validity->get_bit(l.offset + i) ? l.def_depth : uint16_t(l.def_depth - 1), l.rep_depth);
        }
      }
    } else if (l.content == Content::Required) {
      levels_[c + 1].remaining = child_count(l, l.offset);
      current_ = c + 1;
      k = 1;
    } else if (l.content == Content::Repeated) {
      const uint64_t m = child_count(l, l.offset);
      if (m > 0) {
        levels_[c + 1].remaining = m;
        current_ = c + 1;
      } else {
        append(uint16_t(l.def_depth - 1), l.rep_depth);
      }
      k = 1;
    } else {
      const uint64_t n = std::min(l.remaining, ring_.free_room());
      k = n;
      for (uint64_t i = 0; i < n; ++i) {
        const uint64_t idx = l.offset + i;
        const uint64_t m = child_count(l, idx);
        if (valid_at(l, idx)) {
          if (m > 0) {
            levels_[c + 1].remaining = m;
            current_ = c + 1;
            // Counts the nulls already emitted and this slot: validity 0, 0, 1 gives 3.
            k = i + 1;
            break;
          }
          append(l.def_depth, l.rep_depth);
        } else {
          if (m > 0) skip_descendants(c, m);
          append(uint16_t(l.def_depth - 1), l.rep_depth);
        }
      }
    }
    // Advances the level just read, even if `current_` has moved down, so the return finds the
    // next slot.
    l.offset += k;
    l.remaining -= k;
  }
}

std::optional<LevelPair> DremelLevelIter::next() {
  if (ring_.len() > 0) return ring_.pop_front();
  if (ring_.capacity() == 0) return std::nullopt;
  fill();
  return ring_.pop_front();
}

}  // namespace vexil::parquet
