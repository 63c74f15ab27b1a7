/// The decoder of categorical and enum columns: dictionary-encoded BYTE_ARRAY pages read into UInt32 keys
/// over the chunk's dictionary, the strings decoded once from the dictionary page.
#pragma once

#include <optional>

#include "vexil-arrow/bitmap/mutable.h"
#include "vexil-arrow/vec/vec.h"
#include "vexil-parquet/parquet/arrow/read/deserialize/binview.h"
#include "vexil-parquet/parquet/arrow/read/deserialize/page_state.h"

namespace vexil::parquet {

/// The keys (a null row keeps a slot holding 0) and validity of a categorical column being decoded.
struct CategoricalTarget {
  arrow::Vec<uint32_t> keys;
  arrow::EditableBitmap validity;

  void push_fillers(uint64_t n) { keys.extend_constant(n, 0); }
  uint64_t len() const { return keys.size(); }
};

/// Decodes one column chunk into a Dictionary(UInt32, Utf8View) array whose keys are the chunk's
/// dictionary indices and whose values are its dictionary page's strings (checked as UTF-8 there).
/// Every data page must be dictionary-encoded against that dictionary page; an index at or above
/// its size is OutOfSpec "Dictionary Index is out-of-bounds".
class CategoricalDecoder {
 public:
  using Target = CategoricalTarget;
  using Dict = ViewDictionary;

  Target make_target(uint64_t n);
  ParquetResult<Dict> decode_dictionary_page(ExpandedDictPage&& page);
  ParquetResult<void> decode_page(PageState&& st, const Dict* dict, Target& t);
  /// `dtype` must be Dictionary(UInt32, Utf8View); a chunk without a dictionary page is an error.
  Result<arrow::ArrayRef> finish_array(const arrow::ArrowDataType& dtype, Target&& t);

 private:
  ViewDecoder text_{true};
  // The chunk's dictionary, kept for the finished values (an empty chunk still holds it).
  std::optional<ViewDictionary> dict_;
};

}  // namespace vexil::parquet
