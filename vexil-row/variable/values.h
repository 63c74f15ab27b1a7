/// Uniform access to the byte strings of the six variable-length array kinds, for the row encoders.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vexil-arrow/array/binary/binary.h"
#include "vexil-arrow/array/binview/binview.h"

namespace vexil::row::detail {

/// Reads value i of an offset array (32- or 64-bit) or a view array as (pointer, length), and its validity.
/// Borrows the array; the caller guarantees i < len.
template <class A>
struct ByteValues;

template <arrow::OffsetType O, class K>
struct ByteValues<arrow::BinaryArrayGeneric<O, K>> {
  explicit ByteValues(const arrow::BinaryArrayGeneric<O, K>& a)
      : offsets(a.offsets().span().data()), bytes(a.values().data()), validity(a.null_count() ? a.validity() : nullptr) {}
  size_t len(size_t i) const { return static_cast<size_t>(offsets[i + 1] - offsets[i]); }
  const uint8_t* data(size_t i) const { return bytes + offsets[i]; }
  bool valid(size_t i) const { return validity == nullptr || validity->get_bit_unchecked(i); }

  const O* offsets;
  const uint8_t* bytes;
  const arrow::Bitmap* validity;
};

template <class K>
struct ByteValues<arrow::BinaryViewArrayGeneric<K>> {
  explicit ByteValues(const arrow::BinaryViewArrayGeneric<K>& a)
      : views(a.views().data()), buffers(a.buffers_span().data()), validity(a.null_count() ? a.validity() : nullptr) {}
  size_t len(size_t i) const { return views[i].length; }
  const uint8_t* data(size_t i) const { return arrow::view_value_ptr(views[i], buffers); }
  bool valid(size_t i) const { return validity == nullptr || validity->get_bit_unchecked(i); }

  const arrow::View* views;
  const arrow::Buffer<uint8_t>* buffers;
  const arrow::Bitmap* validity;
};

}  // namespace vexil::row::detail
