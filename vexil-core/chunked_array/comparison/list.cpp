/*
 * Compares List columns for equality and builds one BooleanArray per chunk. A one-row operand goes
 * through broadcast, which extracts its list once and tests it against each chunk of the other
 * column; otherwise both columns are brought to a common chunk layout and compared chunk by chunk.
 * In both paths the kernels supply the bits, and a validity is attached only for plain eq / neq,
 * so the null-aware results carry no nulls.
 */
#include "vexil-core/chunked_array/comparison/list.h"

#include <optional>

#include "vexil-arrow/bitmap/ops.h"
#include "vexil-compute/comparisons/list.h"
#include "vexil-core/chunked_array/ops/align.h"
#include "vexil-error/panic.h"

namespace vexil {

namespace {

// The rows of `a` against the list value `value`: the kernel's bits, with `a`'s validity for eq / neq.
arrow::BooleanArray compare_chunk_with_value(const arrow::LargeListArray& a, const arrow::Array& value, CompareOp op) {
  arrow::Bitmap bits;
  std::optional<arrow::Bitmap> validity;
  switch (op) {
    case CompareOp::Equal:
      bits = compute::total_eq_scalar(a, value);
      // The validity of `a` is enough here, since broadcast returns early when the single value is
      // null.
      validity = a.optional_validity();
      break;
    case CompareOp::NotEqual:
      bits = compute::total_ne_scalar(a, value);
      validity = a.optional_validity();
      break;
    case CompareOp::NullAwareEqual:
      bits = compute::total_eq_missing_scalar(a, value);
      break;
    case CompareOp::NullAwareNotEqual:
      bits = compute::total_ne_missing_scalar(a, value);
      break;
    default:
      panic("lists can only be compared for equality");
  }
  return arrow::BooleanArray::try_new(arrow::ArrowDataType::boolean(), std::move(bits), std::move(validity)).value();
}

// Chunks are paired by index, so the caller must align the two layouts first.
arrow::BooleanArray compare_chunks(const arrow::LargeListArray& a, const arrow::LargeListArray& b, CompareOp op) {
  arrow::Bitmap bits;
  std::optional<arrow::Bitmap> validity;
  switch (op) {
    case CompareOp::Equal:
      bits = compute::total_eq(a, b);
      // A row is null when either side is: validities 1,1,0 and 1,0,1 give 1,0,0.
      validity = arrow::validity_and(a.optional_validity(), b.optional_validity());
      break;
    case CompareOp::NotEqual:
      bits = compute::total_ne(a, b);
      validity = arrow::validity_and(a.optional_validity(), b.optional_validity());
      break;
    case CompareOp::NullAwareEqual:
      bits = compute::total_eq_missing(a, b);
      break;
    case CompareOp::NullAwareNotEqual:
      bits = compute::total_ne_missing(a, b);
      break;
    default:
      panic("lists can only be compared for equality");
  }
  return arrow::BooleanArray::try_new(arrow::ArrowDataType::boolean(), std::move(bits), std::move(validity)).value();
}

// Compares every row of `column` with the single list of `one`.
BooleanColumn broadcast(const ChunkedColumn<ListType>& column, const ChunkedColumn<ListType>& one, CompareOp op) {
  // A one-row column may also hold empty chunks. Offsets have one entry more than there are rows,
  // so chunk lengths 0 and 1 give sizes 1 and 2, and the second chunk is taken.
  const arrow::LargeListArray* chunk = nullptr;
  for (size_t i = 0; i < one.n_chunks() && chunk == nullptr; ++i) {
    if (one.chunk(i).offsets().span().size() > 1) chunk = &one.chunk(i);
  }
  if (chunk == nullptr) [[unlikely]] panic("called `Option::unwrap()` on a `None` value");
  if (const arrow::Bitmap* v = chunk->validity(); v != nullptr) {
    if (v->len() == 0) [[unlikely]] panic("assertion failed: validity.len() > 0");
    if (!v->get_bit_unchecked(0)) {
      // Against a null value, a row is null-aware equal exactly when it is null itself.
      if (op == CompareOp::NullAwareEqual) return column.is_null();
      if (op == CompareOp::NullAwareNotEqual) return column.is_not_null();
      return BooleanColumn::full_null("", column.len());
    }
  }
  auto [start, end] = chunk->range(0);
  // Offsets 3 and 5 give a slice of 2 values from position 3. `value` must stay alive through the
  // loop below, which captures it by reference.
  arrow::ArrayRef value = chunk->values().slice_copy_no_check(start, end - start);
  ChunkVec chunks;
  chunks.reserve(column.n_chunks());
  column.for_each_chunk([&](const arrow::LargeListArray& a) {
    chunks.push_back(std::make_unique<arrow::BooleanArray>(compare_chunk_with_value(a, *value, op)));
  });
  return BooleanColumn::from_name_chunks_dtype(column.name_str(), std::move(chunks), DataType::boolean());
}

}  // namespace

BooleanColumn compare_list_columns(const ChunkedColumn<ListType>& left, const ChunkedColumn<ListType>& right,
                                   CompareOp op) {
  if (right.len() == 1) return broadcast(left, right, op);
  // Swapping the operands does not change the result, because equality and inequality are
  // symmetric.
  if (left.len() == 1) return broadcast(right, left, op);
  auto [l, r] = align_chunk_layouts(left, right);
  ChunkVec chunks;
  chunks.reserve(l->n_chunks());
  for (size_t i = 0; i < l->n_chunks(); ++i) {
    chunks.push_back(std::make_unique<arrow::BooleanArray>(compare_chunks(l->chunk(i), r->chunk(i), op)));
  }
  return BooleanColumn::from_name_chunks_dtype(NameStr(), std::move(chunks), DataType::boolean());
}

}  // namespace vexil
