/// Bitmap construction, cached unset counts, narrowing, realignment and splitting.
#include "vexil-arrow/bitmap/bitmap.h"

#include <fmt/format.h>

#include <algorithm>

#include "vexil-arrow/bitmap/mutable.h"
#include "vexil-error/error.h"
#include "vexil-error/panic.h"

namespace vexil::arrow {

namespace {

// Implements an immutable bit range as a reference to shared storage plus a bit offset, a length
// and a cached count of unset bits. Narrowing and splitting move only the offset and length, so no
// bits are copied, and they try to carry the count along because recounting costs a scan. Where
// the count cannot be derived cheaply it becomes kUnknown, and unset_bits() later fills it through
// count_and_cache(). Constructors that need new bits write them through EditableBitmap and freeze
// the result.
uint64_t saturating_bytes_for(uint64_t bits) {
  // Adding 7 rounds up to whole bytes, so 9 bits give 16 / 8 = 2. Near the top of the range the
  // sum would wrap to a tiny size, so it is pinned at UINT64_MAX instead.
  return (bits > UINT64_MAX - 7 ? UINT64_MAX : bits + 7) / 8;
}

}  // namespace

Bitmap::Bitmap() : Bitmap(bitmap_new_empty()) {}

BitBytes Bitmap::bytes_window() const {
  BitBytes all = storage_bytes();
  uint64_t start = offset_ / 8;
  // The window must also cover the bits skipped in its first byte: offset 13 and length 10 give
  // start 1 and (5 + 10 + 7) / 8 = 2 bytes.
  uint64_t n = saturating_bytes_for(offset_ % 8 + length_);
  // Testing start first keeps the subtraction in the second test from wrapping.
  VEXIL_ASSERT(start <= all.size() && n <= all.size() - start, "range end index out of range for slice");
  return all.subspan(static_cast<size_t>(start), static_cast<size_t>(n));
}

uint64_t Bitmap::count_and_cache() const {
  uint64_t c = count_unset_bits(storage_bytes(), offset_, length_);
  // Racing readers store the same number.
  unset_count_.store(static_cast<int64_t>(c), std::memory_order_relaxed);
  return c;
}

bool Bitmap::get_bit(uint64_t i) const {
  VEXIL_ASSERT(i < length_, "assertion failed: i < self.len()");
  return get_bit_unchecked(i);
}

void Bitmap::slice(uint64_t offset, uint64_t length) {
  VEXIL_ASSERT(offset + length <= length_, "assertion failed: offset + length <= self.length");
  slice_no_check(offset, length);
}

void Bitmap::slice_no_check(uint64_t offset, uint64_t length) {
  if (offset == 0 && length == length_) return;
  const uint64_t L = length_;
  // The count and the offsets below still describe the old range, so the new count must be settled
  // before offset_ and length_ change.
  int64_t c = unset_count_.load(std::memory_order_relaxed);
  int64_t next;
  // With no unset bits, or with nothing but unset bits, any sub-range has a known count without
  // reading storage.
  if (c == 0) {
    next = 0;
  } else if (c == static_cast<int64_t>(L)) {
    next = static_cast<int64_t>(length);
  } else if (c < 0) {
    // Counting just the cut-off ends is useless without a total to subtract from.
    next = kUnknown;
  } else if (length + std::max<uint64_t>(L / 5, 32) < L) {
    next = kUnknown;
  } else {
    // The cut-off ends are small: count them instead of forgetting the count.
    BitBytes bytes = storage_bytes();
    uint64_t head = count_unset_bits(bytes, offset_, offset);
    uint64_t tail = count_unset_bits(bytes, offset_ + offset + length, L - offset - length);
    next = c - static_cast<int64_t>(head + tail);
  }
  unset_count_.store(next, std::memory_order_relaxed);
  offset_ += offset;
  length_ = length;
}

Bitmap Bitmap::sliced(uint64_t offset, uint64_t length) const& {
  // The copy shares the storage and takes the cached count with it, so narrowing it leaves this
  // Bitmap's range and cache untouched.
  Bitmap b = *this;
  b.slice(offset, length);
  return b;
}

Bitmap Bitmap::sliced(uint64_t offset, uint64_t length) && {
  slice(offset, length);
  return std::move(*this);
}

Bitmap Bitmap::sliced_no_check(uint64_t offset, uint64_t length) const {
  Bitmap b = *this;
  b.slice_no_check(offset, length);
  return b;
}

// The window already starts at byte offset_ / 8, so only the bit position within that byte is
// passed on.
BitmaskView Bitmap::view() const { return BitmaskView(bytes_window(), offset_ % 8, length_); }

std::string Bitmap::debug() const {
  std::string out = fmt::format("Bitmap {{ len: {}, offset: {}, bytes: [", length_, offset_);
  BitBytes w = bytes_window();
  for (size_t i = 0; i < w.size(); ++i) out += fmt::format("{}0b{:08b}", i == 0 ? "" : ", ", w[i]);
  out += "] }";
  return out;
}

Result<Bitmap> bitmap_from_bytes(Vec<uint8_t>&& bytes, uint64_t length) {
  const uint64_t n = bytes.size();
  // 8 × n saturates: byte counts of 2^61 or more always pass.
  if (n < (uint64_t{1} << 61) && 8 * n < length) {
    // Moving the bytes into a local consumes the argument on failure as well as on success, and
    // they are released on return.
    Vec<uint8_t> dropped = std::move(bytes);
    return EngineError::invalid_operation(
        "The offset + length of the bitmap ({}) must be `<=` to the number of bytes times 8 ({})", length, 8 * n);
  }
  // An empty range has a count of 0 by definition; otherwise counting waits until someone asks.
  return Bitmap(storage_from_vec(std::move(bytes)), 0, length, length == 0 ? 0 : Bitmap::kUnknown);
}

Bitmap bitmap_from_bytes_unchecked(Vec<uint8_t>&& bytes, uint64_t length) {
  auto r = bitmap_from_bytes(std::move(bytes), length);
  if (!r) panic(fmt::format("called `Result::unwrap()` on an `Err` value: {}", r.error().debug()));
  return std::move(*r);
}

Bitmap bitmap_new_zeroed(uint64_t length) {
  const uint64_t bytes = saturating_bytes_for(length);
  if (bytes <= kSharedZeroBytes) {
    return Bitmap(shared_zero_bytes(), 0, length, static_cast<int64_t>(length));
  }
  return Bitmap(storage_from_vec(Vec<uint8_t>(static_cast<size_t>(bytes))), 0, length,
                static_cast<int64_t>(length));
}

Bitmap bitmap_new_all_set(uint64_t length) {
  EditableBitmap e = EditableBitmap::with_capacity(length);
  e.extend_set(length);
  return std::move(e).freeze();
}

Bitmap bitmap_new_empty() {
  return Bitmap(storage_from_vec(Vec<uint8_t>()), 0, 0, 0);
}

Bitmap bitmap_from_range(uint64_t start, uint64_t end) {
  EditableBitmap e = EditableBitmap::with_capacity(end);
  // If start lies beyond end, min() caps the unset run, so start 10 and end 4 give four unset bits
  // and no set ones.
  e.extend_unset(std::min(start, end));
  if (end > start) e.extend_set(end - start);
  return std::move(e).freeze();
}

Bitmap bitmap_realigned_slice(const Bitmap& b, uint64_t new_offset) {
  EditableBitmap e = EditableBitmap::with_capacity(new_offset + b.len());
  // These padding bits only push the copied bits to the wanted position. The final slice hides
  // them, so new_offset 3 with 10 bits builds 13 bits and returns offset 3, length 10.
  e.extend_unset(new_offset);
  e.extend_from_bitmap(b);
  Bitmap out = std::move(e).freeze();
  out.slice(new_offset, b.len());
  return out;
}

uint64_t bitmap_first_set_index(const Bitmap& b) {
  return count_leading_unset_bits(b.storage_bytes(), b.offset(), b.len());
}

uint64_t bitmap_first_unset_index(const Bitmap& b) {
  return count_leading_set_bits(b.storage_bytes(), b.offset(), b.len());
}

std::pair<Bitmap, Bitmap> bitmap_split_in_two(const Bitmap& b, uint64_t offset) {
  const uint64_t L = b.len();
  // At either edge the whole side is a plain copy of b, which keeps its cached count, and the
  // other side gets its own empty storage.
  if (offset == 0) return {bitmap_new_empty(), b};
  if (offset == L) return {b, bitmap_new_empty()};
  const uint64_t h = offset;
  const uint64_t t = L - offset;
  const int64_t U = b.cached_unset_count();
  int64_t hc = Bitmap::kUnknown;
  int64_t tc = Bitmap::kUnknown;
  if (U == 0) {
    hc = tc = 0;
  } else if (U == static_cast<int64_t>(L)) {
    hc = static_cast<int64_t>(h);
    tc = static_cast<int64_t>(t);
  } else if (U > 0) {
    // Count only the shorter part, and only when it is short; the other follows by subtraction.
    const uint64_t small = std::max<uint64_t>(L / 4, 32);
    if (h <= t) {
      if (h <= small) {
        hc = static_cast<int64_t>(count_unset_bits(b.storage_bytes(), b.offset(), h));
        tc = U - hc;
      }
    } else if (t <= small) {
      tc = static_cast<int64_t>(count_unset_bits(b.storage_bytes(), b.offset() + offset, t));
      hc = U - tc;
    }
  }
  return {Bitmap(b.storage(), b.offset(), h, hc), Bitmap(b.storage(), b.offset() + offset, t, tc)};
}

std::pair<std::optional<Bitmap>, std::optional<Bitmap>> optional_bitmap_split_in_two(
    const std::optional<Bitmap>& b, uint64_t offset) {
  if (!b) return {std::nullopt, std::nullopt};
  auto [head, tail] = bitmap_split_in_two(*b, offset);
  std::optional<Bitmap> h;
  std::optional<Bitmap> t;
  // unset_bits() may have to scan here, and the result is cached in the part before it is moved
  // out. An empty part has count 0 and is therefore dropped.
  if (head.unset_bits() != 0) h = std::move(head);
  if (tail.unset_bits() != 0) t = std::move(tail);
  return {std::move(h), std::move(t)};
}

}  // namespace vexil::arrow
