/// ViewArrayBuilder: the growable form of BinaryViewArray and Utf8ViewArray.
#pragma once

#include <concepts>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vexil-arrow/array/binview/binview.h"
#include "vexil-arrow/array/binview/view.h"
#include "vexil-arrow/bitmap/mutable.h"
#include "vexil-arrow/vec/vec.h"
#include "vexil-error/result.h"

namespace vexil::arrow {

/// Collects values into the view layout: values of at most 12 bytes inline in their View, longer ones
/// copied into an in-progress data buffer that is frozen into the completed buffers when a value does not
/// fit (8 KiB first, doubling up to 16 MiB, larger only for one larger value). A value is never split over
/// two buffers and a buffer is never reallocated once Views point into it.
///
/// The validity is created on the first null. Owned by one thread. `K` is BytesKind or TextKind: the text
/// builder's plain pushes trust that their input is UTF-8 (`try_push_checked` validates it).
template <class K>
class ViewArrayBuilder {
 public:
  using ArrayType = BinaryViewArrayGeneric<K>;

  ViewArrayBuilder() = default;
  ViewArrayBuilder(ViewArrayBuilder&&) noexcept = default;
  ViewArrayBuilder& operator=(ViewArrayBuilder&&) noexcept = default;
  ViewArrayBuilder(const ViewArrayBuilder&) = delete;
  ViewArrayBuilder& operator=(const ViewArrayBuilder&) = delete;

  /// Makes an empty builder with room for `n` Views ("capacity overflow" panic when the bytes overflow).
  static ViewArrayBuilder with_capacity(size_t n);

  size_t len() const { return views_.size(); }
  bool empty() const { return views_.empty(); }
  /// Reserves room for `additional` more Views.
  void reserve(size_t additional) { views_.reserve(additional); }

  /// Appends a valid value (a set validity bit when a validity exists).
  void push_value(std::span<const uint8_t> bytes) {
    if (validity_) validity_->push(true);
    push_value_ignore_validity(bytes);
  }
  void push_value(std::string_view text) { push_value(value_bytes(text)); }
  /// Appends a valid value without touching the validity (the caller keeps it in step).
  void push_value_ignore_validity(std::span<const uint8_t> bytes) {
    const size_t n = bytes.size();
    total_value_bytes_ += n;
    if (n <= kMaxInlineSize) {
      views_.push_back(View::make_inline(bytes.data(), static_cast<uint32_t>(n)));
    } else {
      views_.push_back(place_long(bytes.data(), n));
    }
  }
  void push_value_ignore_validity(std::string_view text) { push_value_ignore_validity(value_bytes(text)); }
  /// Validates `bytes` as UTF-8 for the text builder (ComputeError "invalid utf8", nothing appended), then
  /// appends them as `push_value`.
  Status try_push_checked(std::span<const uint8_t> bytes);
  /// Appends a null: an all-zero View and an unset bit (creating the validity first).
  void push_null();
  /// Appends a value or a null.
  void push_optional(std::optional<std::span<const uint8_t>> value) {
    value ? push_value(*value) : push_null();
  }
  void push_optional(std::optional<std::string_view> value) { value ? push_value(*value) : push_null(); }
  /// Appends `n` copies of a value (its bytes stored once) or `n` nulls.
  void extend_constant(size_t n, std::optional<std::span<const uint8_t>> value);

  /// Appends the values that lie back to back in `bytes`, value i being [offsets[i], offsets[i + 1]); the
  /// bulk form for parsers. Views and long-value room are reserved once. The caller guarantees the offsets
  /// are non-decreasing and within `bytes` (and UTF-8 values for the text builder).
  template <std::integral O>
  void extend_from_offsets(std::span<const uint8_t> bytes, std::span<const O> offsets) {
    if (offsets.size() < 2) return;
    const size_t n = offsets.size() - 1;
    views_.reserve(n);
    if (validity_) validity_->extend_set(n);
    total_value_bytes_ += static_cast<uint64_t>(offsets[n] - offsets[0]);
    View* out = views_.spare();
    for (size_t i = 0; i < n; ++i) {
      const uint8_t* p = bytes.data() + offsets[i];
      const size_t len = static_cast<size_t>(offsets[i + 1] - offsets[i]);
      out[i] = len <= kMaxInlineSize ? View::make_inline(p, static_cast<uint32_t>(len)) : place_long(p, len);
    }
    views_.set_len(views_.size() + n);
  }
  /// Appends every value of `values` (valid ones).
  void extend_values(std::span<const std::string_view> values);

  /// Appends the value of View `v` of another array whose data buffers are `source_buffers`, copying a long
  /// value's bytes; the validity is not touched. The caller guarantees `v` is valid for those buffers.
  void push_view(const View& v, const Buffer<uint8_t>* source_buffers) {
    total_value_bytes_ += v.length;
    if (v.is_inline()) {
      views_.push_back(v);
    } else {
      const uint8_t* p = source_buffers[v.buffer_index].data() + v.offset;
      views_.push_back(place_long(p, v.length));
    }
  }
  /// Appends View `v` of another array without copying bytes: the source buffer it points to is adopted
  /// once (matched by address and length) and the View renumbered. The validity is not touched.
  void push_view_shared(const View& v, const Buffer<uint8_t>* source_buffers);
  /// Appends Views that are valid for this builder's future buffer list as they are, adding their lengths.
  void extend_views_unchanged(std::span<const View> views);
  /// Adds `buffer` to the completed buffers without copying it (the in-progress buffer is frozen
  /// first) and returns its index, which Views into it then carry.
  uint32_t adopt_buffer(Buffer<uint8_t> buffer);

  /// Returns the bytes of View `v` of this builder, also while its buffer is in progress.
  std::span<const uint8_t> value_bytes_of(const View& v) const;

  /// Freezes a non-empty in-progress buffer into the completed buffers; returns whether one was added.
  bool flush_in_progress();
  /// Creates the validity with a set bit per View; `unset_last` then clears the newest one (panics
  /// "assertion failed: index < self.len()" on an empty builder).
  void init_validity(bool unset_last);

  /// Consumes the builder into an array of the kind's type; a present validity is kept even when all set.
  ArrayType finish() &&;
  /// Finishes the current contents, leaving an empty usable builder.
  ArrayType take();
  /// As `take`, boxed.
  ArrayRef take_boxed();

  std::span<const View> views() const { return views_.span(); }
  Vec<View>& views_mut() { return views_; }
  const std::optional<EditableBitmap>& validity() const { return validity_; }
  uint64_t total_value_bytes() const { return total_value_bytes_; }
  uint64_t total_buffer_bytes() const { return total_buffer_bytes_; }
  /// Adds to the value total for Views appended through `views_mut`.
  void add_total_value_bytes(uint64_t n) { total_value_bytes_ += n; }
  size_t completed_buffer_count() const { return completed_.size(); }

 private:
  /// Copies a long value into the in-progress buffer (starting a new one when it does not fit) and returns
  /// its View. Panics when the length or the buffer index passes 32 bits.
  View place_long(const uint8_t* bytes, size_t n) {
    total_buffer_bytes_ += n;
    if (in_progress_.capacity() - in_progress_.size() < n || in_progress_.size() > UINT32_MAX) [[unlikely]] {
      start_new_buffer(n);
    }
    const size_t offset = in_progress_.size();
    std::memcpy(in_progress_.data() + offset, bytes, n);
    in_progress_.set_len(offset + n);
    return View::make_long(bytes, static_cast<uint32_t>(n), checked_buffer_index(), static_cast<uint32_t>(offset));
  }
  void start_new_buffer(size_t n);
  uint32_t checked_buffer_index() const;

  struct BufferKey {
    const uint8_t* data;
    size_t len;
    friend bool operator==(const BufferKey&, const BufferKey&) = default;
  };
  struct BufferKeyHash {
    size_t operator()(const BufferKey& k) const noexcept;
  };

  Vec<View> views_;
  std::vector<Buffer<uint8_t>> completed_;
  Vec<uint8_t> in_progress_;
  std::optional<EditableBitmap> validity_;
  std::unordered_map<BufferKey, uint32_t, BufferKeyHash> dedup_;
  // The last adopted buffer: consecutive shared Views usually point into the same one.
  BufferKey last_key_{nullptr, 0};
  uint32_t last_index_ = 0;
  uint64_t total_value_bytes_ = 0;
  uint64_t total_buffer_bytes_ = 0;
};

using BinaryViewBuilder = ViewArrayBuilder<BytesKind>;
using Utf8ViewBuilder = ViewArrayBuilder<TextKind>;

extern template class ViewArrayBuilder<BytesKind>;
extern template class ViewArrayBuilder<TextKind>;

/// Returns a one-row array of `value`, or of one null.
BinaryViewArray view_array_from_one_value(std::optional<std::span<const uint8_t>> value);
/// Returns a one-row text array of `value` (already valid UTF-8), or of one null.
Utf8ViewArray utf8_view_array_from_one_value(std::optional<std::string_view> value);

}  // namespace vexil::arrow
