/// Select by mask: a new array of the mask's length whose row i comes from `if_true` where mask bit
/// i is set and from `if_false` where it is clear, either side an array of the mask's length or one
/// value standing for every row. `MaskSelectKernel<A>` holds the four forms per array kind
/// (primitive, Boolean, binary and text views, 64-bit-offset lists); the column layer calls one
/// form per aligned chunk.
///
/// The mask carries no nulls (a Boolean mask chunk is cleaned first, null entries unset). Arrays
/// must have the mask's length: a mismatch is a broken precondition (equality-assertion panic), the
/// column layer checks shapes first. A broadcast value is never null.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "vexil-arrow/array/binview/binview.h"
#include "vexil-arrow/array/boolean/boolean.h"
#include "vexil-arrow/array/list/list.h"
#include "vexil-arrow/array/primitive/primitive.h"
#include "vexil-arrow/bitmap/bitmap.h"
#include "vexil-compute/if_then_else/scalar.h"

namespace vexil::compute {

/// The output validity of a select of two arrays: a row is valid exactly when the row it was taken
/// from is valid, a side without validity counting as valid everywhere (none when neither side has
/// one).
std::optional<arrow::Bitmap> select_validity(const arrow::Bitmap& mask,
                                             const std::optional<arrow::Bitmap>& if_true,
                                             const std::optional<arrow::Bitmap>& if_false);

template <class A>
struct MaskSelectKernel;

/// Fixed-width values of the eight select members. Results carry the element type's own Arrow type
/// (a Date32 input comes back as Int32); the column layer puts its DataType back.
template <class T>
struct MaskSelectKernel<arrow::PrimitiveArray<T>> {
  using Array = arrow::PrimitiveArray<T>;
  using Scalar = T;
  static Array select_by_mask(const arrow::Bitmap& mask, const Array& if_true,
                              const Array& if_false);
  /// Rows taken from the value are valid.
  static Array select_broadcast_true(const arrow::Bitmap& mask, T if_true, const Array& if_false);
  static Array select_broadcast_false(const arrow::Bitmap& mask, const Array& if_true, T if_false);
  /// No validity; `dtype` is not read.
  static Array select_broadcast_both(const arrow::ArrowDataType& dtype, const arrow::Bitmap& mask,
                                     T if_true, T if_false);
};

/// Booleans: whole-bitmap operations, 64 rows per word, no row loop. Results are of type Boolean.
template <>
struct MaskSelectKernel<arrow::BooleanArray> {
  using Array = arrow::BooleanArray;
  using Scalar = bool;
  static Array select_by_mask(const arrow::Bitmap& mask, const Array& if_true,
                              const Array& if_false);
  static Array select_broadcast_true(const arrow::Bitmap& mask, bool if_true,
                                     const Array& if_false);
  static Array select_broadcast_false(const arrow::Bitmap& mask, const Array& if_true,
                                      bool if_false);
  /// (true, false) gives the mask itself as values, shared; (false, false) the shared zero block
  /// when small.
  static Array select_broadcast_both(const arrow::ArrowDataType& dtype, const arrow::Bitmap& mask,
                                     bool if_true, bool if_false);
};

/// Binary views: the Views are selected 16 bytes at a time against a combined buffer list, then
/// rebuilt into a new array. When the combined list holds one buffer twice (matched by address and
/// length) the result refers to the input buffers, each once; otherwise the long values are copied
/// into the result's own buffers. Results are of type BinaryView, except `select_broadcast_both`,
/// which carries `dtype`.
template <>
struct MaskSelectKernel<arrow::BinaryViewArray> {
  using Array = arrow::BinaryViewArray;
  using Scalar = std::span<const uint8_t>;
  static Array select_by_mask(const arrow::Bitmap& mask, const Array& if_true,
                              const Array& if_false);
  static Array select_broadcast_true(const arrow::Bitmap& mask, Scalar if_true,
                                     const Array& if_false);
  static Array select_broadcast_false(const arrow::Bitmap& mask, const Array& if_true,
                                      Scalar if_false);
  static Array select_broadcast_both(const arrow::ArrowDataType& dtype, const arrow::Bitmap& mask,
                                     Scalar if_true, Scalar if_false);
};

/// Text views: the binary-view forms over the same Views, buffers and validity, given back as
/// Utf8View (the bytes are not validated again).
template <>
struct MaskSelectKernel<arrow::Utf8ViewArray> {
  using Array = arrow::Utf8ViewArray;
  using Scalar = std::string_view;
  static Array select_by_mask(const arrow::Bitmap& mask, const Array& if_true,
                              const Array& if_false);
  static Array select_broadcast_true(const arrow::Bitmap& mask, Scalar if_true,
                                     const Array& if_false);
  static Array select_broadcast_false(const arrow::Bitmap& mask, const Array& if_true,
                                      Scalar if_false);
  static Array select_broadcast_both(const arrow::ArrowDataType& dtype, const arrow::Bitmap& mask,
                                     Scalar if_true, Scalar if_false);
};

/// Lists with 64-bit offsets: rows are copied run by run through the list growable, set runs from
/// the true source, unset runs from the false one, each row with its validity. A broadcast value
/// (an array of the list's elements) becomes a one-row list (`one_row_list`) whose row is repeated;
/// the other side's type (or `dtype`) must be a list type. The result has the true source's type, a
/// false side differing only in its field name being read under it.
template <>
struct MaskSelectKernel<arrow::LargeListArray> {
  using Array = arrow::LargeListArray;
  using Scalar = const arrow::Array&;
  static Array select_by_mask(const arrow::Bitmap& mask, const Array& if_true,
                              const Array& if_false);
  static Array select_broadcast_true(const arrow::Bitmap& mask, const arrow::Array& if_true,
                                     const Array& if_false);
  static Array select_broadcast_false(const arrow::Bitmap& mask, const Array& if_true,
                                      const arrow::Array& if_false);
  static Array select_broadcast_both(const arrow::ArrowDataType& dtype, const arrow::Bitmap& mask,
                                     const arrow::Array& if_true, const arrow::Array& if_false);
};

/// Returns the one-row LargeList (a nullable "item" field of `value`'s type) holding `value` as its
/// list: offsets [0, len] over a clone of `value` (buffers shared), no validity. `list_dtype` is the
/// list type of the other side; anything but a list type panics "expected nested type in ListArray
/// collect".
arrow::LargeListArray one_row_list(const arrow::ArrowDataType& list_dtype,
                                   const arrow::Array& value);

#define VEXIL_EXTERN_PRIMITIVE_SELECT(T) \
  extern template struct MaskSelectKernel<arrow::PrimitiveArray<T>>;
VEXIL_FIXED_WIDTH_MEMBERS(VEXIL_EXTERN_PRIMITIVE_SELECT)
#undef VEXIL_EXTERN_PRIMITIVE_SELECT

}  // namespace vexil::compute
