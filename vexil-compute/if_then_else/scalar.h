/// The block helpers of select by mask: one 64-bit mask word chooses, per element, between two runs
/// of values, a run and one value, or two values; and the value loops that walk a whole mask with
/// them.
///
/// Values are moved as opaque bit patterns of their width (NaN payloads and -0.0 survive) and
/// chosen by a bitwise blend, never by a branch on the mask bit. Instantiated once per select
/// member: the eight native element types of the numeric columns (i8, i16, i32, i64, u32, u64, f32,
/// f64); the 16-byte View records have their own loops (the buffer-index rule of the false side).
#pragma once

#include <cstdint>
#include <span>

#include "vexil-arrow/array/binview/view.h"
#include "vexil-arrow/bitmap/bitmap.h"
#include "vexil-compute/fixed_width_members.h"
#include "vexil-arrow/vec/vec.h"

namespace vexil::compute {

/// Rows per whole block: one mask word.
inline constexpr size_t kSelectBlock = 64;

// ---- Block helpers: bit i of `mask` selects `if_true` (set) or `if_false` (clear) for element i
// ----

/// Writes all 64 elements of `out`.
template <class T>
void chunk_select_values_full(uint64_t mask, std::span<const T, kSelectBlock> if_true,
                              std::span<const T, kSelectBlock> if_false,
                              std::span<T, kSelectBlock> out);
/// Writes the first len(`if_true`) elements; panics "assertion failed: if_true.len() == out.len()"
/// before writing when len(`if_true`) != len(`out`). len(`if_false`) = len(`out`) <= 64 is the
/// caller's duty.
template <class T>
void chunk_select_values_part(uint64_t mask, std::span<const T> if_true,
                              std::span<const T> if_false, std::span<T> out);
/// Writes all 64 elements: `if_true[i]` or the one `if_false` value.
template <class T>
void chunk_select_value_scalar_full(uint64_t mask, std::span<const T, kSelectBlock> if_true,
                                    T if_false, std::span<T, kSelectBlock> out);
/// As the full form over len(`if_true`) = len(`out`) <= 64 elements (checked as
/// `chunk_select_values_part`).
template <class T>
void chunk_select_value_scalar_part(uint64_t mask, std::span<const T> if_true, T if_false,
                                    std::span<T> out);
/// Writes all 64 elements from two single values.
template <class T>
void chunk_select_scalars_full(uint64_t mask, T if_true, T if_false,
                               std::span<T, kSelectBlock> out);
/// Writes len(`out`) <= 64 elements from two single values (unchecked: bit i is read for element
/// i).
template <class T>
void chunk_select_scalars_part(uint64_t mask, T if_true, T if_false, std::span<T> out);

// ---- Value loops over a whole mask
// ------------------------------------------------------------------

/// Row i is `if_true[i]` where mask bit i is set, else `if_false[i]`. Both lengths must equal the
/// mask's (equality assertions, `if_true` first). The result holds exactly the mask's length.
template <class T>
arrow::Vec<T> select_values_by_mask(const arrow::Bitmap& mask, std::span<const T> if_true,
                                    std::span<const T> if_false);
/// Row i is `values[i]` where the selector bit is set, else `value`; the selector is the mask,
/// inverted when `invert` is set (so `invert` puts `value` on the true side). The values' length
/// must equal the mask's.
template <class T>
arrow::Vec<T> select_values_broadcast_one(bool invert, const arrow::Bitmap& mask,
                                          std::span<const T> values, T value);
/// Row i is `if_true` where mask bit i is set, else `if_false`.
template <class T>
arrow::Vec<T> select_values_broadcast_both(const arrow::Bitmap& mask, T if_true, T if_false);

/// The View member of `select_values_by_mask`: a long View (more than 12 bytes) taken from
/// `if_false` gets `false_buffer_offset` added to its buffer index, for a buffer list that holds
/// `if_true`'s buffers first. Every other View is copied whole.
arrow::Vec<arrow::View> select_values_by_mask(const arrow::Bitmap& mask,
                                             std::span<const arrow::View> if_true,
                                             std::span<const arrow::View> if_false,
                                             uint32_t false_buffer_offset);

#define VEXIL_EXTERN_SELECT_LOOPS(T)                                                               \
  extern template void chunk_select_values_full<T>(uint64_t, std::span<const T, kSelectBlock>,     \
                                                   std::span<const T, kSelectBlock>,               \
                                                   std::span<T, kSelectBlock>);                    \
  extern template void chunk_select_values_part<T>(uint64_t, std::span<const T>,                   \
                                                   std::span<const T>, std::span<T>);              \
  extern template void chunk_select_value_scalar_full<T>(                                          \
      uint64_t, std::span<const T, kSelectBlock>, T, std::span<T, kSelectBlock>);                  \
  extern template void chunk_select_value_scalar_part<T>(uint64_t, std::span<const T>, T,          \
                                                         std::span<T>);                            \
  extern template void chunk_select_scalars_full<T>(uint64_t, T, T, std::span<T, kSelectBlock>);   \
  extern template void chunk_select_scalars_part<T>(uint64_t, T, T, std::span<T>);                 \
  extern template arrow::Vec<T> select_values_by_mask<T>(const arrow::Bitmap&, std::span<const T>, \
                                                         std::span<const T>);                      \
  extern template arrow::Vec<T> select_values_broadcast_one<T>(bool, const arrow::Bitmap&,         \
                                                               std::span<const T>, T);             \
  extern template arrow::Vec<T> select_values_broadcast_both<T>(const arrow::Bitmap&, T, T);
VEXIL_FIXED_WIDTH_MEMBERS(VEXIL_EXTERN_SELECT_LOOPS)
VEXIL_EXTERN_SELECT_LOOPS(arrow::View)
#undef VEXIL_EXTERN_SELECT_LOOPS

}  // namespace vexil::compute
