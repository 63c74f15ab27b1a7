/// The growable of offset-based byte-string arrays (Binary, LargeBinary, Utf8, LargeUtf8).
#pragma once

#include <vector>

#include "vexil-arrow/array/binary/binary.h"
#include "vexil-arrow/array/growable/growable.h"

namespace vexil::arrow {

/// Growable over BinaryArrayGeneric<O, K> sources (borrowed): per range one offsets extension, rebased to
/// continue from the last offset, and one bulk copy of the value bytes. Nulls are empty values.
template <OffsetType O, class K>
class BinaryGrowable final : public GrowableArray {
 public:
  /// `sources` must all be BinaryArrayGeneric<O, K> (panics on another kind); non-empty.
  BinaryGrowable(std::span<const Array* const> sources, bool use_validity, size_t capacity);

  /// Panics when the appended bytes would pass the offset type's range (a broken caller contract: the
  /// caller picks the offset width for the total size).
  void append_range(size_t source_index, size_t start, size_t length) override;
  void append_nulls(size_t count) override;
  size_t len() const override { return offsets_.len_proxy(); }
  ArrayRef finish_boxed() override { return std::make_unique<BinaryArrayGeneric<O, K>>(finish()); }
  /// Moves the result out as a typed array; the growable is left empty and untracked.
  BinaryArrayGeneric<O, K> finish();

 private:
  std::vector<const BinaryArrayGeneric<O, K>*> sources_;
  ArrowDataType dtype_;
  Vec<uint8_t> values_;
  Offsets<O> offsets_;
  GrowableValidity validity_;
};

extern template class BinaryGrowable<int32_t, BytesKind>;
extern template class BinaryGrowable<int64_t, BytesKind>;
extern template class BinaryGrowable<int32_t, TextKind>;
extern template class BinaryGrowable<int64_t, TextKind>;

}  // namespace vexil::arrow
