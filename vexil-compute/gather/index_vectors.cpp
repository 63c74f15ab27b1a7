/*
 * Turns bitmaps, offsets and views into plain vectors in a single forward pass each. The functions
 * are independent and keep no state of their own: what a forward fill must remember between calls
 * lives in the caller's variables, passed by reference. The builders of uint32_t vectors reserve
 * exactly as many slots as they push, which is what makes their unchecked pushes valid. The
 * builders of byte rows copy no bytes, so the storage behind their input must outlive the result.
 */
#include "vexil-compute/gather/index_vectors.h"

#include <algorithm>

#include "vexil-arrow/array/binview/view.h"
#include "vexil-compute/gather/gather.h"

namespace vexil::compute {

// Validity 0,1,0,1,0 with last_valid 0 gives 0,1,1,3,3 and leaves last_valid at 3. Nulls at the
// start of a column can point at row 0 because they exist only when row 0 is itself null, so
// gathering it still gives null.
arrow::Vec<uint32_t> fill_forward_indices(const arrow::Bitmap& validity, uint32_t& last_valid) {
  const size_t n = validity.len();
  arrow::Vec<uint32_t> out = arrow::Vec<uint32_t>::with_capacity(n);
  arrow::BitValueIter bits = validity.iter();
  for (size_t i = 0; i < n; ++i) {
    // The update comes before the push, so a valid row yields its own position.
    if (bits.next_unchecked()) last_valid = static_cast<uint32_t>(i);
    out.push_back_unchecked(last_valid);
  }
  return out;
}

// Validity 1,0,0,0 with limit 1 gives 0,0,2,3. Because filled is passed by reference, a run of
// nulls that crosses into the next call keeps using up the same limit. A limit of 0 fills nothing.
arrow::Vec<uint32_t> fill_forward_indices_limited(const arrow::Bitmap& validity, uint32_t& last_valid,
                                                  uint32_t& filled, uint32_t limit) {
  const size_t n = validity.len();
  arrow::Vec<uint32_t> out = arrow::Vec<uint32_t>::with_capacity(n);
  arrow::BitValueIter bits = validity.iter();
  for (size_t i = 0; i < n; ++i) {
    const auto row = static_cast<uint32_t>(i);
    if (bits.next_unchecked()) {
      last_valid = row;
      filled = 0;
      out.push_back_unchecked(row);
    } else if (filled < limit) {
      ++filled;
      out.push_back_unchecked(last_valid);
    } else {
      // filled is left at the limit, so the following nulls also land here until a valid row
      // resets it.
      out.push_back_unchecked(row);
    }
  }
  return out;
}

// Needs start <= end, as the reserve subtracts them unsigned. Offsets {0, 3, 3, 7} with start 1,
// end 3 and base 10 give (empty, 11) and (values[3..7), 12): row numbers count from row 0 of the
// offsets, not from start.
std::vector<std::pair<RowBytes, uint32_t>> encoded_row_pairs(std::span<const uint8_t> values,
                                                             std::span<const uint64_t> offsets, size_t start,
                                                             size_t end, uint32_t base) {
  std::vector<std::pair<RowBytes, uint32_t>> out;
  out.reserve(end - start);
  for (size_t k = start; k < end; ++k) {
    const uint64_t from = offsets[k];
    out.emplace_back(values.subspan(from, offsets[k + 1] - from), base + static_cast<uint32_t>(k));
  }
  return out;
}

// Takes only end offsets, so a slice of a longer offsets run can be used without its leading
// entry. With first_offset 4, offsets {6, 6, 9} and base 2, the pairs are (2, values[4..6)), (3,
// empty) and (4, values[6..9)).
template <class O>
std::vector<std::pair<uint32_t, RowBytes>> indexed_rows_from_offsets(std::span<const O> offsets, O first_offset,
                                                                     std::span<const uint8_t> values,
                                                                     uint32_t base) {
  std::vector<std::pair<uint32_t, RowBytes>> out;
  out.reserve(offsets.size());
  O from = first_offset;
  uint32_t row = base;
  for (O to : offsets) {
    out.emplace_back(row++, values.subspan(static_cast<size_t>(from), static_cast<size_t>(to - from)));
    // The end of this row is the start of the next, so each offset is read once.
    from = to;
  }
  return out;
}

// In the view layout short values sit inside the View itself, so a returned span may point into
// the views as well as into a data buffer. Both must stay alive while the spans are used.
template <class K>
std::vector<RowBytes> view_value_slices(const arrow::BinaryViewArrayGeneric<K>& array, size_t start, size_t end) {
  std::vector<RowBytes> out;
  out.reserve(end - start);
  const arrow::View* views = array.views().data();
  const arrow::Buffer<uint8_t>* buffers = array.buffers_span().data();
  for (size_t i = start; i < end; ++i) out.push_back(arrow::view_value(views[i], buffers));
  return out;
}

// The same indices hit each chunk and gather_by_index does not check them, so a valid index must
// be below the length of the shortest chunk.
std::vector<arrow::ArrayRef> gather_each_chunk(std::span<const arrow::ArrayRef> chunks,
                                               const arrow::PrimitiveArray<uint32_t>& indices) {
  std::vector<arrow::ArrayRef> out;
  out.reserve(chunks.size());
  for (const auto& c : chunks) out.push_back(gather_by_index(*c, indices));
  return out;
}

arrow::Vec<uint32_t> bit_pair_sums(const arrow::Bitmap& a, const arrow::Bitmap& b) {
  // Stopping at the shorter run keeps both unchecked iterators within their bits; bits 1,1,0 and
  // 1,0 give 2,1.
  const size_t n = std::min(a.len(), b.len());
  arrow::Vec<uint32_t> out = arrow::Vec<uint32_t>::with_capacity(n);
  arrow::BitValueIter x = a.iter();
  arrow::BitValueIter y = b.iter();
  for (size_t i = 0; i < n; ++i) {
    out.push_back_unchecked(static_cast<uint32_t>(x.next_unchecked()) + static_cast<uint32_t>(y.next_unchecked()));
  }
  return out;
}

// The template bodies live in this file, so other files can link only against the instantiations
// listed here. A new offset type needs a line here and a matching extern declaration in the
// header.
template std::vector<std::pair<uint32_t, RowBytes>> indexed_rows_from_offsets<int32_t>(std::span<const int32_t>,
                                                                                       int32_t,
                                                                                       std::span<const uint8_t>,
                                                                                       uint32_t);
template std::vector<std::pair<uint32_t, RowBytes>> indexed_rows_from_offsets<int64_t>(std::span<const int64_t>,
                                                                                       int64_t,
                                                                                       std::span<const uint8_t>,
                                                                                       uint32_t);
template std::vector<std::pair<uint32_t, RowBytes>> indexed_rows_from_offsets<uint64_t>(
    std::span<const uint64_t>, uint64_t, std::span<const uint8_t>, uint32_t);
// Same rule for the view kinds: bytes and text are instantiated here.
template std::vector<RowBytes> view_value_slices(const arrow::BinaryViewArrayGeneric<arrow::BytesKind>&, size_t,
                                                 size_t);
template std::vector<RowBytes> view_value_slices(const arrow::BinaryViewArrayGeneric<arrow::TextKind>&, size_t,
                                                 size_t);

}  // namespace vexil::compute
