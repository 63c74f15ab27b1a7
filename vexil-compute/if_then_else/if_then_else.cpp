/// The validity rule of every select, and the primitive and Boolean members.
#include "vexil-compute/if_then_else/if_then_else.h"

#include "vexil-arrow/bitmap/ops.h"

namespace vexil::compute {

using arrow::Bitmap;

// Each branch is the general select, (mask and true) or (not mask and false), reduced by replacing
// a missing side with all ones.
std::optional<Bitmap> select_validity(const Bitmap& mask, const std::optional<Bitmap>& if_true,
                                      const std::optional<Bitmap>& if_false) {
  if (!if_true && !if_false) return std::nullopt;
  // With the true side all ones, a row is valid if the mask takes it from there or the false side
  // is valid.
  if (!if_true) return arrow::bitmap_or(mask, *if_false);
  // The mask is the inverted operand here, so it must come second. Mask 1100 with true validity
  // 1010 gives 1010 or 0011 = 1011: the last two rows come from the side without nulls.
  if (!if_false) return arrow::bitmap_or_not(*if_true, mask);
  return arrow::bitmap_select(mask, *if_true, *if_false);
}

namespace {

// The validity of a select whose one side is a value (valid on every row it gives).
std::optional<Bitmap> validity_broadcast_true(const Bitmap& mask,
                                              const std::optional<Bitmap>& if_false) {
  // Neither the value nor the array can give a null, so no bitmap is built.
  if (!if_false) return std::nullopt;
  return arrow::bitmap_or(mask, *if_false);
}
std::optional<Bitmap> validity_broadcast_false(const Bitmap& mask,
                                               const std::optional<Bitmap>& if_true) {
  if (!if_true) return std::nullopt;
  // Rows with a clear mask bit take the value and become valid, whatever the array's validity says
  // there.
  return arrow::bitmap_or_not(*if_true, mask);
}

}  // namespace

// ---- Primitive
// ----------------------------------------------------------------------------------------

template <class T>
arrow::PrimitiveArray<T> MaskSelectKernel<arrow::PrimitiveArray<T>>::select_by_mask(
    const Bitmap& mask, const Array& if_true, const Array& if_false) {
  // Values are selected without looking at validity, so a null row carries whatever its source
  // stored there. The validity is worked out separately from the same mask.
  arrow::Vec<T> values = select_values_by_mask(mask, if_true.values_span(), if_false.values_span());
  return Array::from_vec(std::move(values))
      .with_validity(
          select_validity(mask, if_true.optional_validity(), if_false.optional_validity()));
}

template <class T>
arrow::PrimitiveArray<T> MaskSelectKernel<arrow::PrimitiveArray<T>>::select_broadcast_true(
    const Bitmap& mask, T if_true, const Array& if_false) {
  // The shared loop takes the array where its mask word is set. Here the array is the false side,
  // so the first argument asks for the mask to be inverted.
  arrow::Vec<T> values = select_values_broadcast_one(true, mask, if_false.values_span(), if_true);
  return Array::from_vec(std::move(values))
      .with_validity(validity_broadcast_true(mask, if_false.optional_validity()));
}

template <class T>
arrow::PrimitiveArray<T> MaskSelectKernel<arrow::PrimitiveArray<T>>::select_broadcast_false(
    const Bitmap& mask, const Array& if_true, T if_false) {
  // The array is the true side, which matches the loop's own sense, so the mask is used as it is.
  arrow::Vec<T> values = select_values_broadcast_one(false, mask, if_true.values_span(), if_false);
  return Array::from_vec(std::move(values))
      .with_validity(validity_broadcast_false(mask, if_true.optional_validity()));
}

template <class T>
arrow::PrimitiveArray<T> MaskSelectKernel<arrow::PrimitiveArray<T>>::select_broadcast_both(
    const arrow::ArrowDataType&, const Bitmap& mask, T if_true, T if_false) {
  return Array::from_vec(select_values_broadcast_both(mask, if_true, if_false));
}

// The member bodies are defined in this source file, while the header declares these
// instantiations extern. Both expand the same member list, so a type added there is declared and
// defined together.
#define VEXIL_INSTANTIATE_PRIMITIVE_SELECT(T) \
  template struct MaskSelectKernel<arrow::PrimitiveArray<T>>;
VEXIL_FIXED_WIDTH_MEMBERS(VEXIL_INSTANTIATE_PRIMITIVE_SELECT)
#undef VEXIL_INSTANTIATE_PRIMITIVE_SELECT

// ---- Boolean
// ------------------------------------------------------------------------------------------

namespace {
// Takes values and validity as separate bitmaps, which must both have one bit per row. The
// validity is attached in a second step and may be absent.
arrow::BooleanArray boolean_result(Bitmap values, std::optional<Bitmap> validity) {
  return arrow::BooleanArray::new_unchecked(arrow::ArrowDataType::boolean(), std::move(values),
                                            std::nullopt)
      .with_validity(std::move(validity));
}
}  // namespace

arrow::BooleanArray MaskSelectKernel<arrow::BooleanArray>::select_by_mask(const Bitmap& mask,
                                                                          const Array& if_true,
                                                                          const Array& if_false) {
  // The value bits go through the same three-way select as validity does when both sides have one.
  Bitmap values = arrow::bitmap_select(mask, if_true.values(), if_false.values());
  return boolean_result(std::move(values), select_validity(mask, if_true.optional_validity(),
                                                           if_false.optional_validity()));
}

arrow::BooleanArray MaskSelectKernel<arrow::BooleanArray>::select_broadcast_true(
    const Bitmap& mask, bool if_true, const Array& if_false) {
  // A set mask bit forces the row to the value, otherwise the false side's bit stays. With mask
  // 1100 and false side 0110, true gives 1110 and false gives 0010.
  Bitmap values = if_true ? arrow::bitmap_or(if_false.values(), mask)
                          : arrow::bitmap_and_not(if_false.values(), mask);
  return boolean_result(std::move(values),
                        validity_broadcast_true(mask, if_false.optional_validity()));
}

arrow::BooleanArray MaskSelectKernel<arrow::BooleanArray>::select_broadcast_false(
    const Bitmap& mask, const Array& if_true, bool if_false) {
  // Here the clear mask bits are forced. With mask 1100 and true side 0110, a false-side value of
  // true gives 0111 and one of false gives 0100.
  Bitmap values = if_false ? arrow::bitmap_or_not(if_true.values(), mask)
                           : arrow::bitmap_and(if_true.values(), mask);
  return boolean_result(std::move(values),
                        validity_broadcast_false(mask, if_true.optional_validity()));
}

arrow::BooleanArray MaskSelectKernel<arrow::BooleanArray>::select_broadcast_both(
    const arrow::ArrowDataType&, const Bitmap& mask, bool if_true, bool if_false) {
  // Two constants leave four cases, each a constant bitmap, the mask or its inverse. Equal
  // constants make the mask's bits irrelevant, so only its length is used.
  if (if_true && if_false)
    return boolean_result(arrow::bitmap_new_all_set(mask.len()), std::nullopt);
  if (if_true) return boolean_result(mask, std::nullopt);
  if (if_false) return boolean_result(arrow::bitmap_not(mask), std::nullopt);
  return boolean_result(arrow::bitmap_new_zeroed(mask.len()), std::nullopt);
}

}  // namespace vexil::compute
