/// The byte-pattern predicates.
#include "vexil-compute/arity/patterns.h"

#include <algorithm>
#include <functional>

#include "vexil-arrow/bitmap/ops.h"
#include "vexil-compute/arity/predicate_bits.h"

namespace vexil::compute {

namespace {

// Tests byte strings against patterns, for a single pair or for a column with the pattern, the
// value or both varying by row. Each entry point resolves the operation once through
// with_predicate, then hands the chosen function to a builder that packs one bit per row. Validity
// is attached last, so a null operand gives a null row whatever its value bit says.
bool starts_with(std::span<const uint8_t> v, std::span<const uint8_t> p) {
  return v.size() >= p.size() && std::equal(p.begin(), p.end(), v.begin());
}
bool ends_with(std::span<const uint8_t> v, std::span<const uint8_t> p) {
  // The length check must come first, as it keeps the start offset from going negative: 5 bytes
  // against a 2-byte pattern compare from offset 3.
  return v.size() >= p.size() && std::equal(p.begin(), p.end(), v.end() - std::ptrdiff_t(p.size()));
}
bool contains(std::span<const uint8_t> v, std::span<const uint8_t> p) {
  // Without this return an empty value would fail to match an empty pattern: the search would
  // return begin, which equals end there.
  if (p.empty()) return true;
  if (p.size() > v.size()) return false;
  return std::search(v.begin(), v.end(), std::boyer_moore_horspool_searcher(p.begin(), p.end())) !=
         v.end();
}

// Runs `body(predicate)` with the predicate of `op` as a plain function, so the row loops see one
// callee.
template <class F>
auto with_predicate(PatternOp op, F&& body) {
  switch (op) {
    case PatternOp::Contains:
      return body(contains);
    case PatternOp::StartsWith:
      return body(starts_with);
    case PatternOp::EndsWith:
      // EndsWith leaves the switch for the final return, so every path returns a value.
      break;
  }
  return body(ends_with);
}

}  // namespace

bool bytes_match(PatternOp op, std::span<const uint8_t> value, std::span<const uint8_t> pattern) {
  return with_predicate(op, [&](auto pred) { return pred(value, pattern); });
}

arrow::BooleanArray match_pattern_pairs(const arrow::BinaryViewArray& values,
                                        const arrow::BinaryViewArray& patterns, PatternOp op) {
  arrow::assert_equal_lengths(values.len(), patterns.len());
  arrow::BooleanArray out = with_predicate(op, [&](auto pred) {
    return boolean_array_from_predicate(values.len(), [&](size_t i) {
      return pred(values.value_unchecked(i), patterns.value_unchecked(i));
    });
  });
  return std::move(out).with_validity(
      arrow::validity_and(values.optional_validity(), patterns.optional_validity()));
}

arrow::BooleanArray match_one_pattern(const arrow::BinaryViewArray& values,
                                      std::span<const uint8_t> pattern, PatternOp op) {
  const std::optional<arrow::Bitmap>& validity = values.optional_validity();
  // The skipping path needs a validity with at least one null, so the dereferences of validity in
  // its row test are sound.
  if (op != PatternOp::Contains && validity && validity->unset_bits() > 0) {
    // Null rows are skipped (value bit 0); the input's validity, with the same bits, replaces the
    // built one.
    arrow::BooleanArray out = with_predicate(op, [&](auto pred) {
      return boolean_array_from_optional_predicate(
          values.len(), [&](size_t i) { return validity->get_bit_unchecked(i); },
          [&](size_t i) { return pred(values.value_unchecked(i), pattern); });
    });
    return std::move(out).with_validity(validity);
  }
  // Here rows under nulls are tested too, so their views must be readable; the validity attached
  // afterwards hides their results.
  arrow::BooleanArray out = with_predicate(op, [&](auto pred) {
    return boolean_array_from_predicate(
        values.len(), [&](size_t i) { return pred(values.value_unchecked(i), pattern); });
  });
  return std::move(out).with_validity(values.optional_validity());
}

arrow::BooleanArray match_patterns_of_one(std::span<const uint8_t> value,
                                          const arrow::BinaryViewArray& patterns, PatternOp op) {
  arrow::BooleanArray out = with_predicate(op, [&](auto pred) {
    return boolean_array_from_predicate(
        patterns.len(), [&](size_t i) { return pred(value, patterns.value_unchecked(i)); });
  });
  return std::move(out).with_validity(patterns.optional_validity());
}

}  // namespace vexil::compute
