/// Comparison kernels of byte-string arrays: offset arrays (Binary, LargeBinary, Utf8, LargeUtf8), view arrays
/// (BinaryView, Utf8View) and fixed-size binary arrays. Equality is byte equality (same length, same bytes);
/// the order of the view kernels is lexicographic over unsigned bytes, a proper prefix ordering first. Text is
/// compared as its UTF-8 bytes.
///
/// Plain operations read whatever is stored under null rows; the `_missing` forms honour validity as the
/// primitive kernels do. Array-against-array operations panic with the equality assertion on unequal lengths.
#pragma once

#include <cstdint>
#include <span>

#include "vexil-arrow/array/binary/binary.h"
#include "vexil-arrow/array/binview/binview.h"
#include "vexil-arrow/array/fixed_size_binary/fixed_size_binary.h"
#include "vexil-arrow/array/null/null.h"
#include "vexil-arrow/bitmap/bitmap.h"

namespace vexil::compute {

/// Bytes, for the value operand of the view kernels.
using ByteSpan = std::span<const uint8_t>;

// Offset arrays (text arrays compare through their binary form, sharing every buffer).
template <arrow::OffsetType O, class K>
arrow::Bitmap total_eq(const arrow::BinaryArrayGeneric<O, K>& a, const arrow::BinaryArrayGeneric<O, K>& b);
template <arrow::OffsetType O, class K>
arrow::Bitmap total_ne(const arrow::BinaryArrayGeneric<O, K>& a, const arrow::BinaryArrayGeneric<O, K>& b);
template <arrow::OffsetType O, class K>
arrow::Bitmap total_eq_missing(const arrow::BinaryArrayGeneric<O, K>& a, const arrow::BinaryArrayGeneric<O, K>& b);
template <arrow::OffsetType O, class K>
arrow::Bitmap total_ne_missing(const arrow::BinaryArrayGeneric<O, K>& a, const arrow::BinaryArrayGeneric<O, K>& b);

/// Re-types a text array as the binary array of the same offset width, sharing offsets, values and validity.
template <arrow::OffsetType O>
arrow::BinaryArray<O> utf8_to_binary(const arrow::Utf8Array<O>& array);

// View arrays, pairs of rows.
template <class K>
arrow::Bitmap total_eq(const arrow::BinaryViewArrayGeneric<K>& a, const arrow::BinaryViewArrayGeneric<K>& b);
template <class K>
arrow::Bitmap total_ne(const arrow::BinaryViewArrayGeneric<K>& a, const arrow::BinaryViewArrayGeneric<K>& b);
template <class K>
arrow::Bitmap total_lt(const arrow::BinaryViewArrayGeneric<K>& a, const arrow::BinaryViewArrayGeneric<K>& b);
template <class K>
arrow::Bitmap total_le(const arrow::BinaryViewArrayGeneric<K>& a, const arrow::BinaryViewArrayGeneric<K>& b);
template <class K>
arrow::Bitmap total_gt(const arrow::BinaryViewArrayGeneric<K>& a, const arrow::BinaryViewArrayGeneric<K>& b);
template <class K>
arrow::Bitmap total_ge(const arrow::BinaryViewArrayGeneric<K>& a, const arrow::BinaryViewArrayGeneric<K>& b);
template <class K>
arrow::Bitmap total_eq_missing(const arrow::BinaryViewArrayGeneric<K>& a, const arrow::BinaryViewArrayGeneric<K>& b);
template <class K>
arrow::Bitmap total_ne_missing(const arrow::BinaryViewArrayGeneric<K>& a, const arrow::BinaryViewArrayGeneric<K>& b);

// View arrays against one present value, the row on the left (total_lt_scalar(a, v): a[i] < v).
template <class K>
arrow::Bitmap total_eq_scalar(const arrow::BinaryViewArrayGeneric<K>& a, ByteSpan v);
template <class K>
arrow::Bitmap total_ne_scalar(const arrow::BinaryViewArrayGeneric<K>& a, ByteSpan v);
template <class K>
arrow::Bitmap total_lt_scalar(const arrow::BinaryViewArrayGeneric<K>& a, ByteSpan v);
template <class K>
arrow::Bitmap total_le_scalar(const arrow::BinaryViewArrayGeneric<K>& a, ByteSpan v);
template <class K>
arrow::Bitmap total_gt_scalar(const arrow::BinaryViewArrayGeneric<K>& a, ByteSpan v);
template <class K>
arrow::Bitmap total_ge_scalar(const arrow::BinaryViewArrayGeneric<K>& a, ByteSpan v);
template <class K>
arrow::Bitmap total_eq_missing_scalar(const arrow::BinaryViewArrayGeneric<K>& a, ByteSpan v);
template <class K>
arrow::Bitmap total_ne_missing_scalar(const arrow::BinaryViewArrayGeneric<K>& a, ByteSpan v);

// Fixed-size binary arrays: arrays of different widths have no equal row.
arrow::Bitmap total_eq(const arrow::FixedSizeBinaryArray& a, const arrow::FixedSizeBinaryArray& b);
arrow::Bitmap total_ne(const arrow::FixedSizeBinaryArray& a, const arrow::FixedSizeBinaryArray& b);
arrow::Bitmap total_eq_missing(const arrow::FixedSizeBinaryArray& a, const arrow::FixedSizeBinaryArray& b);
arrow::Bitmap total_ne_missing(const arrow::FixedSizeBinaryArray& a, const arrow::FixedSizeBinaryArray& b);

// Null arrays: every plain pair is equal; under the `_missing` forms every row is null on both sides, so equal.
arrow::Bitmap total_eq(const arrow::NullArray& a, const arrow::NullArray& b);
arrow::Bitmap total_ne(const arrow::NullArray& a, const arrow::NullArray& b);
arrow::Bitmap total_eq_missing(const arrow::NullArray& a, const arrow::NullArray& b);
arrow::Bitmap total_ne_missing(const arrow::NullArray& a, const arrow::NullArray& b);

#define VEXIL_EXTERN_OFFSET_COMPARISONS(O, K)                                                      \
  extern template arrow::Bitmap total_eq(const arrow::BinaryArrayGeneric<O, K>&,                   \
                                         const arrow::BinaryArrayGeneric<O, K>&);                  \
  extern template arrow::Bitmap total_ne(const arrow::BinaryArrayGeneric<O, K>&,                   \
                                         const arrow::BinaryArrayGeneric<O, K>&);                  \
  extern template arrow::Bitmap total_eq_missing(const arrow::BinaryArrayGeneric<O, K>&,           \
                                                 const arrow::BinaryArrayGeneric<O, K>&);          \
  extern template arrow::Bitmap total_ne_missing(const arrow::BinaryArrayGeneric<O, K>&,           \
                                                 const arrow::BinaryArrayGeneric<O, K>&);
VEXIL_EXTERN_OFFSET_COMPARISONS(int32_t, arrow::BytesKind)
VEXIL_EXTERN_OFFSET_COMPARISONS(int64_t, arrow::BytesKind)
VEXIL_EXTERN_OFFSET_COMPARISONS(int32_t, arrow::TextKind)
VEXIL_EXTERN_OFFSET_COMPARISONS(int64_t, arrow::TextKind)
#undef VEXIL_EXTERN_OFFSET_COMPARISONS
extern template arrow::BinaryArray<int32_t> utf8_to_binary(const arrow::Utf8Array<int32_t>&);
extern template arrow::BinaryArray<int64_t> utf8_to_binary(const arrow::Utf8Array<int64_t>&);

#define VEXIL_EXTERN_VIEW_COMPARISONS(K)                                                                       \
  extern template arrow::Bitmap total_eq(const arrow::BinaryViewArrayGeneric<K>&,                              \
                                         const arrow::BinaryViewArrayGeneric<K>&);                             \
  extern template arrow::Bitmap total_ne(const arrow::BinaryViewArrayGeneric<K>&,                              \
                                         const arrow::BinaryViewArrayGeneric<K>&);                             \
  extern template arrow::Bitmap total_lt(const arrow::BinaryViewArrayGeneric<K>&,                              \
                                         const arrow::BinaryViewArrayGeneric<K>&);                             \
  extern template arrow::Bitmap total_le(const arrow::BinaryViewArrayGeneric<K>&,                              \
                                         const arrow::BinaryViewArrayGeneric<K>&);                             \
  extern template arrow::Bitmap total_gt(const arrow::BinaryViewArrayGeneric<K>&,                              \
                                         const arrow::BinaryViewArrayGeneric<K>&);                             \
  extern template arrow::Bitmap total_ge(const arrow::BinaryViewArrayGeneric<K>&,                              \
                                         const arrow::BinaryViewArrayGeneric<K>&);                             \
  extern template arrow::Bitmap total_eq_missing(const arrow::BinaryViewArrayGeneric<K>&,                      \
                                                 const arrow::BinaryViewArrayGeneric<K>&);                     \
  extern template arrow::Bitmap total_ne_missing(const arrow::BinaryViewArrayGeneric<K>&,                      \
                                                 const arrow::BinaryViewArrayGeneric<K>&);                     \
  extern template arrow::Bitmap total_eq_scalar(const arrow::BinaryViewArrayGeneric<K>&, ByteSpan);            \
  extern template arrow::Bitmap total_ne_scalar(const arrow::BinaryViewArrayGeneric<K>&, ByteSpan);            \
  extern template arrow::Bitmap total_lt_scalar(const arrow::BinaryViewArrayGeneric<K>&, ByteSpan);            \
  extern template arrow::Bitmap total_le_scalar(const arrow::BinaryViewArrayGeneric<K>&, ByteSpan);            \
  extern template arrow::Bitmap total_gt_scalar(const arrow::BinaryViewArrayGeneric<K>&, ByteSpan);            \
  extern template arrow::Bitmap total_ge_scalar(const arrow::BinaryViewArrayGeneric<K>&, ByteSpan);            \
  extern template arrow::Bitmap total_eq_missing_scalar(const arrow::BinaryViewArrayGeneric<K>&, ByteSpan);    \
  extern template arrow::Bitmap total_ne_missing_scalar(const arrow::BinaryViewArrayGeneric<K>&, ByteSpan);
VEXIL_EXTERN_VIEW_COMPARISONS(arrow::BytesKind)
VEXIL_EXTERN_VIEW_COMPARISONS(arrow::TextKind)
#undef VEXIL_EXTERN_VIEW_COMPARISONS

}  // namespace vexil::compute
