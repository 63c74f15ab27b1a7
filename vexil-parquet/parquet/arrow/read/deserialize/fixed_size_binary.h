/// The value decoder of FIXED_LEN_BYTE_ARRAY columns into fixed-size binary arrays: PLAIN and
/// dictionary pages.
#pragma once

#include <vector>

#include "vexil-arrow/bitmap/mutable.h"
#include "vexil-arrow/vec/vec.h"
#include "vexil-parquet/parquet/arrow/read/deserialize/page_state.h"

namespace vexil::parquet {

/// Value bytes (`size` per row) and validity; a null slot holds zero bytes.
struct FixedBytesTarget {
  arrow::Vec<uint8_t> values;
  size_t size = 1;
  arrow::EditableBitmap validity;

  void push_fillers(uint64_t n) { values.extend_constant(n * size, 0); }
  uint64_t len() const { return values.size() / size; }
};

class FixedBytesDecoder {
 public:
  using Target = FixedBytesTarget;
  /// The dictionary page's values, `size` bytes each.
  using Dict = std::vector<uint8_t>;

  /// `size` is at least 1 (the dispatch refuses 0); `column` names the column in errors.
  explicit FixedBytesDecoder(size_t size, std::string_view column = {}) : size_(size), column_(column) {}

  Target make_target(uint64_t n);
  ParquetResult<Dict> decode_dictionary_page(ExpandedDictPage&& page);
  ParquetResult<void> decode_page(PageState&& st, const Dict* dict, Target& t);
  Result<arrow::ArrayRef> finish_array(const arrow::ArrowDataType& dtype, Target&& t);

 private:
  size_t size_;
  std::string_view column_;
};

}  // namespace vexil::parquet
