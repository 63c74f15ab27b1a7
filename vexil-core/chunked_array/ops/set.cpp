/*
 * Writes one value, or null, into the rows a mask selects, by two routes that share the same
 * frame. Both first refuse a mask of another length, and both end by restoring the column's name
 * and clearing its flags. Numeric columns are rewritten chunk by chunk once column and mask have
 * matching chunk boundaries. Boolean and Binary columns instead choose, row by row, between a
 * one-row fill column and the input.
 */
#include "vexil-core/chunked_array/ops/set.h"

#include "vexil-compute/set/set.h"
#include "vexil-core/chunked_array/ops/align.h"
#include "vexil-core/chunked_array/ops/arity.h"
#include "vexil-core/chunked_array/ops/full_inl.h"
#include "vexil-core/chunked_array/ops/zip.h"
#include "vexil-core/datatypes/arrow_convert.h"

namespace vexil {

namespace {

[[nodiscard]] EngineError shape_error() {
  return EngineError::shape_mismatch("{}", kSetMaskShapeText);
}

}  // namespace

template <NumericTag T>
Result<ChunkedColumn<T>> set_by_mask(const ChunkedColumn<T>& column, const BooleanColumn& mask,
                                     std::optional<typename T::Native> value) {
  using N = typename T::Native;
  // The lengths must be equal even for a one-row mask: it is not stretched over a longer column.
  if (column.len() != mask.len()) return shape_error();
  ChunkedColumn<T> out;
  if (!value) {
    // Masked rows turn null: only the validity narrows, the values are shared.
    out = zip_values_where_not_mask(column, mask);
  } else {
    const arrow::ArrowDataType arrow_type = data_type_to_arrow(T::dtype());
    // The kernel works on one value chunk and one mask chunk of equal length, so the chunk
    // boundaries must agree before the fold.
    auto [c, m] = align_chunk_layouts(column, mask);
    out = ChunkedColumn<T>::from_name_chunks_dtype(
        column.name_str(),
        fold_chunk_pairs(*c, *m,
                         [&](const arrow::PrimitiveArray<N>& chunk, const arrow::BooleanArray& mk) {
                           return compute::set_masked_to_value<N>(
                               chunk, mask_bitmap_nulls_false(mk), *value, arrow_type);
                         }),
        column.dtype());
  }
  out.rename(column.name_str());
  // Overwriting rows can break a sorted order: 1, 2, 3 with 9 set in the middle becomes 1, 9, 3,
  // so no flag may survive.
  out.set_flags(0);
  return out;
}

template <ColumnTag T>
requires(std::is_same_v<T, BooleanType> || std::is_same_v<T, BinaryType>)
    Result<ChunkedColumn<T>> set_where_mask(const ChunkedColumn<T>& column,
                                            const BooleanColumn& mask,
                                            std::optional<typename T::Value> value) {
  if (column.len() != mask.len()) return shape_error();
  // Past this return the column has at least one row, which the one-row fill is then stretched to
  // match.
  if (column.is_empty()) return column;
  ChunkedColumn<T> one = value ? ChunkedColumn<T>::full(column.name_str(), *value, 1)
                               : ChunkedColumn<T>::full_null_like(column, 1);
  // The fill is the side taken where the mask is true, and the input is the other side.
  VEXIL_ASSIGN_OR_RETURN(ChunkedColumn<T> out, chunked_zip_with(one, mask, column));
  // One chunk, as the filled column is built once.
  if (out.n_chunks() > 1) out = out.rechunk();
  out.rename(column.name_str());
  out.set_flags(0);
  return out;
}

#define VEXIL_INSTANTIATE_SET_BY_MASK(T)                                                          \
  template Result<ChunkedColumn<T>> set_by_mask<T>(const ChunkedColumn<T>&, const BooleanColumn&, \
                                                   std::optional<typename T::Native>);
VEXIL_FOR_EACH_SERIES_NUMERIC_TAG(VEXIL_INSTANTIATE_SET_BY_MASK)
#undef VEXIL_INSTANTIATE_SET_BY_MASK
template Result<BooleanColumn> set_where_mask<BooleanType>(const BooleanColumn&,
                                                           const BooleanColumn&,
                                                           std::optional<bool>);
template Result<BinaryColumn> set_where_mask<BinaryType>(const BinaryColumn&, const BooleanColumn&,
                                                         std::optional<BinaryType::Value>);

}  // namespace vexil
