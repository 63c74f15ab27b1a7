/// The growable of binary-view arrays: concatenates ranges of BinaryViewArray or Utf8ViewArray sources.
#pragma once

#include <vector>

#include "vexil-arrow/array/binview/binview.h"
#include "vexil-arrow/array/binview/mutable.h"
#include "vexil-arrow/array/growable/growable.h"

namespace vexil::arrow {

/// Growable over view arrays of one kind (borrowed sources). The way source buffers reach the result is
/// fixed at creation: when every source holds the same buffer list (one array, or slices of one) only Views
/// are copied and the result shares that list; when some sources share a list, the sources' lists are
/// combined (`combine_view_buffers`: each distinct list once) and long Views shifted; otherwise long values are copied
/// into fresh buffers, so the result never keeps large source buffers alive for a few values.
/// The result keeps the first source's stored data type.
template <class K>
class ViewGrowable final : public GrowableArray {
 public:
  /// `sources` must all be BinaryViewArrayGeneric<K> (panics on another kind); non-empty.
  ViewGrowable(std::span<const Array* const> sources, bool use_validity, size_t capacity);

  void append_range(size_t source_index, size_t start, size_t length) override;
  void append_range_repeated(size_t source_index, size_t start, size_t length, size_t copies) override;
  void append_nulls(size_t count) override;
  size_t len() const override { return builder_.len(); }
  ArrayRef finish_boxed() override { return std::make_unique<BinaryViewArrayGeneric<K>>(finish()); }
  /// Moves the result out as a typed array; the growable is left empty and untracked.
  BinaryViewArrayGeneric<K> finish();

 private:
  enum class Mode { CommonBuffers, SharedBuffers, Copy };

  std::vector<const BinaryViewArrayGeneric<K>*> sources_;
  ArrowDataType dtype_;
  ViewArrayBuilder<K> builder_;
  GrowableValidity validity_;
  SharedViewBuffers common_buffers_;
  uint64_t common_buffer_bytes_ = 0;
  // Shared mode: the buffer-index shift of each source's long Views into `common_buffers_`.
  std::vector<uint32_t> starts_;
  Mode mode_ = Mode::Copy;
};

extern template class ViewGrowable<BytesKind>;
extern template class ViewGrowable<TextKind>;

}  // namespace vexil::arrow
