/// Primitive gather: fixed-width values (and View records) at row positions, with their validity.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "vexil-arrow/array/primitive/primitive.h"
#include "vexil-arrow/bitmap/bitmap.h"
#include "vexil-arrow/bitmap/mutable.h"
#include "vexil-arrow/bitmap/utils.h"
#include "vexil-arrow/vec/vec.h"

namespace vexil::compute {

/// Gathers `values` at `indices`: element i is values[indices[i]], or zero (all bytes 0) under a null index,
/// whose stored position is never read. The validity is the indices' own (shared, also when it has no unset
/// bit) when the source has no nulls; otherwise a new one where a row is null when its index is null or the
/// row it names is null. Unchecked: every valid index must be below `values.size()`.
template <class T>
std::pair<arrow::Vec<T>, std::optional<arrow::Bitmap>> gather_values_and_validity(
    std::span<const T> values, const std::optional<arrow::Bitmap>& validity,
    const arrow::PrimitiveArray<uint32_t>& indices) {
  const bool source_nulls = validity && validity->unset_bits() > 0;
  const size_t n = indices.len();
  const uint32_t* idx = indices.values().data();
  const arrow::Bitmap* iv = indices.validity();
  const bool index_nulls = iv != nullptr && iv->unset_bits() > 0;

  // 1. Elements: one branch-free pass without index nulls, zeros under null indices otherwise.
  arrow::Vec<T> out = arrow::Vec<T>::with_capacity(n);
  T* dst = out.data();
  const T* src = values.data();
  if (!index_nulls) {
    for (size_t i = 0; i < n; ++i) dst[i] = src[idx[i]];
  } else {
    const uint8_t* ib = iv->storage_bytes().data();
    const uint64_t io = iv->offset();
    for (size_t i = 0; i < n; ++i) dst[i] = arrow::get_bit_unchecked(ib, io + i) ? src[idx[i]] : T{};
  }
  out.set_len(n);

  // 2. Validity: the indices' own when the source has no nulls, else cleared at every null row.
  if (!source_nulls) return {std::move(out), indices.optional_validity()};
  arrow::EditableBitmap bits = arrow::EditableBitmap::with_capacity(n);
  bits.extend_set(n);
  uint8_t* ob = bits.mutable_bytes();
  const uint8_t* sb = validity->storage_bytes().data();
  const uint64_t so = validity->offset();
  if (iv != nullptr) {
    const uint8_t* ib = iv->storage_bytes().data();
    const uint64_t io = iv->offset();
    for (size_t i = 0; i < n; ++i) {
      if (!arrow::get_bit_unchecked(ib, io + i) || !arrow::get_bit_unchecked(sb, so + idx[i])) {
        arrow::set_bit_unchecked(ob, i, false);
      }
    }
  } else {
    for (size_t i = 0; i < n; ++i) {
      if (!arrow::get_bit_unchecked(sb, so + idx[i])) arrow::set_bit_unchecked(ob, i, false);
    }
  }
  return {std::move(out), std::move(bits).freeze()};
}

/// Gathers a PrimitiveArray at `indices`; the result keeps the source's data type (a Timestamp stays one).
/// Values are copied bit for bit (NaN payloads and -0.0 survive). Unchecked like `gather_values_and_validity`.
template <arrow::NativeType T>
arrow::PrimitiveArray<T> gather_primitive(const arrow::PrimitiveArray<T>& source,
                                          const arrow::PrimitiveArray<uint32_t>& indices) {
  auto [values, validity] = gather_values_and_validity(source.values_span(), source.optional_validity(), indices);
  return arrow::PrimitiveArray<T>::new_unchecked(source.dtype(), arrow::Buffer<T>(std::move(values)),
                                                 std::move(validity));
}

}  // namespace vexil::compute
