/// Byte-pattern predicates of view arrays: contains, starts with, ends with, with a pattern per row
/// or one pattern for every row (on either side).
#pragma once

#include <cstdint>
#include <span>

#include "vexil-arrow/array/binview/binview.h"
#include "vexil-arrow/array/boolean/boolean.h"

namespace vexil::compute {

enum class PatternOp : uint8_t { Contains, StartsWith, EndsWith };

/// Whether `value` contains, starts with or ends with `pattern` as raw bytes; an empty pattern
/// always matches, a pattern longer than the value never does.
bool bytes_match(PatternOp op, std::span<const uint8_t> value, std::span<const uint8_t> pattern);

/// Row i tests values[i] against patterns[i] (equal lengths: a broken invariant otherwise); a null
/// on either side gives null.
arrow::BooleanArray match_pattern_pairs(const arrow::BinaryViewArray& values,
                                        const arrow::BinaryViewArray& patterns, PatternOp op);
/// Row i tests values[i] against one pattern; the values' validity is shared.
arrow::BooleanArray match_one_pattern(const arrow::BinaryViewArray& values,
                                      std::span<const uint8_t> pattern, PatternOp op);
/// Row i tests one value against patterns[i]; the patterns' validity is shared.
arrow::BooleanArray match_patterns_of_one(std::span<const uint8_t> value,
                                          const arrow::BinaryViewArray& patterns, PatternOp op);

}  // namespace vexil::compute
