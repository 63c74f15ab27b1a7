/// Growable dispatch by physical kind, and the validity and range rules every growable shares.
#include "vexil-arrow/array/growable/growable.h"

#include <fmt/format.h>

#include "vexil-arrow/array/growable/boolean.h"
#include "vexil-arrow/array/growable/null.h"
#include "vexil-arrow/array/growable/primitive.h"
#include "vexil-arrow/array/primitive/native.h"
#include "vexil-error/macros.h"

namespace vexil::arrow {

// Chooses a growable by data type and holds what growables share: a repeated append, a range check
// and validity tracking. growable_for_arrays requires at least one source and one common data
// type, then hands the sources to the factory for their physical kind. GrowableValidity keeps no
// bitmap while every entry is valid, unless asked to; a source with nulls or the first appended
// null starts one. The repeated append here runs append_range once per copy, and subclasses may
// override it with something cheaper.
void GrowableArray::append_range_repeated(size_t source_index, size_t start, size_t length, size_t copies) {
  for (size_t c = 0; c < copies; ++c) append_range(source_index, start, length);
}

// The index is checked first, then the range. With a source of 10 entries, start 8 and length 3
// fail since only 2 entries remain, while start 10 with length 0 passes.
void check_growable_range(size_t source_index, size_t source_count, size_t start, size_t length,
                          size_t source_len) {
  VEXIL_ASSERT(source_index < source_count, "growable source index out of bounds");
  // Written so that start + length cannot wrap around.
  VEXIL_ASSERT(start <= source_len && length <= source_len - start,
               "growable range exceeds the length of its source array");
}

GrowableValidity::GrowableValidity(std::span<const Array* const> sources, bool use_validity, size_t capacity)
    : capacity_(capacity) {
  bool track = use_validity;
  // The search ends at the first source that has nulls. If there is none and tracking was not
  // asked for, builder_ stays empty, which stands for "all valid so far".
  for (size_t i = 0; !track && i < sources.size(); ++i) track = sources[i]->null_count() > 0;
  if (track) builder_ = BitmapBuilder::with_capacity(capacity);
}

void GrowableValidity::extend(const Array& source, size_t start, size_t length) {
  // Without a builder the constructor found no nulls in the sources, so there is nothing to
  // record.
  if (!builder_ || length == 0) return;
  const Bitmap* v = source.validity();
  // A source without a bitmap has no nulls, but its entries still need set bits here to keep the
  // bitmap as long as the data.
  if (v == nullptr) {
    builder_->extend_constant(length, true);
  } else {
    builder_->extend_from_slice(v->storage_bytes(), v->offset() + start, length);
  }
}

void GrowableValidity::extend_repeated(const Array& source, size_t start, size_t length, size_t copies) {
  if (!builder_ || length == 0 || copies == 0) return;
  const Bitmap* v = source.validity();
  if (v == nullptr) {
    // All copies are valid, so they form one run: length 4 with 3 copies sets 12 bits.
    builder_->extend_constant(length * copies, true);
    return;
  }
  for (size_t c = 0; c < copies; ++c) builder_->extend_from_slice(v->storage_bytes(), v->offset() + start, length);
}

// len_before is the entry count before these nulls, so callers must read it before growing their
// own data. With 5 earlier entries and 2 nulls, a bitmap started here gets 5 set bits and then 2
// clear ones.
void GrowableValidity::append_nulls(size_t count, size_t len_before) {
  if (count == 0) return;
  if (!builder_) {
    // Without this the default entries would read as valid values.
    builder_ = BitmapBuilder::with_capacity(std::max(capacity_, len_before + count));
    builder_->extend_constant(len_before, true);
  }
  builder_->extend_constant(count, false);
}

std::optional<Bitmap> GrowableValidity::finish() {
  // No bitmap in the result means that every entry is valid.
  if (!builder_) return std::nullopt;
  Bitmap out = std::move(*builder_).freeze();
  // Moving out of an optional's value leaves the optional engaged, so without the reset later
  // appends would still go to the used builder.
  builder_.reset();
  return out;
}

namespace {

Result<GrowableRef> not_implemented(const ArrowDataType& dtype) {
  return EngineError::invalid_operation("growable of data type {} is not implemented", dtype.debug());
}

}  // namespace

Result<GrowableRef> growable_for_arrays(std::span<const Array* const> sources, bool use_validity,
                                        size_t capacity) {
  VEXIL_ASSERT(!sources.empty(), "assertion failed: !arrays.is_empty()");
  const ArrowDataType& dtype = sources[0]->dtype();
  // The factories choose their typed growable from the first source alone, so a source of another
  // type must be turned away here, as an error and not a panic.
  for (const Array* a : sources) {
    VEXIL_ENSURE(a->dtype() == dtype, ComputeError,
                 "arrays of one growable must share one data type: {} and {}", dtype.debug(),
                 a->dtype().debug());
  }
  switch (dtype.to_physical_type().type) {
    case PhysicalType::Null:
      return make_null_growable(sources);
    case PhysicalType::Boolean:
      return make_boolean_growable(sources, use_validity, capacity);
    case PhysicalType::Primitive:
      return make_primitive_growable(sources, use_validity, capacity);
    case PhysicalType::Binary:
    case PhysicalType::LargeBinary:
      return make_binary_growable(sources, use_validity, capacity);
    case PhysicalType::BinaryView:
    case PhysicalType::Utf8View:
      return make_binview_growable(sources, use_validity, capacity);
    case PhysicalType::FixedSizeBinary:
      return make_fixed_size_binary_growable(sources, use_validity, capacity);
    case PhysicalType::Utf8:
    case PhysicalType::LargeUtf8:
    case PhysicalType::List:
    case PhysicalType::Union:
    case PhysicalType::Map:
      return not_implemented(dtype);
    case PhysicalType::LargeList:
      return make_list_growable(sources, use_validity, capacity);
    case PhysicalType::FixedSizeList:
      return make_fixed_size_list_growable(sources, use_validity, capacity);
    case PhysicalType::Struct:
      return make_struct_growable(sources, use_validity, capacity);
    case PhysicalType::Dictionary:
      return make_dictionary_growable(sources, use_validity, capacity);
  }
  // Each case above returns, so this is reached only by a value outside the listed kinds.
  VEXIL_UNREACHABLE();
}

}  // namespace vexil::arrow
