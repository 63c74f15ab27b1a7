/// BooleanGrowable: concatenation of boolean ranges by word-level bit copies.
#include "vexil-arrow/array/growable/boolean.h"

namespace vexil::arrow {

// Joins ranges of boolean arrays by appending to two bit builders, one for values and one for
// validity. Both must grow by the same count in every append, because finish pairs them through an
// unchecked constructor.
BooleanGrowable::BooleanGrowable(std::span<const Array* const> sources, bool use_validity, size_t capacity)
    : dtype_(sources[0]->dtype()),
      values_(BitmapBuilder::with_capacity(capacity)),
      validity_(sources, use_validity, capacity) {
  sources_.reserve(sources.size());
  for (const Array* a : sources) sources_.push_back(&array_cast<BooleanArray>(*a));
}

void BooleanGrowable::append_range(size_t source_index, size_t start, size_t length) {
  check_growable_range(source_index, sources_.size(), start, length,
                       source_index < sources_.size() ? sources_[source_index]->len() : 0);
  const BooleanArray& src = *sources_[source_index];
  validity_.extend(src, start, length);
  if (length == 0) return;
  const Bitmap& bits = src.values();
  // A bitmap may begin inside its storage, so its own offset is added: offset 3 and start 5 read
  // from bit 8.
  values_.extend_from_slice(bits.storage_bytes(), bits.offset() + start, length);
}

void BooleanGrowable::append_nulls(size_t count) {
  // Needs the length from before the values grow.
  validity_.append_nulls(count, values_.len());
  values_.extend_constant(count, false);
}

BooleanArray BooleanGrowable::finish() {
  BitmapBuilder values = std::move(values_);
  // A moved-from builder has no promised content, so a new one is put in place and len() is 0
  // again.
  values_ = BitmapBuilder();
  return BooleanArray::new_unchecked(dtype_, std::move(values).freeze(), validity_.finish());
}

Result<GrowableRef> make_boolean_growable(std::span<const Array* const> sources, bool use_validity,
                                          size_t capacity) {
  return GrowableRef(std::make_unique<BooleanGrowable>(sources, use_validity, capacity));
}

}  // namespace vexil::arrow
