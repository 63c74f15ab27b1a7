/// EditableBitmap appends (constant runs, aligned and unaligned ranges), edits, freezing and thawing.
#include "vexil-arrow/bitmap/mutable.h"

#include <fmt/format.h>

#include <cstring>

#include "vexil-arrow/bitmap/ops.h"
#include "vexil-error/error.h"
#include "vexil-error/panic.h"

namespace vexil::arrow {

namespace {

// Grows a packed bit vector in place and converts it to and from the immutable Bitmap. Appends
// first fill the free bits of the open last byte, then add whole bytes or words, and finally
// advance length_, so bytes_ keeps ceil(length_ / 8) bytes throughout. Since free bits may hold
// leftovers, code that opens the last byte again masks or overwrites them. Freezing moves the
// bytes out, and thawing takes them back when the storage can be had, else copies. Byte counts
// come from a rounding-up division that saturates near UINT64_MAX instead of wrapping to a tiny
// size.
uint64_t bytes_for(uint64_t bits) { return (bits > UINT64_MAX - 7 ? UINT64_MAX : bits + 7) / 8; }

}  // namespace

EditableBitmap EditableBitmap::with_capacity(uint64_t bits) {
  EditableBitmap b;
  b.bytes_.reserve_exact(static_cast<size_t>(bytes_for(bits)));
  return b;
}

// Consumes `bytes` on failure too: the error path moves them into a local that dies there. On
// success surplus bytes are cut, so 3 bytes taken as 10 bits keep 2.
Result<EditableBitmap> EditableBitmap::from_bytes(Vec<uint8_t>&& bytes, uint64_t length) {
  const uint64_t n = bytes.size();
  // From 2^61 bytes on, 8 * n would wrap, but so many bytes cover every 64-bit length, so the
  // comparison is skipped.
  if (n < (uint64_t{1} << 61) && 8 * n < length) {
    Vec<uint8_t> dropped = std::move(bytes);
    return EngineError::invalid_operation(
        "The length of the bitmap ({}) must be `<=` to the number of bytes times 8 ({})", length, 8 * n);
  }
  EditableBitmap b;
  bytes.truncate(static_cast<size_t>(bytes_for(length)));
  b.bytes_ = std::move(bytes);
  b.length_ = length;
  return b;
}

EditableBitmap EditableBitmap::filled(uint64_t length, bool value) {
  EditableBitmap b = with_capacity(length);
  b.extend_constant(length, value);
  return b;
}

void EditableBitmap::reserve(uint64_t additional) {
  uint64_t want = bytes_for(length_ + additional);
  if (want > bytes_.size()) bytes_.reserve(static_cast<size_t>(want - bytes_.size()));
}

bool EditableBitmap::get(uint64_t i) const {
  VEXIL_ASSERT(i < length_, "assertion failed: index < self.len()");
  return get_bit_unchecked(bytes_.data(), i);
}

void EditableBitmap::set(uint64_t i, bool value) {
  VEXIL_ASSERT(i < length_, "assertion failed: index < self.len()");
  set_bit_unchecked(bytes_.data(), i, value);
}

// Appending 10 bits at length 5 gives o = 5 and c = 3: bits 5 to 7 are set and the length becomes
// 8. Then bytes_for(15) - 1 = 1 byte of 0xFF is added, and the length ends at 15.
void EditableBitmap::extend_set(uint64_t n) {
  const uint64_t o = length_ % 8;
  uint64_t c = 0;
  if (o != 0) {
    c = std::min<uint64_t>(n, 8 - o);
    // Free bits above the new length may be left set.
    bytes_.back() = static_cast<uint8_t>(bytes_.back() | (0xFFu << o));
  }
  length_ += c;
  if (n <= c) return;
  // length_ already includes c here, so length_ - c + n is the old length plus n. The open byte is
  // full by now, which makes length_ / 8 the exact number of bytes held.
  uint64_t add = bytes_for(length_ - c + n) - length_ / 8;
  bytes_.extend_constant(static_cast<size_t>(add), 0xFF);
  length_ += n - c;
}

void EditableBitmap::extend_unset(uint64_t n) {
  const uint64_t o = length_ % 8;
  uint64_t c = 0;
  if (o != 0) {
    c = std::min<uint64_t>(n, 8 - o);
    // Clears the free bits, which an earlier extend_set may have left at 1; without this they
    // would turn up as set bits inside the new length.
    bytes_.back() = static_cast<uint8_t>(bytes_.back() & low_mask(o));
  }
  length_ += c;
  if (n <= c) return;
  bytes_.resize(static_cast<size_t>(bytes_for(length_ - c + n)), 0);
  length_ += n - c;
}

// Chooses the path by alignment: whole-byte copy when both sides start on a byte, byte shifting
// when just the destination is off, and single-bit reads when the source offset is not a multiple
// of 8.
void EditableBitmap::extend_from_slice(BitBytes bytes, uint64_t offset, uint64_t n) {
  if (n == 0) return;
  if (offset % 8 == 0) {
    if (length_ % 8 == 0) {
      extend_from_bytes(bytes, offset, n);
    } else {
      extend_unaligned(bytes, offset, n);
    }
    return;
  }
  VEXIL_ASSERT(bytes.size() * 8 >= offset + n, "assertion failed: bytes.len() * 8 >= offset + len");
  // Covers the unchecked pushes and the set_len below, neither of which makes room itself.
  reserve(n);
  BitValueIter it(bytes, offset, n);
  // Complete the open byte bit by bit, then pack whole words.
  while (length_ % 8 != 0 && it.remaining() != 0) push_unchecked(it.next_unchecked());
  // Either the length is a multiple of 8 here or the source is used up, so each packed word can be
  // stored at the end of bytes_ without shifting.
  while (it.remaining() >= 64) {
    uint64_t w = 0;
    for (uint32_t j = 0; j < 64; ++j) w |= uint64_t{it.next_unchecked()} << j;
    size_t at = bytes_.size();
    bytes_.set_len(at + 8);
    store_u64_le(bytes_.data() + at, w);
    length_ += 64;
  }
  while (it.remaining() != 0) push_unchecked(it.next_unchecked());
}

void EditableBitmap::extend_from_bitmap(const Bitmap& b) { extend_from_slice(b.storage_bytes(), b.offset(), b.len()); }

void EditableBitmap::extend_from_bytes(BitBytes bytes, uint64_t offset, uint64_t n) {
  const uint64_t s = offset / 8;
  const uint64_t B = bytes_for(n);
  VEXIL_ASSERT(s <= bytes.size() && B <= bytes.size() - s, "range end index out of range for slice");
  bytes_.extend(bytes.subspan(static_cast<size_t>(s), static_cast<size_t>(B)));
  length_ += n;
}

void EditableBitmap::extend_unaligned(BitBytes bytes, uint64_t offset, uint64_t n) {
  const uint64_t s = offset / 8;
  const uint64_t B = bytes_for(n);
  VEXIL_ASSERT(s <= bytes.size() && B <= bytes.size() - s, "range end index out of range for slice");
  const uint8_t* src = bytes.data() + s;
  const uint64_t o = length_ % 8;
  uint8_t& last = bytes_.back();
  // Keeps the o valid low bits and puts the first 8 - o source bits above them. The reference is
  // not used again after the reserve below, which may move the buffer.
  last = static_cast<uint8_t>((last & low_mask(o)) | (src[0] << o));
  if (o + n <= 8) {
    length_ += n;
    return;
  }
  // Counts the bytes needed beyond the open one. With o = 3 and n = 10, 5 bits remain after the
  // first byte, so T = 1 and that byte joins src[0] >> 5 with src[1] << 3.
  const uint64_t T = bytes_for(o + n - 8);
  bytes_.reserve(static_cast<size_t>(T));
  for (uint64_t j = 0; j < T; ++j) {
    // The byte just past the source range counts as 0 and is never read.
    uint8_t next = j + 1 < B ? src[j + 1] : 0;
    bytes_.push_back_unchecked(static_cast<uint8_t>((src[j] >> (8 - o)) | (next << o)));
  }
  length_ += n;
}

// Equal lengths imply equal byte counts, so one bound serves both buffers. Free bits are merged as
// well, which is harmless because they carry no data.
void EditableBitmap::or_assign(const EditableBitmap& other) {
  assert_equal_lengths(length_, other.length_);
  const size_t n = bytes_.size();
  uint8_t* d = bytes_.data();
  const uint8_t* s = other.bytes_.data();
  size_t k = 0;
  for (; k + 8 <= n; k += 8) store_u64_le(d + k, load_u64_le(d + k) | load_u64_le(s + k));
  for (; k < n; ++k) d[k] = static_cast<uint8_t>(d[k] | s[k]);
}

Bitmap EditableBitmap::freeze() && {
  Vec<uint8_t> bytes = std::move(bytes_);
  uint64_t len = std::exchange(length_, 0);
  return bitmap_from_bytes_unchecked(std::move(bytes), len);
}

// An empty bitmap has no unset bits either and so also yields nothing. In that case the bytes are
// released and the object is left empty.
std::optional<Bitmap> EditableBitmap::into_validity() && {
  if (unset_count() == 0) {
    bytes_ = Vec<uint8_t>();
    length_ = 0;
    return std::nullopt;
  }
  return std::move(*this).freeze();
}

// Scans to the end without stopping at the first hit. The last partial words are masked, since
// leftover free bits could otherwise report a false overlap.
bool editable_bitmap_intersects(const EditableBitmap& a, const EditableBitmap& b) {
  assert_equal_lengths(a.len(), b.len());
  BitChunks ca(a.bytes(), 0, a.len());
  BitChunks cb(b.bytes(), 0, b.len());
  bool hit = false;
  while (ca.chunks_left() != 0) hit |= (ca.next_unchecked() & cb.next_unchecked()) != 0;
  hit |= (ca.remainder_masked() & cb.remainder_masked()) != 0;
  return hit;
}

std::variant<EditableBitmap, Bitmap> bitmap_into_editable(Bitmap b) {
  // An EditableBitmap has no offset field and its bit 0 is bit 0 of the first byte, so a shifted
  // window cannot be taken over.
  if (b.offset() != 0) return b;
  // Length and cached count are read before release_storage moves out of `b`; they are needed to
  // rebuild the Bitmap if the bytes cannot be taken.
  const uint64_t len = b.len();
  const int64_t cached = b.cached_unset_count();
  StorageRef storage = std::move(b).release_storage();
  auto vec = storage_take_vec<uint8_t>(storage);
  if (!vec) return Bitmap(std::move(storage), 0, len, cached);
  auto e = EditableBitmap::from_bytes(std::move(*vec), len);
  if (!e) panic("called `Result::unwrap()` on an `Err` value");
  return std::move(*e);
}

EditableBitmap bitmap_make_editable(Bitmap b) {
  auto r = bitmap_into_editable(std::move(b));
  if (auto* e = std::get_if<EditableBitmap>(&r)) return std::move(*e);
  // `r` owns the Bitmap handed back and keeps its bytes alive during the copy.
  const Bitmap& shared = std::get<Bitmap>(r);
  EditableBitmap e = EditableBitmap::with_capacity(shared.len());
  e.extend_from_bitmap(shared);
  return e;
}

}  // namespace vexil::arrow
