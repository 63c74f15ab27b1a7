/// Walks of engine columns into R-shaped memory: numbers, logicals and texts, without any R call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include <memory>
#include <vector>

#include "vexil-core/chunked_array/chunked_array.h"
#include "vexil-core/series/series.h"

namespace rdovani {

/// The R vector type a column of a DataType becomes.
enum class RVectorKind : uint8_t { Logical, Integer, Double, Character, CategoryText, DisplayText };

/// Returns the R vector kind of `dtype`: Boolean logical, Int32 integer, Int64 and the floats
/// double, String character, Categorical and Enum character vectors of their category texts; every
/// other type the display text of its values.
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
/// Float32 widened exactly), `na` per null. Built for Int32, Int64, Float32 and Float64.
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

/// The rows of a Categorical or Enum Series as positions into its categories, so that a text is
/// made once per category, whatever the map's code space (Local positions, Global cache codes).
class CategoryRows {
 public:
  static constexpr uint32_t kNull = UINT32_MAX;

  /// Panics for a Series of another type (a broken invariant of the caller).
  explicit CategoryRows(const vexil::Series& series);
  ~CategoryRows();

  size_t len() const;
  const vexil::arrow::Utf8ViewArray& categories() const;
  /// Replaces `out` by the positions of rows [start, start + count), kNull at a null row; a code
  /// without its category panics (the map and the codes disagree).
  void positions(size_t start, size_t count, std::vector<uint32_t>& out) const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace rdovani
