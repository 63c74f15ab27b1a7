/// Dictionary codes of a String column's rows, worked out on the worker pool so that the R
/// thread only makes one R string per distinct text and the rows take their handles off it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "vexil-arrow/vec/vec.h"
#include "vexil-core/chunked_array/chunked_array.h"

namespace rdovani {

/// The rows [start, start + length) of a column as codes into `texts`, or, when the range holds
/// too many distinct texts to gain anything, nothing (`coded` false: the caller walks the rows
/// itself). A range may span chunks. The texts borrow the column's bytes. The blocks are the
/// engine's (pages reused once freed), not the heap's, which would keep them per worker thread.
struct TextRange {
  static constexpr uint32_t kNull = UINT32_MAX;
  size_t start = 0;
  size_t length = 0;
  bool coded = false;
  vexil::arrow::Vec<uint32_t> codes;
  vexil::arrow::Vec<std::string_view> texts;
  vexil::arrow::Vec<uint32_t> firsts;  // per text, the offset in the range of its first row
};

/// Calls `visit(chunk, from, count, first_row)` for the parts of the rows [start, start + length)
/// that lie in each chunk of `column`, in order; stops and returns false when `visit` does.
template <class Visit>
bool for_each_chunk_part(const vexil::StringColumn& column, size_t start, size_t length,
                         Visit&& visit) {
  size_t chunk_start = 0;
  const size_t end = start + length;
  for (const auto& boxed : column.chunks()) {
    const size_t n = boxed->len();
    const size_t lo = std::max(start, chunk_start);
    const size_t hi = std::min(end, chunk_start + n);
    if (lo < hi) {
      const auto& chunk = static_cast<const vexil::arrow::Utf8ViewArray&>(*boxed);
      if (!visit(chunk, lo - chunk_start, hi - lo, lo)) return false;
    }
    chunk_start += n;
    if (chunk_start >= end) break;
  }
  return true;
}

/// Cuts the column into ranges of `max_rows` rows (a last part shorter than half that joins the
/// range before it; a column shorter than `max_rows` is one range) and codes each on the
/// worker pool (none once the call is asked to stop). Allocates; never calls R. `check_chunk_validity` must have accepted the column
/// (the workers then only read the validity counts).
std::vector<TextRange> code_text_ranges(const vexil::StringColumn& column, size_t max_rows);

/// The distinct texts of a column's coded ranges: each text once in `texts`, and text j of range r
/// as `texts[codes[offsets[r] + j]]` (`offsets` has one entry per range, then the total). The texts
/// borrow the column's bytes. Allocates; never calls R.
struct ColumnTexts {
  vexil::arrow::Vec<std::string_view> texts;
  std::vector<size_t> offsets;
  vexil::arrow::Vec<uint32_t> codes;
};

/// Merges the texts of `ranges`, every one coded, into one set for the column.
ColumnTexts merge_range_texts(const std::vector<TextRange>& ranges);

}  // namespace rdovani
