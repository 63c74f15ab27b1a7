/// Row-wise operations across columns that stand side by side: sums, means, extremes and the first
/// non-null value, plus the small helpers they share.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "vexil-core/frame/column/column.h"
#include "vexil-error/result.h"

namespace vexil {

/// Whether a row-wise sum or mean skips nulls (treats them as zero, or leaves them out of the count)
/// or lets any null make the row null.
enum class NullPolicy : uint8_t { SkipNulls = 0, KeepNulls = 1 };

/// Succeeds when every length is 1 or one common length; else ShapeMismatch "cannot evaluate two
/// Series of different lengths ({} and {})" (the offending length, then the common one).
Status check_horizontal_lengths(std::span<const Column> columns);

/// The row-wise sum. Nulls count as zero under SkipNulls; under KeepNulls a null makes the row null,
/// and an input of type Null makes the whole result null (of the other inputs' supertype, Boolean
/// counted as UInt32). Booleans add as 0 and 1. Three or more inputs add along a balanced tree fixed
/// by input position, so float totals do not depend on the thread count. No input: no result.
Result<std::optional<Column>> sum_horizontal(std::span<const Column> columns, NullPolicy policy);

/// The row-wise mean: the sum divided by the number of non-null values of the row (SkipNulls; null
/// when there is none) or by the number of inputs (KeepNulls, a null making the row null). Float32
/// when the sum is, else Float64. Non-numeric inputs: InvalidOperation "'horizontal_mean' expects
/// numeric expressions, found {} (dtype={})".
Result<std::optional<Column>> mean_horizontal(std::span<const Column> columns, NullPolicy policy);

/// The row-wise minimum and maximum; nulls are skipped (a row is null only when all its values are)
/// and NaN never wins (a row is NaN only when all its non-null values are). Named after the first
/// input.
Result<std::optional<Column>> min_horizontal(std::span<const Column> columns);
Result<std::optional<Column>> max_horizontal(std::span<const Column> columns);

/// The minimum (`want_minimum`) or maximum of two columns row by row, under the rules above, after
/// bringing both to their common type. Lengths must agree or one be 1.
Result<Column> min_max_of_pair(const Column& left, const Column& right, bool want_minimum);

/// Per row, the first non-null value, left to right, after casting every input (non-strict) to the
/// supertype of all. No input: NoData "cannot coalesce empty list"; no supertype: its SchemaMismatch.
Result<Column> coalesce(std::span<const Column> columns);
/// The text of the empty-input refusal of `coalesce`.
std::string coalesce_empty_message();

/// A UInt32 column that is 1 on the null rows of `column` and 0 elsewhere (one row: a Scalar column).
Result<Column> column_null_indicator_u32(const Column& column);
/// The number of null inputs of each row, as UInt32 (inputs of length 1 broadcast).
Result<Column> per_row_null_count(std::span<const Column> columns);
/// False for a column of DataType Null (a Scalar column answers from its Scalar's type).
bool column_dtype_is_not_null(const Column& column);

/// The sum of a run of values into the accumulator A: integers widened and added wrapping (0 when empty);
/// floats added strictly left to right from -0.0, so an empty run is -0.0 and one value sums to itself.
template <class A, class T>
A slice_sum(std::span<const T> values) {
  if constexpr (std::is_floating_point_v<A>) {
    A acc = A(-0.0);
    for (const T v : values) acc += static_cast<A>(v);
    return acc;
  } else {
    using W = std::make_unsigned_t<A>;
    W acc = 0;
    for (const T v : values) acc = W(acc + W(static_cast<A>(v)));
    return static_cast<A>(acc);
  }
}

/// The columns of a numeric type for the row-wise mean (Boolean, integers, floats, Null, and the integer
/// and float literal types) and the others, each list in input order.
struct NumericSplit {
  std::vector<const Column*> numeric;
  std::vector<const Column*> other;
};
NumericSplit split_numeric_columns(std::span<const Column> columns);

/// The comparison of a partition point: the slice value v against the target t.
enum class CmpMode : uint8_t { Less = 0, LessEqual = 1, Greater = 2, GreaterEqual = 3 };
/// The length of the prefix of `values` on which `v <mode> target` holds, for a slice ordered so that
/// the predicate holds on a prefix only (a position in [0, n] with no meaning otherwise). The
/// negated form uses the opposite predicate.
size_t u32_partition_point(std::span<const uint32_t> values, CmpMode mode, uint32_t target);
size_t u32_partition_point_negated(std::span<const uint32_t> values, CmpMode mode, uint32_t target);

}  // namespace vexil
