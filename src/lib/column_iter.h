/// Walks of engine columns into R-shaped memory: numbers, logicals and texts, without any R call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "vexil-core/chunked_array/chunked_array.h"

namespace rdovani {

/// The R vector type a column of a DataType becomes.
enum class RVectorKind : uint8_t { Logical, Integer, Double, Character, DisplayText };

/// Returns the R vector kind of `dtype`: Boolean logical, Int32 integer, Int64 and the floats
/// double, String character; every other type the display text of its values.
RVectorKind r_vector_kind(const vexil::DataType& dtype);

/// Checks that every chunk's validity, when present, is as long as its values (a broken engine
/// invariant panics) and counts its nulls. The walks below rely on it and never throw afterwards.
template <vexil::ColumnTag T>
void check_chunk_validity(const vexil::ChunkedColumn<T>& column);

/// Writes the column's rows to `dst[0, len)`: 1 or 0 per value, `na` per null.
void fill_logical(const vexil::BooleanColumn& column, int32_t* dst, int32_t na);
/// Writes the column's rows to `dst[0, len)`, `na` per null (values copied as bytes).
void fill_integer(const vexil::Int32Column& column, int32_t* dst, int32_t na);
/// Writes the column's rows to `dst[0, len)` as doubles (Int64 rounded to the nearest double,
/// Float32 widened exactly), `na` per null. Built for Int64, Float32 and Float64.
template <vexil::ColumnTag T>
void fill_double(const vexil::ChunkedColumn<T>& column, double* dst, double na);

/// Calls `visit(row, text, is_null)` for the rows [from, from + count) of one String chunk, with
/// `row` counted from `first_row`, stopping early when `visit` returns false; returns false when
/// it stopped early. Throws nothing and allocates nothing itself once `check_chunk_validity`
/// accepted the column, so it may run inside R's unwind protection with a `visit` of R calls only.
template <class Visit>
bool walk_chunk_texts(const vexil::arrow::Utf8ViewArray& chunk, size_t from, size_t count,
                      size_t first_row, Visit&& visit) {
  const vexil::arrow::Bitmap* validity = chunk.validity();
  if (validity != nullptr && validity->unset_bits() == 0) validity = nullptr;
  for (size_t k = 0; k < count; ++k) {
    const size_t i = from + k;
    const bool is_null = validity != nullptr && !validity->get_bit_unchecked(i);
    const std::string_view text = is_null ? std::string_view() : chunk.value_unchecked(i);
    if (!visit(first_row + k, text, is_null)) return false;
  }
  return true;
}

/// `walk_chunk_texts` over every row of a String column in order.
template <class Visit>
bool walk_texts(const vexil::StringColumn& column, Visit&& visit) {
  size_t row = 0;
  for (const auto& boxed : column.chunks()) {
    const auto& chunk = static_cast<const vexil::arrow::Utf8ViewArray&>(*boxed);
    if (!walk_chunk_texts(chunk, 0, chunk.len(), row, visit)) return false;
    row += chunk.len();
  }
  return true;
}

}  // namespace rdovani
