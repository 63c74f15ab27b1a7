/// BinaryArray and Utf8Array: checked construction, Array operations and the builder.
#include "vexil-arrow/array/binary/binary.h"

#include "vexil-error/error.h"
#include "vexil-error/macros.h"
#include "vexil-error/panic.h"

namespace vexil::arrow {

namespace {

// The offset width picks the plain or the Large type, the kind picks text or bytes: int64_t with
// TextKind gives LargeUtf8.
template <OffsetType O, class K>
constexpr PhysicalType member_kind() {
  if constexpr (K::kUtf8) {
    return sizeof(O) == 4 ? PhysicalType::Utf8 : PhysicalType::LargeUtf8;
  } else {
    return sizeof(O) == 4 ? PhysicalType::Binary : PhysicalType::LargeBinary;
  }
}

}  // namespace

// Each check returns its error before anything is moved into an array, so a caller gets either a
// consistent array or none.
template <OffsetType O, class K>
Result<BinaryArrayGeneric<O, K>> BinaryArrayGeneric<O, K>::try_new(ArrowDataType dtype, OffsetsBuffer<O> offsets,
                                                                   Buffer<uint8_t> values,
                                                                   std::optional<Bitmap> validity) {
  // Content checks first: an array wrong in several ways reports its offsets or bytes.
  if constexpr (K::kUtf8) {
    // The offsets are checked together with the bytes: text that is valid as a whole can still be
    // cut inside a multi-byte character by an offset.
    VEXIL_TRY(offsets_utf8_valid<O>(offsets.span(), values.span()));
  } else {
    VEXIL_TRY(offsets_within_values<O>(offsets.span(), values.size()));
  }
  // len_proxy is the number of values, one less than the number of offsets: offsets 0,3,3,7
  // describe three values and need a three-bit mask.
  if (validity && validity->len() != offsets.len_proxy()) {
    return EngineError::make_static(ErrorKind::ComputeError,
                                    "validity mask length must match the number of values");
  }
  // Compares physical types, and each instantiation accepts exactly one: the int32_t text array
  // refuses LargeUtf8, although the message names both.
  if (dtype.to_physical_type().type != member_kind<O, K>()) {
    return EngineError::make_static(
        ErrorKind::ComputeError,
        K::kUtf8 ? "Utf8Array can only be initialized with DataType::Utf8 or DataType::LargeUtf8"
                 : "BinaryArray can only be initialized with DataType::Binary or DataType::LargeBinary");
  }
  return BinaryArrayGeneric(std::move(dtype), std::move(offsets), std::move(values), std::move(validity));
}

template <OffsetType O, class K>
BinaryArrayGeneric<O, K> BinaryArrayGeneric<O, K>::new_unchecked(ArrowDataType dtype, OffsetsBuffer<O> offsets,
                                                                 Buffer<uint8_t> values,
                                                                 std::optional<Bitmap> validity) {
  // Nothing is tested here, so the caller must already meet the conditions that try_new checks.
  return BinaryArrayGeneric(std::move(dtype), std::move(offsets), std::move(values), std::move(validity));
}

template <OffsetType O, class K>
BinaryArrayGeneric<O, K> BinaryArrayGeneric<O, K>::new_empty(ArrowDataType dtype) {
  return BinaryArrayGeneric(std::move(dtype), OffsetsBuffer<O>(), Buffer<uint8_t>(), std::nullopt);
}

template <OffsetType O, class K>
BinaryArrayGeneric<O, K> BinaryArrayGeneric<O, K>::new_null(ArrowDataType dtype, size_t length) {
  // All offsets are zero, so every slot is the empty range 0..0 and no value bytes are needed; the
  // zeroed bitmap marks each slot null. Length 3 takes four offsets and three unset bits.
  return BinaryArrayGeneric(std::move(dtype), OffsetsBuffer<O>::new_unchecked(Buffer<O>::zeroed(length + 1)),
                            Buffer<uint8_t>(), bitmap_new_zeroed(length));
}

template <OffsetType O, class K>
ArrowDataType BinaryArrayGeneric<O, K>::default_dtype() {
  if constexpr (K::kUtf8) {
    return sizeof(O) == 4 ? ArrowDataType::utf8() : ArrowDataType::large_utf8();
  } else {
    return sizeof(O) == 4 ? ArrowDataType::binary() : ArrowDataType::large_binary();
  }
}

template <OffsetType O, class K>
typename BinaryArrayGeneric<O, K>::value_type BinaryArrayGeneric<O, K>::value(size_t i) const {
  VEXIL_ASSERT(i < len(), "assertion failed: i < self.len()");
  return value_unchecked(i);
}

template <OffsetType O, class K>
void BinaryArrayGeneric<O, K>::slice_no_check(size_t offset, size_t length) {
  // values_ stays whole because the offsets are positions in it. After narrowing, the first offset
  // may be above zero and values_ may hold bytes that no element uses, so code reading values_
  // directly must go through the offsets.
  validity_slice_no_check(validity_, offset, length);
  offsets_.slice_no_check(offset, length);
}

template <OffsetType O, class K>
std::pair<BinaryArrayGeneric<O, K>, BinaryArrayGeneric<O, K>> BinaryArrayGeneric<O, K>::split_in_two_typed(
    size_t offset) const {
  auto [lo, ro] = offsets_.split_at(offset);
  auto [lv, rv] = validity_split_in_two(validity_, offset);
  // Both halves share all of values_, since the tail's offsets still count from its start.
  return {BinaryArrayGeneric(dtype_, std::move(lo), values_, std::move(lv)),
          BinaryArrayGeneric(dtype_, std::move(ro), values_, std::move(rv))};
}

template <OffsetType O, class K>
ArrayHalves BinaryArrayGeneric<O, K>::split_in_two_no_check(size_t offset) const {
  auto [head, tail] = split_in_two_typed(offset);
  return {std::make_unique<BinaryArrayGeneric>(std::move(head)), std::make_unique<BinaryArrayGeneric>(std::move(tail))};
}

template <OffsetType O, class K>
ArrayRef BinaryArrayGeneric<O, K>::with_validity_unchecked(std::optional<Bitmap> validity) const {
  auto out = std::make_unique<BinaryArrayGeneric>(*this);
  out->validity_ = std::move(validity);
  return out;
}

template <OffsetType O, class K>
BinaryArrayGeneric<O, K> BinaryArrayGeneric<O, K>::with_validity(std::optional<Bitmap> validity) && {
  // The check comes before the assignment, so a mismatched bitmap never replaces the current one.
  check_validity_len(validity, len());
  validity_ = std::move(validity);
  return std::move(*this);
}

// The member templates are defined in this source file, so other sources can link only against the
// combinations instantiated here. These lines must stay below the definitions they instantiate.
template class BinaryArrayGeneric<int32_t, BytesKind>;
template class BinaryArrayGeneric<int64_t, BytesKind>;
template class BinaryArrayGeneric<int32_t, TextKind>;
template class BinaryArrayGeneric<int64_t, TextKind>;

template <OffsetType O, class K>
BinaryArrayBuilder<O, K> BinaryArrayBuilder<O, K>::with_capacity(size_t values, size_t bytes, ArrowDataType dtype) {
  BinaryArrayBuilder b;
  b.dtype_ = std::move(dtype);
  b.offsets_ = Offsets<O>::with_capacity(values);
  b.values_.reserve_exact(bytes);
  return b;
}

template <OffsetType O, class K>
Status BinaryArrayBuilder<O, K>::try_push(std::span<const uint8_t> bytes) {
  // The offset goes first because it is the step that can return an error: on failure, values_ and
  // validity_ have not changed and still match the offsets.
  VEXIL_TRY(offsets_.try_push(bytes.size()));
  values_.extend(bytes);
  // Without a null so far there is no bitmap to extend; push_null fills in the earlier valid bits
  // when it creates one.
  if (validity_) validity_->push(true);
  return {};
}

template <OffsetType O, class K>
void BinaryArrayBuilder<O, K>::push_null() {
  // A null takes a slot but adds nothing to values_.
  offsets_.extend_constant(1);
  if (!validity_) {
    validity_ = EditableBitmap::with_capacity(offsets_.size());
    // The null's own slot is already counted, hence the minus one. After two values and a first
    // null, len_proxy is 3, two bits are set and the push below adds the unset one, giving 1,1,0.
    validity_->extend_set(offsets_.len_proxy() - 1);
  }
  validity_->push(false);
}

template <OffsetType O, class K>
typename BinaryArrayBuilder<O, K>::ArrayType BinaryArrayBuilder<O, K>::freeze() {
  std::optional<Bitmap> validity;
  if (validity_) {
    VEXIL_ASSERT(validity_->len() == offsets_.len_proxy(), "validity must be equal to the array's length");
    validity = std::move(*validity_).into_validity();
    // A moved-from optional still holds a value, so it is cleared to make the validity absent
    // again.
    validity_.reset();
  }
  OffsetsBuffer<O> offsets = offsets_.freeze();
  // The exchange leaves a fresh empty vector in the builder instead of a moved-from one.
  Buffer<uint8_t> values(std::exchange(values_, Vec<uint8_t>()));
  // No content check runs here, and try_push does not test its bytes either: with TextKind,
  // whoever pushes must supply valid UTF-8.
  return ArrayType::new_unchecked(dtype_, std::move(offsets), std::move(values), std::move(validity));
}

template class BinaryArrayBuilder<int32_t, BytesKind>;
template class BinaryArrayBuilder<int64_t, BytesKind>;
template class BinaryArrayBuilder<int32_t, TextKind>;
template class BinaryArrayBuilder<int64_t, TextKind>;

}  // namespace vexil::arrow
