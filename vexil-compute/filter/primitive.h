/// Filters of fixed-width values by a mask: the kept values, in order, into a vector allocated once.
///
/// Values are copied as opaque bit patterns of their width (NaN payloads and -0.0 survive). Instantiated for the
/// native types of VEXIL_FOR_EACH_NATIVE_TYPE and for the View records of binary-view arrays.
#pragma once

#include <optional>
#include <span>
#include <utility>

#include "vexil-arrow/array/binview/view.h"
#include "vexil-arrow/array/primitive/native.h"
#include "vexil-arrow/bitmap/bitmap.h"
#include "vexil-arrow/vec/vec.h"

namespace vexil::compute {

/// Returns the values whose mask bit is set; the mask's length must equal the values' count (equality
/// assertion). The mask's cached unset count is filled when unknown.
template <class T>
arrow::Vec<T> filter_fixed_width_values(std::span<const T> values, const arrow::Bitmap& mask);

/// As `filter_fixed_width_values`, and the validity filtered by the same mask (none stays none).
template <class T>
std::pair<arrow::Vec<T>, std::optional<arrow::Bitmap>> filter_fixed_width_with_validity(
    std::span<const T> values, const std::optional<arrow::Bitmap>& validity, const arrow::Bitmap& mask);

#define VEXIL_EXTERN_FIXED_WIDTH_FILTER(T, P, NAME)                                                        \
  extern template arrow::Vec<T> filter_fixed_width_values<T>(std::span<const T>, const arrow::Bitmap&);    \
  extern template std::pair<arrow::Vec<T>, std::optional<arrow::Bitmap>> filter_fixed_width_with_validity<T>( \
      std::span<const T>, const std::optional<arrow::Bitmap>&, const arrow::Bitmap&);
VEXIL_FOR_EACH_NATIVE_TYPE(VEXIL_EXTERN_FIXED_WIDTH_FILTER)
VEXIL_EXTERN_FIXED_WIDTH_FILTER(arrow::View, View, "view")
#undef VEXIL_EXTERN_FIXED_WIDTH_FILTER

}  // namespace vexil::compute
