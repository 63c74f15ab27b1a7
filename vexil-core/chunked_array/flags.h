/// The ColumnFlags word of a column (sortedness and the fast-explode fact) and the Sortedness value.
#pragma once

#include <cstdint>

#include "vexil-error/panic.h"

namespace vexil {

/// Order of a column's values as its flags record it. `Not` means "not known to be sorted".
enum class Sortedness : uint8_t { Ascending, Descending, Not };

/// Bits of the ColumnFlags word. Valid words are 0 to 7 with bits 0 and 1 never both set.
inline constexpr uint32_t kFlagSortedAsc = 1;
inline constexpr uint32_t kFlagSortedDsc = 2;
inline constexpr uint32_t kFlagFastExplode = 4;
inline constexpr uint32_t kFlagsMask = 7;

/// Returns `word` after the validity check: a word of 8 or more is a broken invariant and panics.
inline uint32_t validated_flags(uint32_t word) {
  if (word > kFlagsMask) [[unlikely]] panic("called `Option::unwrap()` on a `None` value");
  return word;
}

/// Returns the Sortedness of a validated word; both order bits set panics with the assertion text.
inline Sortedness flags_sortedness(uint32_t word) {
  validated_flags(word);
  const bool asc = (word & kFlagSortedAsc) != 0;
  const bool dsc = (word & kFlagSortedDsc) != 0;
  if (asc && dsc) [[unlikely]] panic("assertion failed: !is_sorted_asc || !is_sorted_dsc");
  if (asc) return Sortedness::Ascending;
  if (dsc) return Sortedness::Descending;
  return Sortedness::Not;
}

/// Returns the order bits of `s` (Ascending 1, Descending 2, Not 0).
inline constexpr uint32_t sortedness_bits(Sortedness s) {
  switch (s) {
    case Sortedness::Ascending:
      return kFlagSortedAsc;
    case Sortedness::Descending:
      return kFlagSortedDsc;
    case Sortedness::Not:
      break;
  }
  return 0;
}

/// Returns `word` with its order bits replaced by those of `s`; bit 2 is kept.
inline uint32_t flags_with_sortedness(uint32_t word, Sortedness s) {
  return (validated_flags(word) & kFlagFastExplode) | sortedness_bits(s);
}

/// Returns the opposite order (Not stays Not).
inline constexpr Sortedness reverse_sortedness(Sortedness s) {
  return s == Sortedness::Ascending    ? Sortedness::Descending
         : s == Sortedness::Descending ? Sortedness::Ascending
                                       : Sortedness::Not;
}

}  // namespace vexil
