/// Gathers of row positions across the chunks of one column (one to eight target arrays), by a plain slice of
/// positions or by an index chunk with nulls. Used by the column layer's take operations.
#pragma once

#include <cstdint>
#include <span>

#include "vexil-arrow/array/binary/binary.h"
#include "vexil-arrow/array/boolean/boolean.h"
#include "vexil-arrow/array/primitive/from_opt_iter.h"
#include "vexil-arrow/array/primitive/primitive.h"
#include "vexil-arrow/bitmap/utils.h"
#include "vexil-compute/gather/chunk_starts.h"

namespace vexil::compute {

// Every function here is unchecked: each valid position must be below the total length of the targets, and
// there are one to eight targets (more stop with "assertion failed: arrs.len() <= BINARY_SEARCH_LIMIT").
// `has_nulls` tells, for the whole column, whether target validity is read at all; a target without a
// validity then counts as all valid. Results carry the element type's default data type.

namespace detail {

/// Resolves a global row to (target, local row): directly for one target, by the start table otherwise.
template <class A>
class TargetLocator {
 public:
  explicit TargetLocator(std::span<const A* const> targets) : targets_(targets) {
    VEXIL_ASSERT(targets.size() <= kBinarySearchLimit, "assertion failed: arrs.len() <= BINARY_SEARCH_LIMIT");
    if (targets.size() > 1) starts_ = gather_chunk_starts(targets, [](const A* a) { return a->len(); });
  }
  bool single() const { return targets_.size() == 1; }
  std::pair<const A*, uint32_t> locate(uint32_t row) const {
    if (single()) return {targets_[0], row};
    auto [c, local] = locate_chunk_row(starts_, row);
    return {targets_[c], local};
  }

 private:
  std::span<const A* const> targets_;
  ChunkStarts starts_{};
};

/// Returns the bits of `validity` at `positions`, or nothing when every gathered row is valid.
std::optional<arrow::Bitmap> gather_validity(const arrow::Bitmap& validity, std::span<const uint32_t> positions);

inline bool row_valid(const arrow::Array& a, uint32_t row) {
  const arrow::Bitmap* v = a.validity();
  return v == nullptr || arrow::get_bit_unchecked(v->storage_bytes().data(), v->offset() + row);
}

}  // namespace detail

/// Returns the values at `positions`; a validity only when the column has nulls and a gathered row is null.
template <arrow::NativeType T>
arrow::PrimitiveArray<T> gather_primitive_from_chunks(std::span<const arrow::PrimitiveArray<T>* const> targets,
                                                      bool has_nulls, std::span<const uint32_t> positions) {
  detail::TargetLocator<arrow::PrimitiveArray<T>> loc(targets);
  const size_t n = positions.size();
  if (!has_nulls) {
    arrow::Vec<T> out = arrow::Vec<T>::with_capacity(n);
    T* dst = out.data();
    if (loc.single()) {
      const T* src = targets[0]->values().data();
      for (size_t i = 0; i < n; ++i) dst[i] = src[positions[i]];
    } else {
      for (size_t i = 0; i < n; ++i) {
        auto [a, r] = loc.locate(positions[i]);
        dst[i] = a->values()[r];
      }
    }
    out.set_len(n);
    return arrow::PrimitiveArray<T>::from_vec(std::move(out));
  }
  if (loc.single()) {
    // One target: the values in one tight pass, the validity as a bitmap gather of the target's bits.
    const auto& a = *targets[0];
    arrow::Vec<T> out = arrow::Vec<T>::with_capacity(n);
    T* dst = out.data();
    const T* src = a.values().data();
    for (size_t i = 0; i < n; ++i) dst[i] = src[positions[i]];
    out.set_len(n);
    std::optional<arrow::Bitmap> validity;
    if (const arrow::Bitmap* v = a.validity(); v != nullptr && v->unset_bits() > 0) {
      validity = detail::gather_validity(*v, positions);
    }
    // Null rows hold zero, as the other paths leave them.
    if (validity) {
      const uint8_t* vb = validity->storage_bytes().data();
      for (size_t i = 0; i < n; ++i) dst[i] = arrow::get_bit_unchecked(vb, i) ? dst[i] : T{};
    }
    return arrow::PrimitiveArray<T>::with_default_dtype(arrow::Buffer<T>(std::move(out)), std::move(validity));
  }
  return arrow::primitive_array_from_trusted_opt_iter<T>(n, [&](size_t i, T& slot) {
    auto [a, r] = loc.locate(positions[i]);
    slot = a->values()[r];
    return detail::row_valid(*a, r);
  });
}

/// Returns one row per slot of `indices` (which has nulls): null at a null slot (its value never read),
/// else the target row (null when the column has nulls and the row is null).
template <arrow::NativeType T>
arrow::PrimitiveArray<T> gather_primitive_by_nullable_indices(
    std::span<const arrow::PrimitiveArray<T>* const> targets, bool has_nulls,
    const arrow::PrimitiveArray<uint32_t>& indices) {
  detail::TargetLocator<arrow::PrimitiveArray<T>> loc(targets);
  const uint32_t* idx = indices.values().data();
  const arrow::Bitmap* iv = indices.validity();
  const uint8_t* ib = iv->storage_bytes().data();
  const uint64_t io = iv->offset();
  return arrow::primitive_array_from_trusted_opt_iter<T>(indices.len(), [&](size_t i, T& slot) {
    if (!arrow::get_bit_unchecked(ib, io + i)) return false;
    auto [a, r] = loc.locate(idx[i]);
    slot = a->values()[r];
    return !has_nulls || detail::row_valid(*a, r);
  });
}

/// Boolean forms of the two gathers above.
arrow::BooleanArray gather_boolean_from_chunks(std::span<const arrow::BooleanArray* const> targets, bool has_nulls,
                                               std::span<const uint32_t> positions);
arrow::BooleanArray gather_boolean_by_nullable_indices(std::span<const arrow::BooleanArray* const> targets,
                                                       bool has_nulls, const arrow::PrimitiveArray<uint32_t>& indices);

/// LargeBinary forms: the selected bytes copied after one another, fresh offsets from 0; a null row adds no
/// bytes. An end offset past the signed 64-bit range stops with a panic carrying the ComputeError "overflow".
arrow::BinaryArray<int64_t> gather_binary_from_chunks(std::span<const arrow::BinaryArray<int64_t>* const> targets,
                                                      bool has_nulls, std::span<const uint32_t> positions);
arrow::BinaryArray<int64_t> gather_binary_with_null_indices(
    std::span<const arrow::BinaryArray<int64_t>* const> targets, bool has_nulls,
    const arrow::PrimitiveArray<uint32_t>& indices);

}  // namespace vexil::compute
