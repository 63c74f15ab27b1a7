/// The byte-pattern predicates on the broadcasting driver.
#include "vexil-core/chunked_array/ops/patterns.h"

#include "vexil-compute/arity/patterns.h"
#include "vexil-core/chunked_array/ops/arity.h"

namespace vexil {

namespace {

using Bytes = std::span<const uint8_t>;
using compute::PatternOp;

Result<BooleanColumn> match(const BinaryColumn& values, const BinaryColumn& pattern, PatternOp op) {
  // An all-null value column answers all null whatever the patterns.
  if (values.null_count() == values.len() &&
      (pattern.len() == 1 || pattern.len() == values.len())) {
    // The result has the values' length, so the shortcut needs matching lengths. One null value
    // against 3 patterns must give 3 rows, and 4 nulls against 3 patterns must fail; both go on to
    // the driver.
    return BooleanColumn::full_null(values.name_str(), values.len());
  }
  using A = arrow::BinaryViewArray;
  // The driver picks a kernel by shape: paired arrays, one pattern for many values, or one value
  // for many patterns. `op` is captured by value and handed through to whichever runs.
  return elementwise_broadcast_apply<BooleanType>(
      values, pattern, values.name_str(), DataType::boolean(),
      [op](const A& v, const A& p) { return compute::match_pattern_pairs(v, p, op); },
      [op](const A& v, Bytes p) { return compute::match_one_pattern(v, p, op); },
      [op](Bytes v, const A& p) { return compute::match_patterns_of_one(v, p, op); });
}

}  // namespace

Result<BooleanColumn> binary_contains(const BinaryColumn& values, const BinaryColumn& pattern) {
  return match(values, pattern, PatternOp::Contains);
}
Result<BooleanColumn> binary_starts_with(const BinaryColumn& values, const BinaryColumn& pattern) {
  return match(values, pattern, PatternOp::StartsWith);
}
Result<BooleanColumn> binary_ends_with(const BinaryColumn& values, const BinaryColumn& pattern) {
  return match(values, pattern, PatternOp::EndsWith);
}

}  // namespace vexil
