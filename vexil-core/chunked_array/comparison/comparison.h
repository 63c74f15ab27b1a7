/// The typed comparisons of columns: two columns of one tag row by row, a column against one value (with the
/// binary-search shortcut over sorted numeric columns), and the comparisons of two Null columns.
#pragma once

#include <cstdint>

#include "vexil-core/chunked_array/chunked_array.h"
#include "vexil-core/series/series_impl.h"

namespace vexil {

/// The eight element-wise comparisons. The `NullAware` pair treats two nulls as equal and never yields a null;
/// the others give a null wherever an operand is null.
enum class CompareOp : uint8_t {
  Equal, NullAwareEqual, NotEqual, NullAwareNotEqual, Less, LessEqual, Greater, GreaterEqual,
};

/// Returns the operation with its operands exchanged (`a < b` is `b > a`); the equality family is symmetric.
constexpr CompareOp mirror_compare_op(CompareOp op) {
  switch (op) {
    case CompareOp::Less: return CompareOp::Greater;
    case CompareOp::LessEqual: return CompareOp::GreaterEqual;
    case CompareOp::Greater: return CompareOp::Less;
    case CompareOp::GreaterEqual: return CompareOp::LessEqual;
    default: return op;
  }
}

/// True for the four order comparisons.
constexpr bool is_order_compare_op(CompareOp op) {
  return op == CompareOp::Less || op == CompareOp::LessEqual || op == CompareOp::Greater ||
         op == CompareOp::GreaterEqual;
}

/// The column tags that have comparisons: the numeric tags a Series holds, Boolean, String and Binary.
template <class T>
concept ComparableTag = (NumericTag<T> && IsSeriesTag<T>::value) || std::is_same_v<T, BooleanType> || ViewTag<T>;

/// Compares two columns of one tag row by row. Values order as the kernels define them: integers by value,
/// floats in the total order (NaN equals NaN and lies above every number; -0.0 equals 0.0), false before true,
/// byte strings by unsigned bytes with a proper prefix first (text by its UTF-8 bytes).
///
/// A side of length 1 (the right one is tested first) is read once and compared with every row of the other,
/// with the sorted shortcut of `compare_column_with_value`; a null one gives an all-null column of the other's
/// length with the empty name (the null-aware pair: `is_null` / `is_not_null` of the other column). Otherwise
/// the layouts are aligned and every chunk pair compared; the result then has the empty name. Columns of
/// other lengths stop in the alignment with "expected arrays of the same length": callers check lengths.
template <ComparableTag T>
BooleanColumn compare_columns(const ChunkedColumn<T>& left, const ChunkedColumn<T>& right, CompareOp op);

/// Compares every row of `column` with `value` (row OP value), one result chunk per chunk, named after the
/// column. A numeric column flagged sorted and without nulls is answered by `sorted_compare_mask`; otherwise
/// the per-chunk kernels run and null rows stay null (the null-aware pair: a null row never equals the value).
/// A column without nulls answers the null-aware pair through the plain one.
template <ComparableTag T>
BooleanColumn compare_column_with_value(const ChunkedColumn<T>& column, typename T::Value value, CompareOp op);

/// The comparison of a String or Binary column with a byte string, row OP value, over every chunk (no sorted
/// shortcut); named after the column, flags clear.
template <ViewTag T>
BooleanColumn compare_view_with_value(const ChunkedColumn<T>& column, std::span<const uint8_t> value, CompareOp op);

/// The tests of the sorted shortcut's boundary searches, x being a row value and v the value.
enum class BoundaryTest : uint8_t { Lt = 0, Le = 1, Gt = 2, Ge = 3, None = 4 };

/// Compares a numeric column that is sorted (in the direction the tests assume) and holds no nulls with `value`
/// by two binary searches per chunk: rows before the first one passing `lower` get `outer`, then the run of
/// rows passing `upper` gets !outer, the rest `outer` again (`None` puts the bound at the chunk's edge). The
/// result has no validity, the column's name and the Sortedness of the bits it holds: one change from false to
/// true (or none) is Ascending, one from true to false Descending, more is Not.
template <NumericTag T>
BooleanColumn sorted_compare_mask(const ChunkedColumn<T>& column, BoundaryTest lower, BoundaryTest upper,
                                  typename T::Native value, bool outer);

/// Compares two Null columns: the null-aware equality gives every row true, its negation every row false, every
/// other comparison every row null. The result is named after the left column and has the right's length when
/// the left has one row, else the left's. Lengths that differ while neither is 1 panic with "Cannot compare two
/// series of different lengths.".
BooleanColumn null_column_compare(const NullColumn& left, const NullColumn& right, CompareOp op);

#define VEXIL_EXTERN_COMPARISONS(T)                                                                             \
  extern template BooleanColumn compare_columns<T>(const ChunkedColumn<T>&, const ChunkedColumn<T>&, CompareOp); \
  extern template BooleanColumn compare_column_with_value<T>(const ChunkedColumn<T>&, typename T::Value, CompareOp);
VEXIL_FOR_EACH_SERIES_NUMERIC_TAG(VEXIL_EXTERN_COMPARISONS)
VEXIL_EXTERN_COMPARISONS(BooleanType)
VEXIL_EXTERN_COMPARISONS(StringType)
VEXIL_EXTERN_COMPARISONS(BinaryType)
#undef VEXIL_EXTERN_COMPARISONS

#define VEXIL_EXTERN_SORTED_COMPARISONS(T)                                                                   \
  extern template BooleanColumn sorted_compare_mask<T>(const ChunkedColumn<T>&, BoundaryTest, BoundaryTest, \
                                                       typename T::Native, bool);
VEXIL_FOR_EACH_SERIES_NUMERIC_TAG(VEXIL_EXTERN_SORTED_COMPARISONS)
#undef VEXIL_EXTERN_SORTED_COMPARISONS

extern template BooleanColumn compare_view_with_value<StringType>(const StringColumn&, std::span<const uint8_t>,
                                                                  CompareOp);
extern template BooleanColumn compare_view_with_value<BinaryType>(const BinaryColumn&, std::span<const uint8_t>,
                                                                  CompareOp);

}  // namespace vexil
