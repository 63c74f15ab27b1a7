/// The value decoder of BOOLEAN columns: bit-packed PLAIN pages and RLE pages (4-byte length
/// prefix, hybrid runs of width 1 filling the rest of the value section).
#pragma once

#include "vexil-arrow/bitmap/mutable.h"
#include "vexil-parquet/parquet/arrow/read/deserialize/index_stream.h"
#include "vexil-parquet/parquet/arrow/read/deserialize/page_frame.h"
#include "vexil-parquet/parquet/arrow/read/deserialize/page_state.h"

namespace vexil::parquet {

/// Value bits and validity of a Boolean column being decoded; a null slot holds false.
struct BooleanTarget {
  arrow::EditableBitmap values;
  arrow::EditableBitmap validity;

  void push_fillers(uint64_t n) { values.extend_unset(n); }
  uint64_t len() const { return values.len(); }
};

class BooleanDecoder {
 public:
  using Target = BooleanTarget;
  /// A Boolean column has no dictionary values; a dictionary page is only noted.
  struct Dict {};

  Target make_target(uint64_t n);
  ParquetResult<Dict> decode_dictionary_page(ExpandedDictPage&&) { return Dict{}; }
  ParquetResult<void> decode_page(PageState&& st, const Dict* dict, Target& t);
  Result<arrow::ArrayRef> finish_array(const arrow::ArrowDataType& dtype, Target&& t);
};

}  // namespace vexil::parquet
