/// Type-independent operations on a column's chunk list.
#include "vexil-core/chunked_array/chunk_ops.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <vector>

#include "vexil-arrow/array/boolean/boolean.h"
#include "vexil-arrow/array/concat.h"
#include "vexil-arrow/bitmap/builder.h"
#include "vexil-arrow/bitmap/ops.h"
#include "vexil-error/macros.h"
#include "vexil-error/panic.h"

namespace vexil {

// The limit is compared by subtraction, so a + b is never formed and cannot wrap. Testing a first
// keeps kMaxColumnLength - a from going below zero. With a = 4294967290 the room left is 4, so b =
// 4 passes and b = 5 is an error.
Status check_column_length(uint64_t a, uint64_t b) {
  if (a > kMaxColumnLength || b > kMaxColumnLength - a) [[unlikely]] {
    return EngineError::make_static(ErrorKind::ComputeError, kMaxLengthText);
  }
  return {};
}

Result<ChunkCounts> count_chunks(const ChunkVec& chunks) {
  ChunkCounts c;
  if (chunks.size() == 1) {
    c.length = chunks[0]->len();
    VEXIL_TRY(check_column_length(c.length, 0));
  } else {
    for (const auto& a : chunks) {
      // The check runs before the addition, so the running length never exceeds the limit, even
      // for a moment.
      VEXIL_TRY(check_column_length(c.length, a->len()));
      c.length += a->len();
    }
  }
  for (const auto& a : chunks) c.null_count += a->null_count();
  return c;
}

ChunkCounts count_chunks_or_panic(const ChunkVec& chunks) {
  Result<ChunkCounts> r = count_chunks(chunks);
  // The length limit is the only error count_chunks can return, so the fixed text fits every
  // failure.
  if (!r) [[unlikely]] panic(std::string(kMaxLengthText));
  return *r;
}

// For a row inside the column, both walks step over empty chunks: the back walk because remaining
// is at least 1, the front walk because its comparison is strict.
ChunkedIndex locate_row(const ChunkVec& chunks, size_t length, size_t index) {
  if (chunks.size() == 1) {
    size_t n = chunks[0]->len();
    return index < n ? ChunkedIndex{0, index} : ChunkedIndex{1, index - n};
  }
  if (index > length / 2) {
    // From the back: the last rows cost as little as the first ones.
    size_t remaining = length - index;
    // Here remaining counts the rows from index to the end, index included. With chunks of 3, 4
    // and 5 rows and index 8, remaining is 4, which fits in the last chunk, so the answer is chunk
    // 2, position 5 - 4 = 1.
    for (size_t k = chunks.size(); k-- > 0;) {
      size_t n = chunks[k]->len();
      if (remaining <= n) return {k, n - remaining};
      remaining -= n;
    }
    return {chunks.size(), 0};
  }
  for (size_t k = 0; k < chunks.size(); ++k) {
    size_t n = chunks[k]->len();
    if (index < n) return {k, index};
    index -= n;
  }
  return {chunks.size(), index};
}

bool chunks_is_null_at(const ChunkVec& chunks, ChunkedIndex at) {
  const arrow::Bitmap* v = chunks[at.chunk]->validity();
  // A set validity bit means the row holds a value, and a chunk without a bitmap has no nulls.
  return v != nullptr && !v->get_bit_unchecked(at.index);
}

namespace {

// Returns the last set bit of `b`, scanning whole bytes where the bits allow it.
std::optional<size_t> last_set_bit(const arrow::Bitmap& b) {
  size_t i = b.len();
  while (i > 0) {
    uint64_t abs = b.offset() + i;  // one past the bit to test, in storage bit numbering
    // A byte may be skipped only when all eight of its bits belong to the bitmap: the position
    // must end on a byte boundary and at least 8 bits must remain. With offset 3 and length 13, a
    // zero second byte takes i from 13 to 5; the last five bits are then tested singly, because
    // the first byte also holds bits before the offset.
    if (abs % 8 == 0 && i >= 8) {
      uint8_t byte = b.storage_bytes()[abs / 8 - 1];
      if (byte == 0) {
        i -= 8;
        continue;
      }
    }
    --i;
    if (b.get_bit_unchecked(i)) return i;
  }
  return std::nullopt;
}

// The entries borrow the chunks' bitmaps, so they must not outlive the chunk list.
std::vector<ChunkBits> validity_bits(const ChunkVec& chunks) {
  std::vector<ChunkBits> out;
  out.reserve(chunks.size());
  for (const auto& c : chunks) out.push_back({c->validity(), c->len()});
  return out;
}

}  // namespace

std::optional<size_t> first_bit_position(std::span<const ChunkBits> chunks) {
  size_t passed = 0;
  for (const ChunkBits& c : chunks) {
    // An empty chunk has no first row to answer with.
    if (c.len == 0) continue;
    if (c.bits == nullptr) return passed;
    VEXIL_ASSERT(c.bits->storage_bytes().size() * 8 >= c.bits->len() + c.bits->offset(),
                 "assertion failed: bytes.len() * 8 >= len + offset");
    uint64_t at = arrow::bitmap_first_set_index(*c.bits);
    // An index at or past the bitmap's length counts as no set bit, and the search moves on to the
    // next chunk.
    if (at < c.bits->len()) return passed + at;
    passed += c.len;
  }
  return std::nullopt;
}

std::optional<size_t> last_bit_position(std::span<const ChunkBits> chunks, size_t total) {
  if (total == 0) return std::nullopt;
  size_t passed = 0;
  for (size_t k = chunks.size(); k-- > 0;) {
    const ChunkBits& c = chunks[k];
    if (c.bits == nullptr) {
      if (c.len == 0) continue;
      return total - passed - 1;
    }
    VEXIL_ASSERT(c.bits->storage_bytes().size() * 8 >= c.bits->len() + c.bits->offset(),
                 "assertion failed: bytes.len() * 8 >= len + offset");
    // Subtracting the rows already passed and this chunk's length from total gives the chunk's
    // first row. With chunks of 4 and 3 rows, the second without a set bit, and bit 2 set in the
    // first, the result is 7 - 3 - 4 + 2 = 2.
    if (std::optional<size_t> p = last_set_bit(*c.bits)) return total - passed - c.bits->len() + *p;
    passed += c.bits->len();
  }
  return std::nullopt;
}

std::optional<size_t> first_valid_position(const ChunkVec& chunks) {
  std::vector<ChunkBits> bits = validity_bits(chunks);
  return first_bit_position(bits);
}

std::optional<size_t> last_valid_position(const ChunkVec& chunks, size_t total) {
  std::vector<ChunkBits> bits = validity_bits(chunks);
  return last_bit_position(bits, total);
}

Result<arrow::ArrayRef> concat_chunks(const ChunkVec& chunks) {
  std::vector<const arrow::Array*> ptrs;
  ptrs.reserve(chunks.size());
  for (const auto& c : chunks) ptrs.push_back(c.get());
  return arrow::concatenate_arrays(ptrs);
}

std::pair<size_t, size_t> clip_slice(int64_t offset, size_t length, size_t total) {
  // Negative offsets count from the end; both ends saturate, never wrap.
  uint64_t start;
  if (offset < 0) {
    // Negating in unsigned arithmetic gives the right distance even for the smallest int64_t,
    // whose signed negation would overflow.
    uint64_t back = uint64_t{0} - static_cast<uint64_t>(offset);
    start = back >= total ? 0 : total - back;
  } else {
    start = std::min<uint64_t>(static_cast<uint64_t>(offset), total);
  }
  // Since start is at most total, the subtraction cannot wrap. Offset -3 and length 10 over 8 rows
  // give start 5 and length 3.
  uint64_t len = std::min<uint64_t>(length, total - start);
  return {start, len};
}

std::pair<ChunkVec, size_t> slice_chunks(const ChunkVec& chunks, size_t offset, size_t length, size_t total) {
  // Capping the offset at total before the signed conversion stops a huge offset from turning
  // negative and being counted from the end.
  auto [start, len] = clip_slice(static_cast<int64_t>(std::min<size_t>(offset, total)), length, total);
  ChunkVec out;
  size_t remaining_offset = start;
  size_t remaining = len;
  for (const auto& c : chunks) {
    if (remaining == 0) break;
    size_t n = c->len();
    if (remaining_offset > 0 && remaining_offset >= n) {
      remaining_offset -= n;
      continue;
    }
    // Only the first chunk used can start part-way in; later ones start at 0. With chunks of 3 and
    // 4 rows, offset 2 and length 3 take one row from the first and two from the second.
    size_t take = std::min(n - remaining_offset, remaining);
    out.push_back(c->slice_copy_no_check(remaining_offset, take));
    remaining -= take;
    remaining_offset = 0;
  }
  // A column always keeps one chunk, so its Arrow type stays known.
  if (out.empty() && !chunks.empty()) out.push_back(chunks.front()->slice_copy(0, 0));
  return {std::move(out), len};
}

std::pair<ChunkVec, ChunkVec> split_chunks_at(const ChunkVec& chunks, int64_t offset, size_t total) {
  // Only the clipped start matters here. Offset -5 over chunks of 3 and 4 rows gives 2, so the
  // first chunk is cut into 2 and 1 rows and the second goes whole to the right.
  size_t remaining = clip_slice(offset, total, total).first;
  ChunkVec left;
  ChunkVec right;
  size_t k = 0;
  for (; k < chunks.size(); ++k) {
    size_t n = chunks[k]->len();
    if (remaining > 0 && remaining >= n) {
      left.push_back(chunks[k]->boxed_clone());
      remaining -= n;
      continue;
    }
    auto halves = chunks[k]->split_in_two_no_check(remaining);
    left.push_back(std::move(halves.first));
    right.push_back(std::move(halves.second));
    // The break skips the loop's own increment, so k is advanced here; otherwise the chunk just
    // split would be added to the right side again.
    ++k;
    break;
  }
  for (; k < chunks.size(); ++k) right.push_back(chunks[k]->boxed_clone());
  if (!chunks.empty()) {
    if (left.empty()) left.push_back(chunks.front()->slice_copy(0, 0));
    if (right.empty()) right.push_back(chunks.front()->slice_copy(0, 0));
  }
  return {std::move(left), std::move(right)};
}

std::optional<arrow::Bitmap> chunks_merged_validity(const ChunkVec& chunks, size_t length, size_t null_count) {
  if (chunks.size() == 1) {
    const arrow::Bitmap* v = chunks[0]->validity();
    return v != nullptr ? std::optional<arrow::Bitmap>(*v) : std::nullopt;
  }
  if (null_count == 0 || length == 0) return std::nullopt;
  arrow::BitmapBuilder b = arrow::BitmapBuilder::with_capacity((length + 63) / 64 * 64);
  for (const auto& c : chunks) {
    if (const arrow::Bitmap* v = c->validity()) {
      b.extend_from_bitmap(*v);
    } else {
      // A chunk without a bitmap still adds one set bit per row, which keeps the bits of later
      // chunks in line with their rows.
      b.extend_constant(c->len(), true);
    }
  }
  return std::move(b).into_validity();
}

// Null counts can grow here, so a column that caches its total must recount afterwards.
void chunks_merge_validities(ChunkVec& chunks, const ChunkVec& other) {
  VEXIL_ASSERT_EQ(other.size(), chunks.size());
  for (size_t i = 0; i < chunks.size(); ++i) {
    const arrow::Bitmap* a = chunks[i]->validity();
    const arrow::Bitmap* b = other[i]->validity();
    if (b == nullptr) continue;
    // A missing bitmap on the left means all rows are valid, so the AND is simply the other side's
    // bitmap.
    std::optional<arrow::Bitmap> merged = a != nullptr ? arrow::bitmap_and(*a, *b) : *b;
    chunks[i] = chunks[i]->replace_validity(std::move(merged));
  }
}

ChunkVec chunks_null_mask(const ChunkVec& chunks, bool nulls) {
  ChunkVec out;
  out.reserve(chunks.size());
  for (const auto& c : chunks) {
    // A bitmap that marks no nulls is treated like a missing one, so the mask becomes a constant.
    const arrow::Bitmap* v = c->null_count() != 0 ? c->validity() : nullptr;
    arrow::BooleanArray mask = v == nullptr
                                   ? arrow::BooleanArray::full(c->len(), !nulls)
                                   : arrow::BooleanArray::new_unchecked(arrow::ArrowDataType::boolean(),
                                                                        nulls ? arrow::bitmap_not(*v) : *v,
                                                                        std::nullopt);
    out.push_back(std::make_unique<arrow::BooleanArray>(std::move(mask)));
  }
  return out;
}

}  // namespace vexil
