/// Offsets of variable-size arrays: the growable form, the frozen shared form, their checks and width changes.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

#include "vexil-arrow/buffer/buffer.h"
#include "vexil-arrow/vec/vec.h"
#include "vexil-error/result.h"

namespace vexil::arrow {

/// The two offset widths of binary, text and list arrays.
template <class O>
concept OffsetType = std::same_as<O, int32_t> || std::same_as<O, int64_t>;

template <OffsetType O>
class OffsetsBuffer;

/// Growable offsets: at least one entry, the first one not negative, every entry at least its
/// predecessor. Entry i is where value i starts; the last entry is where the last value ends.
/// Owned by one builder; not thread-safe.
template <OffsetType O>
class Offsets {
 public:
  /// Makes offsets holding the single entry 0.
  Offsets() { vec_.push_back(O{0}); }
  /// Makes offsets holding the single entry 0 with room for `n` more entries (`n` values).
  static Offsets with_capacity(size_t n);
  /// Takes over entries already known to keep the invariants (unchecked).
  static Offsets new_unchecked(Vec<O>&& entries) { return Offsets(std::move(entries)); }
  /// Takes over `entries` after `offsets_check`.
  static Result<Offsets> try_from_vec(Vec<O>&& entries);

  /// Returns the number of values (entries - 1).
  size_t len_proxy() const { return vec_.size() - 1; }
  /// Returns the number of entries.
  size_t size() const { return vec_.size(); }
  O first() const { return vec_[0]; }
  O last() const { return vec_.back(); }
  std::span<const O> span() const { return vec_.span(); }
  const O* data() const { return vec_.data(); }
  /// Returns the (start, end) entries of value `i` (unchecked).
  std::pair<O, O> start_end(size_t i) const { return {vec_[i], vec_[i + 1]}; }

  /// Reserves room for `additional` more values.
  void reserve(size_t additional) { vec_.reserve(additional); }
  /// Appends a value of `length` entries; ComputeError "overflow" when the end does not fit O.
  Status try_push(uint64_t length);
  /// Appends a value of `length` entries; the caller guarantees the end fits O.
  void push_unchecked(O length) { vec_.push_back(static_cast<O>(vec_.back() + length)); }
  /// Appends `n` empty values (the last entry repeated).
  void extend_constant(size_t n) {
    const O last = vec_.back();  // by value: the extension may move the block
    vec_.extend_constant(n, last);
  }

  /// Appends values [start, start + length) of `source`, rebased so they continue from `last()`. Length 0
  /// succeeds without reading. Panics when the source has fewer than start + length + 1 entries;
  /// ComputeError "overflow" (nothing appended) when the appended bytes would pass O's range.
  Status try_extend_from_slice(std::span<const O> source, size_t start, size_t length);

  /// Freezes the entries into a shared buffer without copying; this is left holding the single entry 0.
  OffsetsBuffer<O> freeze();

 private:
  explicit Offsets(Vec<O>&& v) : vec_(std::move(v)) {}
  Vec<O> vec_;
};

/// Immutable offsets over a shared Buffer, with the invariants of `Offsets`. Narrowing moves the window
/// over the entries; the first entry need not be 0. Copies share the storage.
template <OffsetType O>
class OffsetsBuffer {
 public:
  /// Makes the offsets of zero values: the single entry 0.
  OffsetsBuffer();
  /// Wraps entries known to keep the invariants (unchecked).
  static OffsetsBuffer new_unchecked(Buffer<O> entries) { return OffsetsBuffer(std::move(entries)); }
  /// Wraps `entries` after `offsets_check`.
  static Result<OffsetsBuffer> try_from_buffer(Buffer<O> entries);

  size_t len_proxy() const { return buf_.size() - 1; }
  size_t size() const { return buf_.size(); }
  O first() const { return buf_[0]; }
  O last() const { return buf_[buf_.size() - 1]; }
  /// Returns last - first: the extent the values cover.
  uint64_t range() const { return static_cast<uint64_t>(last() - first()); }
  std::span<const O> span() const { return buf_.span(); }
  const O* data() const { return buf_.data(); }
  const Buffer<O>& buffer() const { return buf_; }
  std::pair<O, O> start_end(size_t i) const { return {buf_[i], buf_[i + 1]}; }

  /// Narrows in place to the entries of values [offset, offset + length): length + 1 entries.
  void slice_no_check(size_t offset, size_t length) { buf_.slice_no_check(offset, length + 1); }
  /// Splits at value `i` into entries [0, i] and [i, end], sharing the storage. Panics with "the offset
  /// of the new Buffer cannot exceed the existing length" when fewer than i + 1 entries exist.
  std::pair<OffsetsBuffer, OffsetsBuffer> split_at(size_t i) const;

 private:
  explicit OffsetsBuffer(Buffer<O> b) : buf_(std::move(b)) {}
  Buffer<O> buf_;
};

/// Checks raw entries: ComputeError "offsets must have at least one element", "offsets must be larger
/// than 0" (first entry negative) or "offsets must be monotonically increasing".
template <OffsetType O>
Status offsets_check(std::span<const O> entries);

/// Checks that the last entry (compared unsigned) does not pass `values_len`: ComputeError "offsets must
/// not exceed the values length". Panics on empty offsets (an Offsets value never is).
template <OffsetType O>
Status offsets_within_values(std::span<const O> offsets, size_t values_len);

/// Checks the bound as `offsets_within_values`, then that the covered bytes are UTF-8 ("invalid utf-8
/// sequence") and that every offset starts a character ("non-valid char boundary detected").
template <OffsetType O>
Status offsets_utf8_valid(std::span<const O> offsets, std::span<const uint8_t> values);

/// Converts 32-bit offsets to 64-bit ones in a new storage.
OffsetsBuffer<int64_t> offsets_widen(const OffsetsBuffer<int32_t>& source);
/// Converts 64-bit offsets to 32-bit ones in a new storage; ComputeError "overflow" when the last entry
/// does not fit a signed 32-bit value.
Result<OffsetsBuffer<int32_t>> offsets_narrow(const OffsetsBuffer<int64_t>& source);

extern template class Offsets<int32_t>;
extern template class Offsets<int64_t>;
extern template class OffsetsBuffer<int32_t>;
extern template class OffsetsBuffer<int64_t>;

}  // namespace vexil::arrow
