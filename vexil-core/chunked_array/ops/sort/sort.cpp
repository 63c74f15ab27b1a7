/// Value sorts of Boolean and byte-string columns, and the shared null-placement helpers.
#include "vexil-core/chunked_array/ops/sort/sort.h"

#include "vexil-arrow/bitmap/builder.h"
#include "vexil-arrow/offset/offsets.h"

namespace vexil {

// Expects k to be at most n, because n - k is unsigned and would wrap. For n = 5 and k = 2 the
// bits are 1 1 1 0 0 with nulls last and 0 0 1 1 1 otherwise.
arrow::Bitmap sorted_validity(size_t n, size_t k, bool nulls_last) {
  arrow::BitmapBuilder b = arrow::BitmapBuilder::with_capacity(n);
  if (nulls_last) {
    b.extend_constant(n - k, true);
    b.extend_constant(k, false);
  } else {
    b.extend_constant(k, false);
    b.extend_constant(n - k, true);
  }
  return std::move(b).freeze();
}

// With n = 3, [true] becomes [true, true, true], while a list of two entries keeps its length. For
// n of 0 or 1 nothing changes.
void broadcast_flags(size_t n, std::vector<bool>& flags) {
  if (n > 1 && flags.size() == 1) flags.resize(n, flags[0]);
}

// Only the fixed-size Views are swapped. Each comparison resolves both Views to their bytes anew,
// so `buffers` must be the list these Views index and must outlive the call.
void sort_views_by_options(std::span<arrow::View> views, const SingleSortOptions& options,
                           const arrow::Buffer<uint8_t>* buffers) {
  const SortOrder<SortBytes> order{options.descending};
  auto bytes = [buffers](const arrow::View& v) { return SortBytes{arrow::view_value_ptr(v, buffers), v.length}; };
  sort_run(views, [&](const arrow::View& a, const arrow::View& b) { return order(bytes(a), bytes(b)); },
           options.multithreaded, /*stable=*/false);
}

BooleanColumn sort_with(const BooleanColumn& column, SingleSortOptions options) {
  const SingleSortOptions o = clamp_to_pool(options);
  if (auto done = detail::sorted_shortcut(column, o)) return std::move(*done);
  // The values are counted: a sorted Boolean column is a run of false and a run of true (mirrored when
  // descending), with the null block before or after them as `nulls_last` asks.
  const size_t n = column.len();
  const size_t k = column.null_count();
  size_t trues = 0;
  for (const auto& c : column.chunks()) {
    const auto& a = static_cast<const arrow::BooleanArray&>(*c);
    // Only valid rows are visited, since the value bit under a null says nothing and must not be
    // counted as a true.
    arrow::for_each_set_index(a.len(), a.optional_validity(), [&](size_t i) { trues += a.value_unchecked(i); });
  }
  // With n = 6, one null and two trues this gives 3 falses. The runs below are then false x3, true
  // x2 when ascending and true x2, false x3 when descending.
  const size_t falses = n - k - trues;
  arrow::BitmapBuilder values = arrow::BitmapBuilder::with_capacity(n);
  // Null slots get a false value bit, which keeps the value bitmap n bits long and aligned with
  // the validity.
  if (!o.nulls_last) values.extend_constant(k, false);
  values.extend_constant(o.descending ? trues : falses, o.descending);
  values.extend_constant(o.descending ? falses : trues, !o.descending);
  if (o.nulls_last) values.extend_constant(k, false);
  std::optional<arrow::Bitmap> validity;
  if (k > 0) validity = sorted_validity(n, k, o.nulls_last);
  return BooleanColumn::from_array(
      column.name_str(),
      arrow::BooleanArray::new_unchecked(arrow::ArrowDataType::boolean(), std::move(values).freeze(), std::move(validity)));
}

BinaryColumn sort_with(const BinaryColumn& column, SingleSortOptions options) {
  const SingleSortOptions o = clamp_to_pool(options);
  if (auto done = detail::sorted_shortcut(column, o)) return std::move(*done);
  // A View locates its bytes through its own chunk's buffer list, so Views of several chunks can
  // be sorted together only after a rechunk. `one` also keeps alive the chunk that `chunk` refers
  // to.
  const BinaryColumn one = column.n_chunks() == 1 ? column : column.rechunk();
  const arrow::BinaryViewArray& chunk = one.chunk(0);
  arrow::Vec<arrow::View> views = arrow::Vec<arrow::View>::from_span(chunk.views().span());
  std::optional<arrow::Bitmap> validity = chunk.optional_validity();
  // A validity without unset bits is dropped, so that the partition below takes the whole buffer
  // and the result carries no bitmap.
  if (validity && validity->unset_bits() == 0) validity.reset();
  // From here `validity` describes the sorted result, not the input rows. For views [a, null, b]
  // with nulls first, the buffer becomes [a, b, a], the last two entries are sorted and the
  // validity is 0 1 1. Slots under nulls keep leftover Views.
  std::span<arrow::View> sortable = partition_valid_values(views.span(), validity, o);
  sort_views_by_options(sortable, o, chunk.buffers_span().data());
  auto sorted = arrow::BinaryViewArray::new_unchecked(
      chunk.stored_dtype(), arrow::Buffer<arrow::View>(std::move(views)), chunk.data_buffers(), std::move(validity),
      chunk.cached_total_value_bytes(), chunk.total_buffer_bytes());
  ChunkVec chunks;
  chunks.push_back(std::make_unique<arrow::BinaryViewArray>(std::move(sorted)));
  BinaryColumn out = BinaryColumn::from_name_chunks_dtype(column.name_str(), std::move(chunks), column.dtype());
  out.set_sorted_flag(o.descending ? Sortedness::Descending : Sortedness::Ascending);
  return out;
}

StringColumn sort_with(const StringColumn& column, SingleSortOptions options) {
  // Whole values move and their bytes stay unchanged, so the relabelling back to String needs no
  // new check of the content. The flags are then copied from the sorted Binary column.
  const BinaryColumn sorted = sort_with(string_column_to_binary(column), options);
  StringColumn out = binary_column_to_string_unchecked(sorted);
  out.set_flags(sorted.flags());
  return out;
}

BinaryOffsetColumn sort_with(const BinaryOffsetColumn& column, SingleSortOptions options) {
  const SingleSortOptions o = clamp_to_pool(options);
  if (auto done = detail::sorted_shortcut(column, o)) return std::move(*done);
  const size_t n = column.len();
  const size_t k = column.null_count();
  // 1. The non-null values as borrowed slices, in row order, then sorted.
  arrow::Vec<SortBytes> slices = arrow::Vec<SortBytes>::with_capacity(n - k);
  // The offset ranges also cover bytes lying under null rows, so this room can exceed what is
  // copied later.
  size_t bytes = 0;
  for (const auto& c : column.chunks()) {
    const auto& a = static_cast<const arrow::BinaryArray<int64_t>&>(*c);
    bytes += static_cast<size_t>(a.offsets().range());
    // The slices point into the column's chunks, which must stay alive until the copy loop has
    // run. The unchecked push fits because exactly n - k rows are valid.
    arrow::for_each_set_index(a.len(), a.optional_validity(),
                              [&](size_t i) { slices.push_back_unchecked(SortKey<BinaryOffsetType>::read(a, i)); });
  }
  sort_slice_by_options(slices.span(), o);
  // 2. New buffers in that order; null rows are empty.
  arrow::Vec<uint8_t> values = arrow::Vec<uint8_t>::with_capacity(bytes);
  arrow::Vec<int64_t> offsets = arrow::Vec<int64_t>::with_capacity(n + 1);
  // One leading 0 plus one end offset per row makes n + 1 entries. For ["b", null, "aa"]
  // ascending, the values are "aab" and the offsets are 0 0 2 3 with nulls first, or 0 2 3 3 with
  // nulls last.
  offsets.push_back_unchecked(0);
  if (!o.nulls_last) offsets.extend_constant(k, 0);
  for (const SortBytes& s : slices) {
    values.extend(std::span<const uint8_t>(s.data, s.len));
    offsets.push_back_unchecked(static_cast<int64_t>(values.size()));
  }
  if (o.nulls_last) offsets.extend_constant(k, static_cast<int64_t>(values.size()));
  std::optional<arrow::Bitmap> validity;
  if (k > 0) validity = sorted_validity(n, k, o.nulls_last);
  auto array = arrow::BinaryArray<int64_t>::new_unchecked(
      column.chunk(0).dtype(), arrow::OffsetsBuffer<int64_t>::new_unchecked(arrow::Buffer<int64_t>(std::move(offsets))),
      arrow::Buffer<uint8_t>(std::move(values)), std::move(validity));
  BinaryOffsetColumn out = BinaryOffsetColumn::from_array(column.name_str(), std::move(array));
  out.set_sorted_flag(o.descending ? Sortedness::Descending : Sortedness::Ascending);
  return out;
}

}  // namespace vexil
