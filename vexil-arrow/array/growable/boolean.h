/// The growable of boolean arrays: bit copies of value and validity ranges.
#pragma once

#include <vector>

#include "vexil-arrow/array/boolean/boolean.h"
#include "vexil-arrow/array/growable/growable.h"

namespace vexil::arrow {

/// Growable over BooleanArray sources (borrowed). Nulls store false.
class BooleanGrowable final : public GrowableArray {
 public:
  BooleanGrowable(std::span<const Array* const> sources, bool use_validity, size_t capacity);

  void append_range(size_t source_index, size_t start, size_t length) override;
  void append_nulls(size_t count) override;
  size_t len() const override { return values_.len(); }
  ArrayRef finish_boxed() override { return std::make_unique<BooleanArray>(finish()); }
  /// Moves the accumulated bits out as a typed array; the growable is left empty and untracked.
  BooleanArray finish();

 private:
  std::vector<const BooleanArray*> sources_;
  ArrowDataType dtype_;
  BitmapBuilder values_;
  GrowableValidity validity_;
};

Result<GrowableRef> make_boolean_growable(std::span<const Array* const> sources, bool use_validity,
                                          size_t capacity);

}  // namespace vexil::arrow
