/// Explicit instantiation of ChunkedColumn for the String, Binary and BinaryOffset tags, and relabelling.
#include "vexil-core/chunked_array/instantiate_all_inl.h"

namespace vexil {

template class ChunkedColumn<StringType>;
template class ChunkedColumn<BinaryType>;
template class ChunkedColumn<BinaryOffsetType>;

StringColumn binary_column_to_string_unchecked(const BinaryColumn& column) {
  ChunkVec chunks;
  chunks.reserve(column.n_chunks());
  column.for_each_chunk([&](const arrow::BinaryViewArray& a) {
    // Same views, buffers and validity; the caller guarantees the bytes are UTF-8.
    chunks.push_back(std::make_unique<arrow::Utf8ViewArray>(arrow::Utf8ViewArray::new_unchecked(
        arrow::Utf8ViewArray::kind_dtype(), a.views(), a.data_buffers(), a.optional_validity(),
        a.cached_total_value_bytes(), a.total_buffer_bytes())));
  });
  StringColumn out = StringColumn::from_chunks(column.name_str(), std::move(chunks));
  out.set_flags(column.flags());
  return out;
}

BinaryColumn string_column_to_binary(const StringColumn& column) {
  ChunkVec chunks;
  chunks.reserve(column.n_chunks());
  column.for_each_chunk([&](const arrow::Utf8ViewArray& a) {
    chunks.push_back(std::make_unique<arrow::BinaryViewArray>(arrow::utf8_view_to_binary_view(a)));
  });
  BinaryColumn out = BinaryColumn::from_chunks(column.name_str(), std::move(chunks));
  out.set_flags(column.flags());
  return out;
}

}  // namespace vexil
