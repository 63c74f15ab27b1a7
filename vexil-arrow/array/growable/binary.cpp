/// BinaryGrowable bodies and the factory for the four offset-based byte-string kinds.
#include "vexil-arrow/array/growable/binary.h"

namespace vexil::arrow {

// Joins ranges of byte-string arrays by growing three stores in step: offsets, value bytes and
// validity bits. The constructor casts each source once, so the appends can index typed pointers
// by source number. An append adds as many offsets as validity entries, and finish checks that the
// two still agree before it moves the stores into one array. The factory picks the offset width
// and the kind from the first source's physical type.
template <OffsetType O, class K>
BinaryGrowable<O, K>::BinaryGrowable(std::span<const Array* const> sources, bool use_validity, size_t capacity)
    : dtype_(sources[0]->dtype()),
      offsets_(Offsets<O>::with_capacity(capacity)),
      validity_(sources, use_validity, capacity) {
  sources_.reserve(sources.size());
  for (const Array* a : sources) sources_.push_back(&array_cast<BinaryArrayGeneric<O, K>>(*a));
}

template <OffsetType O, class K>
void BinaryGrowable<O, K>::append_range(size_t source_index, size_t start, size_t length) {
  // Arguments are evaluated before the check runs, so the length is looked up only for an index in
  // bounds; otherwise 0 is passed and the check rejects the index.
  check_growable_range(source_index, sources_.size(), start, length,
                       source_index < sources_.size() ? sources_[source_index]->len() : 0);
  if (length == 0) return;
  const BinaryArrayGeneric<O, K>& src = *sources_[source_index];
  std::span<const O> offsets = src.offsets().span();
  // With the offsets extended first, a range whose bytes would pass the maximum of O stops here,
  // before validity or value bytes change.
  Status extended = offsets_.try_extend_from_slice(offsets, start, length);
  if (!extended) panic(extended.error().display());
  validity_.extend(src, start, length);
  // Value i spans offsets[i] to offsets[i + 1], so a range needs just its two outer offsets. With
  // offsets 0, 3, 3, 8, start 1 and length 2, begin is 3, end is 8 and 5 bytes are copied.
  const size_t begin = static_cast<size_t>(offsets[start]);
  const size_t end = static_cast<size_t>(offsets[start + length]);
  values_.extend(src.values().span().subspan(begin, end - begin));
}

template <OffsetType O, class K>
void BinaryGrowable<O, K>::append_nulls(size_t count) {
  // The length must be read before the offsets grow: if no bitmap exists yet, that many earlier
  // entries are marked valid.
  validity_.append_nulls(count, offsets_.len_proxy());
  offsets_.extend_constant(count);
}

template <OffsetType O, class K>
BinaryArrayGeneric<O, K> BinaryGrowable<O, K>::finish() {
  OffsetsBuffer<O> offsets = offsets_.freeze();
  Buffer<uint8_t> values(std::exchange(values_, Vec<uint8_t>()));
  std::optional<Bitmap> validity = validity_.finish();
  check_validity_len(validity, offsets.len_proxy());
  // The ranges were whole values of checked sources, so text stays valid UTF-8 on character boundaries.
  return BinaryArrayGeneric<O, K>::new_unchecked(dtype_, std::move(offsets), std::move(values), std::move(validity));
}

template class BinaryGrowable<int32_t, BytesKind>;
template class BinaryGrowable<int64_t, BytesKind>;
template class BinaryGrowable<int32_t, TextKind>;
template class BinaryGrowable<int64_t, TextKind>;

Result<GrowableRef> make_binary_growable(std::span<const Array* const> sources, bool use_validity,
                                         size_t capacity) {
  VEXIL_ASSERT(!sources.empty(), "assertion failed: !arrays.is_empty()");
  const ArrowDataType& dtype = sources[0]->dtype();
  switch (dtype.to_physical_type().type) {
    case PhysicalType::Binary:
      return GrowableRef(std::make_unique<BinaryGrowable<int32_t, BytesKind>>(sources, use_validity, capacity));
    case PhysicalType::LargeBinary:
      return GrowableRef(std::make_unique<BinaryGrowable<int64_t, BytesKind>>(sources, use_validity, capacity));
    case PhysicalType::Utf8:
      return GrowableRef(std::make_unique<BinaryGrowable<int32_t, TextKind>>(sources, use_validity, capacity));
    case PhysicalType::LargeUtf8:
      return GrowableRef(std::make_unique<BinaryGrowable<int64_t, TextKind>>(sources, use_validity, capacity));
    default:
      // An unsupported type comes back as an error, whereas a later source of another kind than
      // the first fails in the constructor's cast.
      return EngineError::invalid_operation("no byte-string growable for data type {}", dtype.debug());
  }
}

}  // namespace vexil::arrow
