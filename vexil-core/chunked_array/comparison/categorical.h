/// The comparisons of Categorical and Enum columns with one another, with String columns and with one text.
#pragma once

#include <string_view>

#include "vexil-core/chunked_array/comparison/comparison.h"
#include "vexil-core/chunked_array/logical/categorical/categorical.h"
#include "vexil-error/result.h"

namespace vexil {

// Callers have checked the lengths (equal, or one side 1) and pass the categorical operand on the left,
// mirroring the operator when they swapped the operands.

/// Order of two categorical columns of one source: on codes for an Enum or Physical-order left, on texts for a
/// Lexical Categorical left. ComputeError for maps of different sources.
Result<BooleanColumn> categorical_ord_cmp(const CategoricalColumn& left, const CategoricalColumn& right, CompareOp op);
/// Equality of two categorical columns of one source, always on codes. StringCacheMismatch otherwise.
Result<BooleanColumn> categorical_eq_cmp(const CategoricalColumn& left, const CategoricalColumn& right, CompareOp op);
/// Order against a String column: an Enum left casts the texts to its type strictly and compares codes; a
/// Categorical left compares texts.
Result<BooleanColumn> categorical_str_ord_cmp(const CategoricalColumn& left, const StringColumn& right, CompareOp op);
/// Equality against a String column; one text is looked up once and compared as a code.
Result<BooleanColumn> categorical_str_eq_cmp(const CategoricalColumn& left, const StringColumn& right, CompareOp op);
/// Order of a Categorical (not Enum) column against one text: the text meets every category once.
BooleanColumn categorical_text_ord_cmp(const CategoricalColumn& left, std::string_view text, CompareOp op);

}  // namespace vexil
