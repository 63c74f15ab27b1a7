/// Per-chunk offsets kernels of the list reductions: they read a chunk's 64-bit offsets and its child's
/// values directly, with no per-row Series and no virtual call per value.
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <type_traits>

#include "vexil-arrow/array/list/list.h"
#include "vexil-arrow/array/primitive/primitive.h"
#include "vexil-arrow/bitmap/builder.h"
#include "vexil-arrow/bitmap/ops.h"
#include "vexil-arrow/vec/vec.h"
#include "vexil-core/chunked_array/chunked_array.h"
#include "vexil-error/panic.h"
#include "vexil-error/result.h"

namespace vexil::ops::list_detail {

template <class T>
const arrow::PrimitiveArray<T>& child_as(const arrow::LargeListArray& chunk) {
  const auto* child = dynamic_cast<const arrow::PrimitiveArray<T>*>(&chunk.values());
  if (child == nullptr) [[unlikely]] panic("internal error: list child of an unexpected array type");
  return *child;
}

/// Returns true when some chunk's child holds a null: such columns take the per-row roads.
inline bool any_child_nulls(const ChunkedColumn<ListType>& column) {
  for (size_t i = 0; i < column.n_chunks(); ++i) {
    if (column.chunk(i).values().null_count() != 0) return true;
  }
  return false;
}

/// Returns InvalidOperation "not implemented for dtype {}" for inner types whose rows have no Series form
/// (the per-row roads cannot visit them).
inline Status check_rows_have_series_form(const DataType& inner) {
  switch (inner.tag()) {
    case DTag::UInt8:
    case DTag::UInt16:
    case DTag::Int128:
    case DTag::Unknown:
      return EngineError::invalid_operation("not implemented for dtype {}", inner.display());
    default:
      return {};
  }
}

/// ANDs the chunk's list validity into an array's own validity (either may be absent).
inline std::optional<arrow::Bitmap> and_validity(std::optional<arrow::Bitmap> own,
                                                 const std::optional<arrow::Bitmap>& lists) {
  if (!lists) return own;
  if (!own) return lists;
  return arrow::bitmap_and(*own, *lists);
}

template <class T, bool kMax>
T fold_extreme(const T* v, size_t n) {
  T r = v[0];
  if constexpr (std::is_floating_point_v<T>) {
    // A number wins over NaN; NaN stays only when every element is NaN.
    for (size_t i = 1; i < n; ++i) {
      const T x = v[i];
      if (std::isnan(r) || (kMax ? x > r : x < r)) r = x;
    }
  } else {
    for (size_t i = 1; i < n; ++i) r = kMax ? (v[i] > r ? v[i] : r) : (v[i] < r ? v[i] : r);
  }
  return r;
}

/// Minimum (or maximum) per list of one chunk; empty lists and null lists are null.
template <class T, bool kMax>
arrow::ArrayRef list_chunk_extreme(const arrow::LargeListArray& chunk) {
  const std::span<const T> values = child_as<T>(chunk).values_span();
  const std::span<const int64_t> offsets = chunk.offsets().span();
  VEXIL_ASSERT(!offsets.empty());
  const size_t n = offsets.size() - 1;
  arrow::Vec<T> out = arrow::Vec<T>::with_capacity(n);
  arrow::BitmapBuilder valid = arrow::BitmapBuilder::with_capacity(n);
  for (size_t i = 0; i < n; ++i) {
    const int64_t s = offsets[i], e = offsets[i + 1];
    if (s == e) {
      out.push_back(T(0));
      valid.push(false);
    } else {
      out.push_back(fold_extreme<T, kMax>(values.data() + s, static_cast<size_t>(e - s)));
      valid.push(true);
    }
  }
  return std::make_unique<arrow::PrimitiveArray<T>>(arrow::PrimitiveArray<T>::with_default_dtype(
      std::move(out), and_validity(std::move(valid).into_validity(), chunk.optional_validity())));
}

/// Sum per list of one chunk, each value taken as A: integers wrap, floats add in list order from -0.0.
/// Empty lists stay valid (0, -0.0 for floats); the list validity is shared as it is.
template <class T, class A>
arrow::ArrayRef list_chunk_sum(const arrow::LargeListArray& chunk) {
  const std::span<const T> values = child_as<T>(chunk).values_span();
  const std::span<const int64_t> offsets = chunk.offsets().span();
  const size_t n = offsets.empty() ? 0 : offsets.size() - 1;
  const uint64_t m = values.size();
  arrow::Vec<A> out(n);
  A* dst = out.data();
  for (size_t i = 0; i < n; ++i) {
    const uint64_t s = static_cast<uint64_t>(offsets[i]), e = static_cast<uint64_t>(offsets[i + 1]);
    // A window outside the child (never in a well-formed array) reads nothing.
    if (s > e || e > m) {
      dst[i] = A(0);
      continue;
    }
    const T* v = values.data() + s;
    const size_t len = e - s;
    if constexpr (std::is_floating_point_v<A>) {
      A acc = A(-0.0);
      for (size_t j = 0; j < len; ++j) acc += A(v[j]);
      dst[i] = acc;
    } else {
      // Wrapping addition is associative, so the compiler may add in lanes.
      using U = std::conditional_t<std::is_same_v<A, __int128>, unsigned __int128, std::make_unsigned_t<A>>;
      U acc = 0;
      for (size_t j = 0; j < len; ++j) acc += static_cast<U>(static_cast<A>(v[j]));
      dst[i] = static_cast<A>(acc);
    }
  }
  return std::make_unique<arrow::PrimitiveArray<A>>(
      arrow::PrimitiveArray<A>::with_default_dtype(std::move(out), chunk.optional_validity()));
}

/// Mean per list of one chunk in F: the values converted to F and added in list order from -0.0, divided by
/// the count; empty and null lists are null.
template <class T, class F>
arrow::ArrayRef list_chunk_mean(const arrow::LargeListArray& chunk) {
  const std::span<const T> values = child_as<T>(chunk).values_span();
  const std::span<const int64_t> offsets = chunk.offsets().span();
  const size_t n = offsets.empty() ? 0 : offsets.size() - 1;
  const uint64_t m = values.size();
  arrow::Vec<F> out(n);
  F* dst = out.data();
  arrow::BitmapBuilder valid = arrow::BitmapBuilder::with_capacity(n);
  for (size_t i = 0; i < n; ++i) {
    const uint64_t s = static_cast<uint64_t>(offsets[i]), e = static_cast<uint64_t>(offsets[i + 1]);
    if (s >= e || e > m) {
      dst[i] = F(0);
      valid.push_unchecked(false);
      continue;
    }
    const T* v = values.data() + s;
    const size_t len = e - s;
    F acc = F(-0.0);
    for (size_t j = 0; j < len; ++j) acc += static_cast<F>(v[j]);
    dst[i] = acc / static_cast<F>(len);
    valid.push_unchecked(true);
  }
  return std::make_unique<arrow::PrimitiveArray<F>>(arrow::PrimitiveArray<F>::with_default_dtype(
      std::move(out), and_validity(std::move(valid).into_validity(), chunk.optional_validity())));
}

}  // namespace vexil::ops::list_detail
