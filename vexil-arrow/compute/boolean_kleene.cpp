/// Three-valued Boolean kernels over the word-wise Bitmap kernels.
#include "vexil-arrow/compute/boolean_kleene.h"

#include <fmt/format.h>

#include "vexil-arrow/bitmap/ops.h"
#include "vexil-error/panic.h"

namespace vexil::arrow {

namespace {

// Runs first in each two-sided kernel, so bitmaps of different lengths are never combined.
void check_lengths(const BooleanArray& lhs, const BooleanArray& rhs) {
  if (lhs.len() != rhs.len()) [[unlikely]] {
    panic(fmt::format("assertion `left == right` failed: lhs and rhs must have the same length\n  left: {}\n right: {}",
                      lhs.len(), rhs.len()));
  }
}

// A Null-typed array counts as having nulls even without a bitmap, while a bitmap with no unset
// bit counts as having none.
bool has_nulls(const BooleanArray& a) {
  return a.dtype() == ArrowDataType::null() || (a.validity() && a.validity()->unset_bits() != 0);
}

// A row of the result is known where `decides` holds on a known row of one side, or where both are known.
// `decides(x)` maps a value word to the words whose value settles the result (x for OR, ~x for AND).
template <class Decides>
std::optional<Bitmap> kleene_validity(const BooleanArray& lhs, const BooleanArray& rhs, Decides decides) {
  const auto& va = lhs.optional_validity();
  const auto& vb = rhs.optional_validity();
  // With every row known on both sides, every result row is known too, so no bitmap is built.
  if (!va && !vb) return std::nullopt;
  if (!va) {
    // This is the general formula below with x all ones: the lhs alone decides, or the rhs is
    // known. A deciding rhs value needs no term, because it only counts where v is already set.
    return bitmap_binary(lhs.values(), *vb, [&](uint64_t a, uint64_t v) { return decides(a) | v; });
  }
  if (!vb) {
    return bitmap_binary(rhs.values(), *va, [&](uint64_t b, uint64_t v) { return decides(b) | v; });
  }
  // Each value is masked by its own validity, since the bit under a null slot carries no meaning.
  // For AND with a known false lhs (a = 0, x = 1) and a null rhs (y = 0), the first term is 1, so
  // the row is known.
  return bitmap_quaternary(lhs.values(), *va, rhs.values(), *vb, [&](uint64_t a, uint64_t x, uint64_t b, uint64_t y) {
    return (decides(a) & x) | (decides(b) & y) | (x & y);
  });
}

}  // namespace

BooleanArray boolean_kleene_and(const BooleanArray& lhs, const BooleanArray& rhs) {
  check_lengths(lhs, rhs);
  auto validity = kleene_validity(lhs, rhs, [](uint64_t x) { return ~x; });
  // Plain AND suffices for the values: a known false forces a 0 whatever bit lies under the other
  // side's null.
  return BooleanArray::new_unchecked(ArrowDataType::boolean(), bitmap_and(lhs.values(), rhs.values()),
                                     std::move(validity));
}

BooleanArray boolean_kleene_or(const BooleanArray& lhs, const BooleanArray& rhs) {
  check_lengths(lhs, rhs);
  // A true value settles OR, so the word itself marks the deciding rows.
  auto validity = kleene_validity(lhs, rhs, [](uint64_t x) { return x; });
  return BooleanArray::new_unchecked(ArrowDataType::boolean(), bitmap_or(lhs.values(), rhs.values()),
                                     std::move(validity));
}

BooleanArray boolean_xor(const BooleanArray& lhs, const BooleanArray& rhs) {
  check_lengths(lhs, rhs);
  // No single value settles an exclusive or, so a row is known only where both sides are.
  return BooleanArray::new_unchecked(ArrowDataType::boolean(), bitmap_xor(lhs.values(), rhs.values()),
                                     validity_and(lhs.optional_validity(), rhs.optional_validity()));
}

BooleanArray boolean_not(const BooleanArray& array) {
  return BooleanArray::new_unchecked(ArrowDataType::boolean(), bitmap_not(array.values()), array.optional_validity());
}

std::optional<bool> boolean_kleene_any(const BooleanArray& array) {
  if (array.len() == 0) return false;
  if (!has_nulls(array)) return array.values().unset_bits() != array.len();
  // Nulls without a bitmap occur only for the Null type, where no row has a value to look at.
  if (!array.validity()) return std::nullopt;
  // Counting values and validity together keeps a stray set bit under a null from passing as true.
  if (bitmap_count_both_set(array.values(), *array.validity()) != 0) return true;
  return std::nullopt;
}

std::optional<bool> boolean_kleene_all(const BooleanArray& array) {
  if (array.len() == 0) return true;
  if (!has_nulls(array)) return array.values().unset_bits() == 0;
  if (!array.validity()) return std::nullopt;
  // Valid rows holding false: valid count minus valid-and-true count.
  const uint64_t valid = array.validity()->set_bits();
  // With 5 valid rows of which 4 are true, the counts differ and a known false exists. An all-null
  // array compares 0 with 0 and falls through to null.
  if (bitmap_count_both_set(array.values(), *array.validity()) != valid) return false;
  return std::nullopt;
}

// An unknown result means no valid row is true, which is false once nulls are skipped.
bool boolean_any(const BooleanArray& array) { return boolean_kleene_any(array).value_or(false); }

// An unknown result means no valid row is false, so skipping nulls leaves true.
bool boolean_all(const BooleanArray& array) { return boolean_kleene_all(array).value_or(true); }

}  // namespace vexil::arrow
