/// Dictionary codes of a String column's rows, worked out on the worker pool so that the R
/// thread only makes one R string per distinct text of a range and then copies handles.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "vexil-core/chunked_array/chunked_array.h"

namespace rdovani {

/// The rows [start, start + codes.size()) of a column as codes into `texts`, or, when the range
/// holds too many distinct texts to gain anything, nothing (`coded` false: the caller walks the
/// rows itself). The texts borrow the column's bytes.
struct TextRange {
  static constexpr uint32_t kNull = UINT32_MAX;
  size_t chunk = 0;       // index of the chunk the rows belong to
  size_t chunk_row = 0;   // first row inside that chunk
  size_t start = 0;       // first row in the column
  size_t length = 0;
  bool coded = false;
  std::vector<uint32_t> codes;
  std::vector<std::string_view> texts;
  std::vector<uint32_t> firsts;  // per text, the offset in the range of its first row
};

/// Cuts the column into ranges of at most `max_rows` rows (never across chunks) and codes each on
/// the worker pool. Allocates; never calls R. `check_chunk_validity` must have accepted the column
/// (the workers then only read the validity counts).
std::vector<TextRange> code_text_ranges(const vexil::StringColumn& column, size_t max_rows);

}  // namespace rdovani
