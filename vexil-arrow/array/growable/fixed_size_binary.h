/// The growable of fixed-size binary arrays.
#pragma once

#include <vector>

#include "vexil-arrow/array/fixed_size_binary/fixed_size_binary.h"
#include "vexil-arrow/array/growable/growable.h"

namespace vexil::arrow {

/// Growable over FixedSizeBinaryArray sources (borrowed) of one width: one bulk copy per range; nulls are
/// `size` zero bytes.
class FixedSizeBinaryGrowable final : public GrowableArray {
 public:
  /// `sources` must all be FixedSizeBinaryArray (panics on another kind); non-empty.
  FixedSizeBinaryGrowable(std::span<const Array* const> sources, bool use_validity, size_t capacity);

  void append_range(size_t source_index, size_t start, size_t length) override;
  void append_nulls(size_t count) override;
  size_t len() const override { return values_.size() / size_; }
  ArrayRef finish_boxed() override { return std::make_unique<FixedSizeBinaryArray>(finish()); }
  /// Moves the result out as a typed array; the growable is left empty and untracked.
  FixedSizeBinaryArray finish();

 private:
  std::vector<const FixedSizeBinaryArray*> sources_;
  ArrowDataType dtype_;
  Vec<uint8_t> values_;
  size_t size_;
  GrowableValidity validity_;
};

}  // namespace vexil::arrow
