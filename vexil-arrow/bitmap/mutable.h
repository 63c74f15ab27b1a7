/// EditableBitmap: the growable, editable bit vector that builders fill and freeze into a Bitmap.
#pragma once

#include <cstdint>
#include <span>
#include <variant>

#include "vexil-arrow/bitmap/bitmap.h"
#include "vexil-arrow/bitmap/utils.h"
#include "vexil-arrow/vec/vec.h"
#include "vexil-error/result.h"

namespace vexil::arrow {

/// Bit i lives in byte i / 8 at bit i % 8; byte length is always ceil(len / 8). Bits of the open last byte past
/// the length are unspecified and never read as data. Owns its bytes exclusively; not thread-safe.
class EditableBitmap {
 public:
  EditableBitmap() = default;
  /// Makes an empty bitmap with room for `bits` bits.
  static EditableBitmap with_capacity(uint64_t bits);
  /// Takes the bytes over as `length` bits (cut to ceil(length / 8) bytes, capacity kept). Fails with
  /// InvalidOperation "The length of the bitmap ({}) must be `<=` to the number of bytes times 8 ({})".
  static Result<EditableBitmap> from_bytes(Vec<uint8_t>&& bytes, uint64_t length);
  /// Makes `length` bits of one value.
  static EditableBitmap filled(uint64_t length, bool value);

  uint64_t len() const { return length_; }
  bool empty() const { return length_ == 0; }
  /// Returns the ceil(len / 8) bytes.
  std::span<const uint8_t> bytes() const { return bytes_.span(); }
  uint8_t* mutable_bytes() { return bytes_.data(); }
  uint64_t capacity_bits() const { return 8 * static_cast<uint64_t>(bytes_.capacity()); }

  /// Makes room for `additional` more bits.
  void reserve(uint64_t additional);
  /// Appends one bit.
  void push(bool value) {
    if ((length_ & 7) == 0) bytes_.push_back(0);
    uint8_t& last = bytes_.back();
    uint8_t m = static_cast<uint8_t>(1u << (length_ & 7));
    last = value ? static_cast<uint8_t>(last | m) : static_cast<uint8_t>(last & ~m);
    ++length_;
  }
  /// Appends one bit without a capacity check; the caller reserved room.
  void push_unchecked(bool value) {
    if ((length_ & 7) == 0) bytes_.push_back_unchecked(0);
    uint8_t& last = bytes_.back();
    uint8_t m = static_cast<uint8_t>(1u << (length_ & 7));
    last = value ? static_cast<uint8_t>(last | m) : static_cast<uint8_t>(last & ~m);
    ++length_;
  }
  /// Returns bit `i`; panics "assertion failed: index < self.len()" when out of range.
  bool get(uint64_t i) const;
  /// Sets or clears bit `i`; panics "assertion failed: index < self.len()" when out of range.
  void set(uint64_t i, bool value);
  void set_unchecked(uint64_t i, bool value) { set_bit_unchecked(bytes_.data(), i, value); }

  /// Appends `n` set bits.
  void extend_set(uint64_t n);
  /// Appends `n` unset bits.
  void extend_unset(uint64_t n);
  /// Appends `n` copies of `value`.
  void extend_constant(uint64_t n, bool value) { value ? extend_set(n) : extend_unset(n); }
  /// Appends the bit range (bytes, offset, n). Panics when the range's bytes pass the end of `bytes`.
  void extend_from_slice(BitBytes bytes, uint64_t offset, uint64_t n);
  /// Appends all bits of a Bitmap.
  void extend_from_bitmap(const Bitmap& b);
  /// Appends bytes whose bit offset and this bitmap's length are both multiples of 8.
  void extend_from_bytes(BitBytes bytes, uint64_t offset, uint64_t n);
  /// Appends a byte-aligned source to a bitmap whose length is not a multiple of 8 (n >= 1).
  void extend_unaligned(BitBytes bytes, uint64_t offset, uint64_t n);
  /// Sets every bit that is set in `other` (equal lengths).
  void or_assign(const EditableBitmap& other);

  uint64_t unset_count() const { return count_unset_bits(bytes_.span(), 0, length_); }
  uint64_t set_count() const { return length_ - unset_count(); }
  BitValueIter iter() const { return BitValueIter(bytes_.span(), 0, length_); }
  /// Freezes into a Bitmap at offset 0 without copying (count unknown, 0 when empty).
  Bitmap freeze() &&;
  /// Freezes, returning nothing when every bit is set.
  std::optional<Bitmap> into_validity() &&;

 private:
  Vec<uint8_t> bytes_;
  uint64_t length_ = 0;
};

inline void editable_bitmap_push(EditableBitmap& b, bool v) { b.push(v); }
inline void editable_bitmap_extend_set(EditableBitmap& b, uint64_t n) { b.extend_set(n); }
inline void editable_bitmap_extend_unset(EditableBitmap& b, uint64_t n) { b.extend_unset(n); }
inline void editable_bitmap_extend_from_slice(EditableBitmap& b, BitBytes bytes, uint64_t offset, uint64_t n) {
  b.extend_from_slice(bytes, offset, n);
}
inline uint64_t editable_bitmap_unset_count(const EditableBitmap& b) { return b.unset_count(); }
inline uint64_t editable_bitmap_set_count(const EditableBitmap& b) { return b.set_count(); }
inline Bitmap editable_bitmap_freeze(EditableBitmap&& b) { return std::move(b).freeze(); }
inline Result<EditableBitmap> editable_bitmap_from_bytes(Vec<uint8_t>&& bytes, uint64_t length) {
  return EditableBitmap::from_bytes(std::move(bytes), length);
}
/// Returns whether some position is set in both (equal lengths, else an equality-assertion panic).
bool editable_bitmap_intersects(const EditableBitmap& a, const EditableBitmap& b);

/// Turns a sole-held, offset-0 Bitmap into an EditableBitmap without copying; otherwise hands it back unchanged.
std::variant<EditableBitmap, Bitmap> bitmap_into_editable(Bitmap b);
/// Returns an EditableBitmap with the same bits: without copying when `bitmap_into_editable` succeeds, else a copy.
EditableBitmap bitmap_make_editable(Bitmap b);

/// Collects booleans produced by `next` (returning std::optional<bool>, nothing at the end) into an
/// EditableBitmap, 8 to a byte; `size_hint` is only a reservation.
template <class Next>
EditableBitmap editable_bitmap_from_iter(Next&& next, uint64_t size_hint = 0) {
  EditableBitmap out = EditableBitmap::with_capacity(size_hint);
  while (auto bit = next()) out.push(*bit);
  return out;
}

}  // namespace vexil::arrow
