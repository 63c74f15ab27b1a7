/// The value decoder of BYTE_ARRAY columns into binary-view and UTF-8 view arrays: PLAIN,
/// dictionary, DELTA_LENGTH_BYTE_ARRAY and DELTA_BYTE_ARRAY pages.
#pragma once

#include <span>
#include <vector>

#include "vexil-arrow/array/binview/mutable.h"
#include "vexil-arrow/bitmap/mutable.h"
#include "vexil-parquet/parquet/arrow/read/deserialize/page_state.h"

namespace vexil::parquet {

/// Views and validity of a byte-array column being decoded; a null slot holds the empty View.
struct ViewTarget {
  arrow::ViewArrayBuilder<arrow::BytesKind> values;
  arrow::EditableBitmap validity;

  void push_fillers(uint64_t n) { values.views_mut().extend_constant(n, arrow::View{}); }
  uint64_t len() const { return values.len(); }
};

/// The decoded dictionary page: its values as spans into the page's bytes, which it keeps.
struct ViewDictionary {
  ExpandedDictPage page;
  std::vector<std::span<const uint8_t>> values;
};

class ViewDecoder {
 public:
  using Target = ViewTarget;
  using Dict = ViewDictionary;

  Target make_target(uint64_t n);
  ParquetResult<Dict> decode_dictionary_page(ExpandedDictPage&& page);
  ParquetResult<void> decode_page(PageState&& st, const Dict* dict, Target& t);
  /// Builds a BinaryView array, or for any other target a Utf8View array after one UTF-8 check
  /// over the finished views (OutOfSpec "String data contained invalid UTF-8").
  Result<arrow::ArrayRef> finish_array(const arrow::ArrowDataType& dtype, Target&& t);
};

}  // namespace vexil::parquet
