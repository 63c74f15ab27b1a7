/// Categorical column decoding: dictionary indices become keys, the dictionary the values.
#include "vexil-parquet/parquet/arrow/read/deserialize/categorical.h"

#include <algorithm>

#include "vexil-arrow/array/dictionary/dictionary.h"
#include "vexil-parquet/parquet/arrow/read/deserialize/index_stream.h"
#include "vexil-parquet/parquet/arrow/read/deserialize/page_frame.h"
#include "vexil-parquet/parquet/arrow/read/deserialize/page_frame_inl.h"

namespace vexil::parquet {

namespace {

// Feeds the page frame with keys: each index that is read is checked against `dict_len` before it
// reaches `t.keys`. `finish_array` depends on this, because it builds the dictionary array without
// checking the keys again.
struct KeySource {
  IndexStream indices;
  uint32_t dict_len;

  ParquetResult<void> read(uint64_t n, CategoricalTarget& t) {
    t.keys.reserve(n);
    return indices.read(
        n,
        [&](uint32_t v, uint64_t k) -> ParquetResult<void> {
          // A run repeats one index, so a single test covers all `k` keys.
          if (v >= dict_len) return dict_index_out_of_bounds();
          t.keys.extend_constant(k, v);
          return {};
        },
        [&](const uint32_t* idx, uint64_t k) -> ParquetResult<void> {
          // The batch is judged by its largest index before any of it is appended. With `dict_len`
          // 3, the indices 0, 2, 3 give `top` 3 and the page fails with none of the three added.
          uint32_t top = 0;
          for (uint64_t i = 0; i < k; ++i) top = std::max(top, idx[i]);
          if (top >= dict_len) return dict_index_out_of_bounds();
          t.keys.extend(std::span<const uint32_t>(idx, size_t(k)));
          return {};
        });
  }
  ParquetResult<void> skip(uint64_t n) { return indices.skip(n); }
};

}  // namespace

CategoricalTarget CategoricalDecoder::make_target(uint64_t n) {
  CategoricalTarget t;
  t.keys.reserve(n);
  return t;
}

ParquetResult<ViewDictionary> CategoricalDecoder::decode_dictionary_page(ExpandedDictPage&& page) {
  VEXIL_PARQUET_ASSIGN_OR_RETURN(ViewDictionary dict, text_.decode_dictionary_page(std::move(page)));
  // This bound keeps the narrowing of the size to `uint32_t` in `decode_page` lossless, so the
  // index checks compare against the true size.
  if (dict.views.size() > UINT32_MAX) {
    return ParquetFormatError::out_of_spec("A categorical dictionary holds more than 2^32 - 1 values");
  }
  // `finish_array` is not passed a dictionary, so the decoder keeps one of its own, while the
  // returned one serves `decode_page`.
  dict_.emplace(ViewDictionary{arrow::Vec<arrow::View>::from_span(dict.views.span()), dict.buffer});
  return dict;
}

ParquetResult<void> CategoricalDecoder::decode_page(PageState&& st, const Dict* dict, Target& t) {
  if (st.encoding != Encoding::PlainDictionary && st.encoding != Encoding::RleDictionary) {
    return unsupported_page_error(st.page->descriptor, st.encoding);
  }
  if (dict == nullptr) {
    return ParquetFormatError::out_of_spec("A dictionary-encoded page of a categorical column has no dictionary page");
  }
  VEXIL_PARQUET_ASSIGN_OR_RETURN(auto reader, dictionary_index_reader(st));
  KeySource src{IndexStream(reader), uint32_t(dict->views.size())};
  return extend_from_page(st.num_values, src, st.filter, std::move(st.validity), st.is_optional, t);
}

Result<arrow::ArrayRef> CategoricalDecoder::finish_array(const arrow::ArrowDataType& dtype, Target&& t) {
  // Also reached when called a second time without a new dictionary page, since a call that gets
  // as far as building the values empties `dict_`.
  if (!dict_) {
    return EngineError::compute("parquet: out-of-spec: a categorical column chunk has no dictionary page");
  }
  VEXIL_ASSIGN_OR_RETURN(auto keys, arrow::PrimitiveArray<uint32_t>::try_new(
                                        arrow::ArrowDataType::uint32(), arrow::Buffer<uint32_t>(std::move(t.keys)),
                                        freeze_validity(std::move(t.validity))));
  // The values reuse the dictionary's Views and its one buffer: no string byte is copied.
  uint64_t value_bytes = 0;
  // Counts the length of every value, short ones held inside their View included, whereas
  // `buffer_bytes` below covers the shared buffer alone.
  for (const arrow::View& v : dict_->views.span()) value_bytes += v.length;
  auto buffers = std::make_shared<arrow::ViewBuffers>();
  // Long Views name their buffer by index 0, so this one must come first in the list.
  if (!dict_->buffer.empty()) buffers->push_back(dict_->buffer);
  const uint64_t buffer_bytes = dict_->buffer.size();
  auto values = std::make_unique<arrow::Utf8ViewArray>(arrow::Utf8ViewArray::new_unchecked(
      arrow::ArrowDataType::utf8_view(), arrow::Buffer<arrow::View>(std::move(dict_->views)), std::move(buffers),
      std::nullopt, value_bytes, buffer_bytes));
  // The Views were moved out above, so the remainder must not pass for a usable dictionary.
  dict_.reset();
  // Skipping the key check rests on `KeySource`; null slots hold the filler 0 and are masked by
  // the validity.
  VEXIL_ASSIGN_OR_RETURN(auto array, arrow::DictionaryArray<uint32_t>::try_new_unchecked_keys(dtype, std::move(keys),
                                                                                            std::move(values)));
  return arrow::ArrayRef(std::make_unique<arrow::DictionaryArray<uint32_t>>(std::move(array)));
}

}  // namespace vexil::parquet
