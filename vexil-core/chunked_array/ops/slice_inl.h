/// Template bodies of the structural operations: slice, split, rechunk, chunk matching, parts, null masks.
#pragma once

#include <fmt/format.h>

#include "vexil-core/chunked_array/chunk_ops.h"
#include "vexil-core/chunked_array/chunked_array_inl.h"

namespace vexil {

template <ColumnTag T>
ChunkedColumn<T> ChunkedColumn<T>::slice(size_t offset, size_t length) const {
  // The offset is capped at the length before the cast, because a huge unsigned offset would turn
  // negative: on 5 rows, the largest size_t becomes 5 and not -1.
  return slice_signed(static_cast<int64_t>(std::min<size_t>(offset, length_)), length);
}

template <ColumnTag T>
ChunkedColumn<T> ChunkedColumn<T>::slice_signed(int64_t offset, size_t length) const {
  auto [start, len] = clip_slice(offset, length, length_);
  if (len == 0) return clear();
  auto sliced = slice_chunks(chunks_, start, len, length_);
  return copy_with_chunks(std::move(sliced.first));
}

template <ColumnTag T>
std::pair<ChunkedColumn<T>, ChunkedColumn<T>> ChunkedColumn<T>::split_at(int64_t offset) const {
  auto [left, right] = split_chunks_at(chunks_, offset, length_);
  return {copy_with_chunks(std::move(left)), copy_with_chunks(std::move(right))};
}

template <ColumnTag T>
ChunkedColumn<T> ChunkedColumn<T>::rechunk() const {
  if (chunks_.size() == 1) return *this;
  if (chunks_.empty()) return clear();
  ChunkVec one;
  // The chunks all belong to one column, so a failed concatenation counts as a broken invariant
  // and is not returned as an error.
  one.push_back(detail::unwrap_invariant(concat_chunks(chunks_)));
  return copy_with_chunks(std::move(one));
}

template <ColumnTag T>
std::optional<arrow::Bitmap> ChunkedColumn<T>::merged_validity() const {
  return chunks_merged_validity(chunks_, length_, null_count_);
}

template <ColumnTag T>
ChunkedColumn<T> ChunkedColumn<T>::match_chunks(std::span<const size_t> lengths) const {
  // This local must outlive the loop, since source and one refer into its chunks. A column of one
  // chunk skips the merge and is read directly.
  const ChunkedColumn merged = chunks_.size() > 1 ? rechunk() : ChunkedColumn();
  const ChunkVec& source = chunks_.size() > 1 ? merged.chunks_ : chunks_;
  if (source.empty()) [[unlikely]] panic("index out of bounds: the len is 0 but the index is 0");
  const arrow::Array& one = *source[0];
  ChunkVec out;
  out.reserve(lengths.size());
  size_t offset = 0;
  for (size_t l : lengths) {
    // The lengths come from another column of the same length; a longer list is a broken invariant.
    VEXIL_ASSERT(offset + l <= one.len(), "assertion failed: offset + length <= self.len()");
    // The slice itself checks no bounds, so it relies on the assertion before it. Lengths 2 and 3
    // on 5 rows give slices starting at 0 and 2.
    out.push_back(one.slice_copy_no_check(offset, l));
    offset += l;
  }
  return from_name_chunks_dtype(name_str(), std::move(out), dtype());
}

template <ColumnTag T>
std::vector<ChunkedColumn<T>> ChunkedColumn<T>::split_into_parts(size_t n) const {
  std::vector<ChunkedColumn> parts;
  // An empty column gives one part whatever n is, so the zero check below only concerns columns
  // with rows.
  if (length_ == 0) {
    parts.push_back(*this);
    return parts;
  }
  if (n == 0) [[unlikely]] panic("attempt to divide by zero");
  // The division rounds down and the last part takes the remainder: 10 rows in 4 parts give 2, 2,
  // 2 and 4. The minimum of 1 keeps the size from being zero when n exceeds the length.
  const size_t part_size = std::max<size_t>(length_ / n, 1);
  // Chunks close to the even size are used as they are, without re-slicing.
  if (chunks_.size() == n) {
    bool near = true;
    for (const auto& c : chunks_) {
      size_t l = c->len();
      // The smaller size is subtracted from the larger because unsigned subtraction would wrap.
      // Chunks of 200 and 50 rows with n = 2 have a part size of 125 and differ by 75 each, so
      // they are kept as parts.
      if ((l > part_size ? l - part_size : part_size - l) >= 100) {
        near = false;
        break;
      }
    }
    if (near) {
      for (const auto& c : chunks_) {
        ChunkVec one;
        one.push_back(c->boxed_clone());
        parts.push_back(from_field_and_chunks(field_, std::move(one)));
      }
      return parts;
    }
  }
  // Reached only with several chunks, as a single chunk has exactly the part size and returned
  // above.
  if (n == 1) {
    parts.push_back(*this);
    return parts;
  }
  parts.reserve(n);
  auto [head, tail] = split_at(static_cast<int64_t>(part_size));
  parts.push_back(std::move(head));
  // The head and the final tail are pushed outside the loop, leaving n - 2 parts to cut here.
  // Adding 2 to k avoids the wrap of n - 2 on unsigned values.
  for (size_t k = 0; k + 2 < n; ++k) {
    auto [h, t] = tail.split_at(static_cast<int64_t>(part_size));
    parts.push_back(std::move(h));
    tail = std::move(t);
  }
  parts.push_back(std::move(tail));
  return parts;
}

template <ColumnTag T>
void ChunkedColumn<T>::merge_validities(const ChunkVec& other) {
  chunks_merge_validities(chunks_, other);
  // The chunks were changed in place, so the column's cached totals must be refreshed before
  // anyone reads them.
  recompute_length();
}

template <ColumnTag T>
ChunkedColumn<BooleanType> ChunkedColumn<T>::is_null() const {
  return BooleanColumn::from_chunks(name_str(), chunks_null_mask(chunks_, true));
}

template <ColumnTag T>
ChunkedColumn<BooleanType> ChunkedColumn<T>::is_not_null() const {
  return BooleanColumn::from_chunks(name_str(), chunks_null_mask(chunks_, false));
}

}  // namespace vexil
