/// The value decoder of BYTE_ARRAY columns into binary-view and UTF-8 view arrays: PLAIN,
/// dictionary, DELTA_LENGTH_BYTE_ARRAY and DELTA_BYTE_ARRAY pages.
#pragma once

#include <optional>
#include <span>

#include "vexil-arrow/array/binview/mutable.h"
#include "vexil-arrow/bitmap/mutable.h"
#include "vexil-arrow/vec/vec.h"
#include "vexil-parquet/parquet/arrow/read/deserialize/page_state.h"

namespace vexil::parquet {

/// Views and validity of a byte-array column being decoded; a null slot holds the empty View.
struct ViewTarget {
  arrow::ViewArrayBuilder<arrow::BytesKind> values;
  arrow::EditableBitmap validity;
  /// The dictionary's Views as they are valid in `values`, whose buffer list holds the dictionary's
  /// long values from the chunk's first dictionary-encoded page on.
  std::optional<arrow::Vec<arrow::View>> dict_views;

  void push_fillers(uint64_t n) { values.views_mut().extend_constant(n, arrow::View{}); }
  uint64_t len() const { return values.len(); }
};

/// The decoded dictionary page: one View per value, the long ones into `buffer` (index 0), which
/// every page of the chunk shares; the page itself is not kept.
struct ViewDictionary {
  arrow::Vec<arrow::View> views;
  arrow::Buffer<uint8_t> buffer;
};

/// Decodes one column chunk. Dictionary-encoded pages copy 16-byte Views only; the dictionary's
/// bytes are copied once per chunk. With `check_utf8` (a text target, or a column of the String
/// type) every value read is checked as UTF-8 a page at a time, the dictionary once, so the
/// finished array needs no further pass.
class ViewDecoder {
 public:
  using Target = ViewTarget;
  using Dict = ViewDictionary;

  explicit ViewDecoder(bool check_utf8) : check_utf8_(check_utf8) {}

  Target make_target(uint64_t n);
  ParquetResult<Dict> decode_dictionary_page(ExpandedDictPage&& page);
  ParquetResult<void> decode_page(PageState&& st, const Dict* dict, Target& t);
  /// Builds a BinaryView array for a BinaryView target, a LargeBinary or LargeUtf8 array for those
  /// targets, else a Utf8View array (text values were checked while decoding).
  Result<arrow::ArrayRef> finish_array(const arrow::ArrowDataType& dtype, Target&& t);

 private:
  bool check_utf8_;
};

}  // namespace vexil::parquet
