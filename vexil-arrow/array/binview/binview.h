/// BinaryViewArray and Utf8ViewArray: the view-based byte-string arrays, their construction and conversions.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "vexil-arrow/array/array.h"
#include "vexil-arrow/array/binary/value_kind.h"
#include "vexil-arrow/array/binview/view.h"
#include "vexil-arrow/bitmap/bitmap.h"
#include "vexil-arrow/buffer/buffer.h"
#include "vexil-error/result.h"

namespace vexil::arrow {

/// The shared, immutable data-buffer list of a view array. Clones, slices and split halves hold the same
/// list object, so its address identifies "the same buffers" (the view growable relies on it).
using SharedViewBuffers = std::shared_ptr<const ViewBuffers>;

/// Returns a shared empty buffer list (one process-wide object).
const SharedViewBuffers& empty_view_buffers();

/// Marker of an unknown `total_value_bytes`.
inline constexpr uint64_t kUnknownTotalBytes = UINT64_MAX;

/// A binary-view array: one 16-byte View per element, values above 12 bytes in shared data buffers.
///
/// `K` is BytesKind (BinaryViewArray, reports BinaryView) or TextKind (Utf8ViewArray, reports Utf8View;
/// every value is UTF-8). Immutable after construction except the `total_value_bytes` cache, an atomic
/// filled on first read with the value every thread computes alike; safe to read from many threads.
template <class K>
class BinaryViewArrayGeneric final : public Array {
 public:
  using value_type = typename K::value_type;

  /// Checks every View against `buffers` (and UTF-8 for text), then the validity length ("validity mask
  /// length must match the number of values"). `total_buffer_bytes` is summed, `total_value_bytes` unknown.
  static Result<BinaryViewArrayGeneric> try_new(ArrowDataType dtype, Buffer<View> views,
                                                SharedViewBuffers buffers, std::optional<Bitmap> validity);
  /// Builds without checks; the caller guarantees the invariants and the totals (kUnknownTotalBytes for
  /// an unknown value total).
  static BinaryViewArrayGeneric new_unchecked(ArrowDataType dtype, Buffer<View> views, SharedViewBuffers buffers,
                                              std::optional<Bitmap> validity, uint64_t total_value_bytes,
                                              uint64_t total_buffer_bytes);
  /// Builds without checks, summing the buffer lengths; the value total is unknown.
  static BinaryViewArrayGeneric new_unchecked_unknown_totals(ArrowDataType dtype, Buffer<View> views,
                                                             SharedViewBuffers buffers,
                                                             std::optional<Bitmap> validity);
  /// Returns an empty array (no Views, no buffers, totals 0).
  static BinaryViewArrayGeneric new_empty(ArrowDataType dtype);
  /// Returns `length` nulls: zero Views and an all-unset validity.
  static BinaryViewArrayGeneric new_null(ArrowDataType dtype, size_t length);
  /// Returns the kind's fixed data type (BinaryView or Utf8View); one process-wide constant.
  static const ArrowDataType& kind_dtype();

  BinaryViewArrayGeneric(const BinaryViewArrayGeneric& o);
  BinaryViewArrayGeneric(BinaryViewArrayGeneric&& o) noexcept;
  BinaryViewArrayGeneric& operator=(const BinaryViewArrayGeneric& o);
  BinaryViewArrayGeneric& operator=(BinaryViewArrayGeneric&& o) noexcept;
  ~BinaryViewArrayGeneric() override = default;

  // Array interface.
  ArrayRef boxed_clone() const override { return std::make_unique<BinaryViewArrayGeneric>(*this); }
  size_t len() const override { return views_.size(); }
  /// Returns the kind's fixed type, whatever type the array was built with.
  const ArrowDataType& dtype() const override { return kind_dtype(); }
  const Bitmap* validity() const override { return validity_ ? &*validity_ : nullptr; }
  size_t null_count() const override { return validity_ ? validity_->unset_bits() : 0; }
  ArrayHalves split_in_two_no_check(size_t offset) const override;
  void slice_no_check(size_t offset, size_t length) override;

  /// Returns the type the array was built with (kept through clones and slices).
  const ArrowDataType& stored_dtype() const { return dtype_; }
  const Buffer<View>& views() const { return views_; }
  const SharedViewBuffers& data_buffers() const { return buffers_; }
  std::span<const Buffer<uint8_t>> buffers_span() const { return {buffers_->data(), buffers_->size()}; }
  const std::optional<Bitmap>& optional_validity() const { return validity_; }

  /// Returns value `i` (validity not consulted); panics "assertion failed: i < self.len()" when i >= len.
  value_type value(size_t i) const;
  value_type value_unchecked(size_t i) const {
    const View& v = views_[i];
    return K::make(view_value_ptr(v, buffers_->data()), v.length);
  }
  /// Returns value `i`, or none when it is null; the caller guarantees i < len.
  std::optional<value_type> get(size_t i) const {
    if (validity_ && !validity_->get_bit_unchecked(i)) return std::nullopt;
    return value_unchecked(i);
  }

  /// Returns the sum of the Views' lengths (nulls included), summing once and caching it.
  uint64_t total_value_bytes() const;
  /// Returns the cached value total or kUnknownTotalBytes, without computing it.
  uint64_t cached_total_value_bytes() const { return total_value_bytes_.load(std::memory_order_relaxed); }
  /// Returns the sum of the data buffers' lengths (all buffers, not only the bytes the Views use).
  uint64_t total_buffer_bytes() const { return total_buffer_bytes_; }

  /// Returns the array with `validity` in place of its own; panics "validity must be equal to the array's
  /// length" when its length differs from `len`.
  BinaryViewArrayGeneric with_validity(std::optional<Bitmap> validity) &&;
  /// Splits into typed halves; the caller guarantees offset <= len.
  std::pair<BinaryViewArrayGeneric, BinaryViewArrayGeneric> split_in_two_typed(size_t offset) const;

 protected:
  std::string_view slice_bound_text() const override {
    return "the offset of the new Buffer cannot exceed the existing length";
  }
  ArrayRef with_validity_unchecked(std::optional<Bitmap> validity) const override;

 private:
  BinaryViewArrayGeneric(ArrowDataType dtype, Buffer<View> views, SharedViewBuffers buffers,
                         std::optional<Bitmap> validity, uint64_t total_value_bytes, uint64_t total_buffer_bytes);

  ArrowDataType dtype_;
  Buffer<View> views_;
  SharedViewBuffers buffers_;
  std::optional<Bitmap> validity_;
  mutable std::atomic<uint64_t> total_value_bytes_{kUnknownTotalBytes};
  uint64_t total_buffer_bytes_ = 0;
};

using BinaryViewArray = BinaryViewArrayGeneric<BytesKind>;
using Utf8ViewArray = BinaryViewArrayGeneric<TextKind>;

extern template class BinaryViewArrayGeneric<BytesKind>;
extern template class BinaryViewArrayGeneric<TextKind>;

/// Returns the sum of the buffers' lengths.
uint64_t sum_buffer_lengths(const ViewBuffers& buffers);

/// Checks the values for UTF-8 and returns the text form sharing Views, buffers and validity and copying
/// both totals; ComputeError "invalid utf8" otherwise.
Result<Utf8ViewArray> binary_view_to_utf8_view(const BinaryViewArray& array);
/// Returns the byte form sharing Views, buffers and validity and copying both totals (nothing checked).
BinaryViewArray utf8_view_to_binary_view(const Utf8ViewArray& array);

/// Writes element `i` as its bytes in list form ("[1, 2, 255]", "[]"); panics "assertion failed: i <
/// self.len()" when i >= len. Nulls are not special-cased (the array formatter writes their null text).
void view_array_display_value(const BinaryViewArray& array, size_t i, std::string& out);

/// One buffer list for the Views of several arrays: `buffers` holds each distinct list once (lists are told
/// apart by identity, so two slices of one array contribute their list once), sharing every storage, and a long
/// View of array i stays valid once its buffer index is raised by `starts[i]`.
struct CombinedViewBuffers {
  ViewBuffers buffers;
  std::vector<uint32_t> starts;
  uint64_t total_bytes = 0;
};
/// Combines the buffer lists `lists` (one per array, in array order); panics when the combined list would hold
/// more buffers than a View can index.
CombinedViewBuffers combine_view_buffers(std::span<const ViewBuffers* const> lists);

/// Returns the array unchanged unless its uniquely held data buffers waste enough bytes that copying the
/// long values into fresh buffers pays (more than 16 KiB saved and at most a quarter of the footprint).
/// The result may share nothing with the input but the validity.
template <class K>
BinaryViewArrayGeneric<K> view_array_maybe_compact(BinaryViewArrayGeneric<K> array);
/// Copies every long value into fresh, tightly filled buffers; validity and totals are kept.
template <class K>
BinaryViewArrayGeneric<K> view_array_compact(const BinaryViewArrayGeneric<K>& array);

}  // namespace vexil::arrow
