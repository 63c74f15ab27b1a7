/// The Boolean SeriesImpl: SeriesWrap<BooleanType> and its value operations (counts, extremes, logic).
#include "vexil-core/series/implementations/column_wrap_inl.h"
#include "vexil-core/series/implementations/value_ops.h"

#include "vexil-core/chunked_array/ops/boolean_logic.h"

namespace vexil {

// Instantiates the column wrapper for Booleans and supplies the value operations its bodies call
// for that tag. Distinct values and their row positions come from one early-stopping scan, while
// extremes and logical reductions are derived from a count of the true rows. Extremes skip nulls;
// a logical reduction answers null if the column holds one.
template class SeriesWrap<BooleanType>;
template Series wrap_column_as_series<BooleanType>(BooleanColumn);

Result<Series> boolean_add_counts(const BooleanColumn& lhs, const Series& rhs_series) {
  if (!rhs_series.dtype().is(DTag::Boolean)) {
    return EngineError::schema_mismatch("cannot unpack series {} into matching type {}", rhs_series.dtype(),
                                        lhs.dtype());
  }
  VEXIL_ASSIGN_OR_RETURN(UInt32Column out, boolean_column_add(lhs, downcast_series<BooleanType>(rhs_series)));
  return wrap_column_as_series(std::move(out));
}

// Writes each row as 0 or 1, chunk by chunk. The bit under a null row is read too, but the copied
// validity bitmap keeps that row null.
BitPattern boolean_bit_repr(const BooleanColumn& column) {
  ChunkVec chunks;
  column.for_each_chunk([&](const arrow::BooleanArray& a) {
    arrow::Vec<uint32_t> values(a.len());
    for (size_t i = 0; i < a.len(); ++i) values[i] = a.value_unchecked(i) ? 1 : 0;
    std::optional<arrow::Bitmap> validity;
    if (const arrow::Bitmap* v = a.validity()) validity = *v;
    chunks.push_back(std::make_unique<arrow::PrimitiveArray<uint32_t>>(arrow::PrimitiveArray<uint32_t>::new_unchecked(
        data_type_to_arrow(DataType::uint32()), arrow::Buffer<uint32_t>(std::move(values)), std::move(validity))));
  });
  return UInt32Column::from_chunks(column.name_str(), std::move(chunks));
}

namespace {

// First rows of false, true and null, in row order; the scan stops once all three are seen.
struct FirstRows {
  std::optional<size_t> false_row, true_row, null_row;
};

FirstRows first_rows(const BooleanColumn& column) {
  FirstRows f;
  size_t row = 0;
  for (size_t c = 0; c < column.n_chunks(); ++c) {
    const arrow::BooleanArray& a = column.chunk(c);
    // `row` runs on across chunks while `i` restarts: after a first chunk of 3 rows, the next
    // chunk begins at row 3.
    for (size_t i = 0; i < a.len(); ++i, ++row) {
      if (a.is_null_no_check(i)) {
        if (!f.null_row) f.null_row = row;
      } else if (a.value_unchecked(i)) {
        if (!f.true_row) f.true_row = row;
      } else if (!f.false_row) {
        f.false_row = row;
      }
      if (f.false_row && f.true_row && f.null_row) return f;
    }
  }
  return f;
}

}  // namespace

// The result order is fixed, not that of first appearance: [true, null, false] gives [false, true,
// null].
BooleanColumn boolean_unique(const BooleanColumn& column) {
  FirstRows f = first_rows(column);
  std::vector<std::optional<bool>> values;
  if (f.false_row) values.push_back(false);
  if (f.true_row) values.push_back(true);
  if (f.null_row) values.push_back(std::nullopt);
  return BooleanColumn::from_array(column.name_str(), arrow::BooleanArray::from_options(values));
}

IdxColumn boolean_arg_unique(const BooleanColumn& column) {
  FirstRows f = first_rows(column);
  std::vector<uint32_t> rows;
  for (auto r : {f.false_row, f.true_row, f.null_row}) {
    if (r) rows.push_back(uint32_t(*r));
  }
  // Collected as false, true, null; sorting restores row order, so [true, null, false] gives [0,
  // 1, 2] and not [2, 0, 1].
  std::sort(rows.begin(), rows.end());
  return IdxColumn::from_slice(column.name_str(), rows);
}

Scalar boolean_extreme(const BooleanColumn& column, bool maximum) {
  const size_t valid = column.len() - column.null_count();
  if (valid == 0) return Scalar::null(DataType::boolean());
  const uint64_t trues = boolean_true_count(column);
  // For [true, null, false] there is 1 true among 2 valid rows, so the maximum is true and the
  // minimum false.
  return Scalar(DataType::boolean(), AnyValue(maximum ? trues > 0 : trues == valid));
}

Scalar boolean_logic_reduce(const BooleanColumn& column, LogicOp op) {
  // Past this check no row is null, so And may compare the true count with the full length.
  if (column.null_count() > 0 || column.len() == 0) return Scalar::null(DataType::boolean());
  const uint64_t trues = boolean_true_count(column);
  bool v = false;
  switch (op) {
    case LogicOp::And:
      v = trues == column.len();
      break;
    case LogicOp::Or:
      v = trues > 0;
      break;
    case LogicOp::Xor:
      // Xor over the rows is the parity of the true count: three trues give true, two give false.
      v = (trues & 1) != 0;
      break;
  }
  return Scalar(DataType::boolean(), AnyValue(v));
}

}  // namespace vexil
