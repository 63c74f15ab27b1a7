/// Reshape and explode of a Series.
#include "vexil-core/series/ops/reshape.h"

#include <string>

#include "vexil-core/chunked_array/builder/list/anonymous.h"
#include "vexil-core/chunked_array/list/list.h"
#include "vexil-core/chunked_array/ops/explode.h"
#include "vexil-core/series/downcast.h"
#include "vexil-error/macros.h"
#include "vexil-error/panic.h"

namespace vexil {

namespace {

// "[Infer, Specified(3)]".
std::string shape_debug(std::span<const ReshapeDimension> dims) {
  // Both the brackets and the `Infer` or `Specified(n)` wording end up in the text of
  // `cannot_reshape`.
  std::string out = "[";
  for (size_t i = 0; i < dims.size(); ++i) {
    if (i != 0) out += ", ";
    out += dims[i].is_infer() ? std::string("Infer") : fmt::format("Specified({})", dims[i].size());
  }
  return out + "]";
}

EngineError cannot_reshape(size_t len, std::span<const ReshapeDimension> dims) {
  return EngineError::invalid_operation("cannot reshape len {} into shape {}", len, shape_debug(dims));
}

// Every row becomes a one-value list.
Series one_value_lists(const Series& source) { return wrap_column_as_series(series_as_list_rows(source)); }

}  // namespace

Result<Series> series_reshape_list(const Series& s, std::span<const ReshapeDimension> dims) {
  VEXIL_ENSURE(!dims.empty(), InvalidOperation, "at least one dimension must be specified");
  // Exploding first makes the shape count elements, not lists: [[1, 2], [3]] has length 3 here, so
  // it fits [3, 1] but not [2, 1].
  VEXIL_ASSIGN_OR_RETURN(Series source, series_explode(s));
  const size_t len = source.len();
  if (dims.size() == 1) {
    if (dims[0].is_infer() || dims[0].size() == len) return source;
    return cannot_reshape(len, dims);
  }
  if (dims.size() > 2) {
    return EngineError::invalid_operation(
        "more than two dimensions not supported in reshaping to List.\n\nConsider reshaping to Array type.");
  }
  const ReshapeDimension rd = dims[0], cd = dims[1];
  // Length 0 is settled before the general arithmetic, which would refuse a zero dimension. [0,
  // Infer] and [Infer, 1] are accepted and give an empty list column, while [Infer, 2] is refused.
  if (len == 0) {
    const bool rows_ok = rd.is_infer() || rd.size() == 0;
    const bool cols_ok = cd.is_infer() || cd.size() <= 1;
    if (rows_ok && cols_ok) return one_value_lists(source);
    return EngineError::invalid_operation("cannot reshape len 0 into shape {}", arrow::shape_text(dims));
  }
  uint64_t rows = 0, cols = 0;
  const uint64_t n = len;
  if (rd.is_infer() && cd.is_infer()) {
    rows = n, cols = 1;
  } else if (rd.is_infer() || cd.is_infer()) {
    const uint64_t given = rd.is_infer() ? cd.size() : rd.size();
    // This test also guards the divisions below; `n` is at least 1 by now.
    if (given == 0) return EngineError::invalid_operation("reshape of non-zero list into zero list");
    // The division rounds down and the product test below catches a remainder: 6 elements into
    // [Infer, 4] give 1 row of 4, and 4 != 6 fails.
    rows = rd.is_infer() ? n / given : given;
    cols = rd.is_infer() ? given : n / given;
  } else {
    rows = rd.size(), cols = cd.size();
  }
  if (rows == n && cols == 1) return one_value_lists(source);
  // The product is taken in 128 bits because a 64-bit one could wrap onto the length: 2^63 + 3
  // rows of 2 would wrap to 6.
  unsigned __int128 product = (unsigned __int128)rows * cols;
  if (rows < 1 || cols < 1 || product != n) return cannot_reshape(len, dims);
  AnonymousListBuilder out(source.name(), size_t(rows), source.dtype());
  for (uint64_t r = 0; r < rows; ++r) {
    // Since rows * cols equals `n`, the offset cannot overflow and the slices cover the source
    // exactly once. Six elements with 3 columns are cut at 0 and 3.
    if (Status st = out.push_series(source.slice(int64_t(r * cols), size_t(cols))); !st) {
      panic("called `Result::unwrap()` on an `Err` value: " + st.error().debug());
    }
  }
  ListColumn col = out.finish();
  col.rename(source.name());
  return wrap_column_as_series(std::move(col));
}

Result<Series> series_explode(const Series& s) {
  const ListColumn* list = series_try_as_list(s);
  if (list == nullptr) return s;
  // With no chunks to explode, an empty Series of the inner type is built, so the result still has
  // the element type and not the list type.
  if (list->n_chunks() == 0) return series_full_null(s.name(), 0, s.dtype().inner());
  return explode_list_column(*list);
}

}  // namespace vexil
