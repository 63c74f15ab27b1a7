/// FixedSizeBinaryGrowable bodies and factory.
#include "vexil-arrow/array/growable/fixed_size_binary.h"

#include "vexil-error/macros.h"

namespace vexil::arrow {

// Joins ranges of fixed-width byte values in one flat byte vector, with validity kept beside it.
// No entry count is stored: the length is the byte count divided by the width, so each append must
// add whole values. The factory checks the width before it builds the growable.
FixedSizeBinaryGrowable::FixedSizeBinaryGrowable(std::span<const Array* const> sources, bool use_validity,
                                                 size_t capacity)
    : dtype_(sources[0]->dtype()), validity_(sources, use_validity, capacity) {
  sources_.reserve(sources.size());
  for (const Array* a : sources) sources_.push_back(&array_cast<FixedSizeBinaryArray>(*a));
  size_ = sources_[0]->size();
  // One width scales the ranges of all sources, so a differing source would be cut at wrong byte
  // positions.
  for (const FixedSizeBinaryArray* s : sources_) VEXIL_ASSERT(s->size() == size_);
}

void FixedSizeBinaryGrowable::append_range(size_t source_index, size_t start, size_t length) {
  check_growable_range(source_index, sources_.size(), start, length,
                       source_index < sources_.size() ? sources_[source_index]->len() : 0);
  const FixedSizeBinaryArray& src = *sources_[source_index];
  validity_.extend(src, start, length);
  // Entries become bytes by the width: with width 4, start 2 and length 3, 12 bytes are copied
  // from byte 8.
  values_.extend(src.values().span().subspan(start * size_, length * size_));
}

void FixedSizeBinaryGrowable::append_nulls(size_t count) {
  // len() is derived from the value bytes, so it must be read before the zero bytes are added.
  validity_.append_nulls(count, len());
  values_.extend_constant(count * size_, 0);
}

FixedSizeBinaryArray FixedSizeBinaryGrowable::finish() {
  Buffer<uint8_t> values(std::exchange(values_, Vec<uint8_t>()));
  auto out = FixedSizeBinaryArray::try_new(dtype_, std::move(values), validity_.finish());
  // A failed construction panics, as finish has no way to return an error.
  if (!out) panic(out.error().display());
  return std::move(*out);
}

Result<GrowableRef> make_fixed_size_binary_growable(std::span<const Array* const> sources, bool use_validity,
                                                    size_t capacity) {
  VEXIL_ASSERT(!sources.empty(), "assertion failed: !arrays.is_empty()");
  // A width of 0 cannot form an array; report it rather than divide by it.
  VEXIL_TRY(fixed_size_binary_size(sources[0]->dtype()));
  return GrowableRef(std::make_unique<FixedSizeBinaryGrowable>(sources, use_validity, capacity));
}

}  // namespace vexil::arrow
