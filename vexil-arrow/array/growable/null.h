/// The growable of null arrays: a row counter.
#pragma once

#include <vector>

#include "vexil-arrow/array/growable/growable.h"
#include "vexil-arrow/array/null/null.h"

namespace vexil::arrow {

/// Counts appended rows; every row is null. Finishing does not reset the count.
class NullGrowable final : public GrowableArray {
 public:
  explicit NullGrowable(std::span<const Array* const> sources) : dtype_(sources[0]->dtype()) {
    source_lens_.reserve(sources.size());
    // Only the lengths are kept, for the range checks; the source arrays are not read after
    // construction.
    for (const Array* a : sources) source_lens_.push_back(a->len());
  }

  void append_range(size_t source_index, size_t start, size_t length) override {
    check_range(source_index, start, length);
    rows_ += length;
  }
  void append_range_repeated(size_t source_index, size_t start, size_t length, size_t copies) override {
    check_range(source_index, start, length);
    // One check covers all copies, since they repeat the same range: length 3 with 4 copies adds
    // 12 rows.
    rows_ += length * copies;
  }
  void append_nulls(size_t count) override { rows_ += count; }
  size_t len() const override { return rows_; }
  ArrayRef finish_boxed() override { return std::make_unique<NullArray>(NullArray::new_unchecked(dtype_, rows_)); }

 private:
  void check_range(size_t source_index, size_t start, size_t length) const {
    // An index past the end passes length 0 instead of reading `source_lens_` there, and the check
    // then panics on the index.
    check_growable_range(source_index, source_lens_.size(), start, length,
                         source_index < source_lens_.size() ? source_lens_[source_index] : 0);
  }

  ArrowDataType dtype_;
  std::vector<size_t> source_lens_;
  size_t rows_ = 0;
};

// `sources` must be non-empty, as the constructor reads the type of its first element. No capacity
// is needed because only a counter grows.
inline Result<GrowableRef> make_null_growable(std::span<const Array* const> sources) {
  return GrowableRef(std::make_unique<NullGrowable>(sources));
}

}  // namespace vexil::arrow
