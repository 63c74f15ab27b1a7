/// Helpers of the writer tests: leaf types, small arrays and the parts of written pages.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "vexil-arrow/array/binary/binary.h"
#include "vexil-arrow/array/binview/mutable.h"
#include "vexil-arrow/array/boolean/boolean.h"
#include "vexil-arrow/array/primitive/primitive.h"
#include "vexil-parquet/parquet/page/expand.h"
#include "vexil-testing/testing.h"

namespace vexil::parquet::testing {

using Bytes = std::vector<uint8_t>;

// The column is named "c" and has no logical or converted type, so the writers see the physical
// type alone. The length matters for FixedLenByteArray and stays 0 for the other kinds.
inline PrimitiveType leaf_type(ParquetPhysicalType::Kind kind, bool optional = true, uint64_t length = 0) {
  return PrimitiveType{FieldInfo{NameStr("c"), optional ? NodeRepetition::Optional : NodeRepetition::Required,
                                 std::nullopt},
                       std::nullopt, std::nullopt, ParquetPhysicalType{kind, length}};
}

// An empty optional becomes a null slot.
template <class T>
arrow::PrimitiveArray<T> prim(std::vector<std::optional<T>> v) {
  return arrow::PrimitiveArray<T>::from_options(v);
}

// Puts a logical type such as a decimal or an interval over the same native values. The result is
// unwrapped unchecked, so dtype must be one that retype accepts for T.
template <class T>
arrow::PrimitiveArray<T> prim_typed(std::vector<std::optional<T>> v, arrow::ArrowDataType dtype) {
  return std::move(arrow::PrimitiveArray<T>::from_options(v)).retype(std::move(dtype)).value();
}

inline arrow::Utf8ViewArray texts(const std::vector<std::optional<std::string>>& values) {
  arrow::ViewArrayBuilder<arrow::TextKind> b;
  for (const auto& v : values) {
    if (v) {
      b.push_value(std::string_view(*v));
    } else {
      b.push_null();
    }
  }
  return b.take();
}

// Same input as texts(), but in the layout with 64-bit offsets, so a test can compare the pages of
// both layouts.
inline arrow::Utf8Array<int64_t> large_texts(const std::vector<std::optional<std::string>>& values) {
  arrow::LargeUtf8Builder b;
  for (const auto& v : values) {
    if (v) {
      (void)b.try_push(std::string_view(*v));
    } else {
      b.push_null();
    }
  }
  return b.freeze();
}

// Returns a copy, so it can be called on a temporary page, as in payload(flat(...)).
inline Bytes payload(const ExpandedDataPage& p) {
  const auto b = p.bytes();
  return Bytes(b.begin(), b.end());
}
inline Bytes payload(const ExpandedDictPage& p) {
  const auto b = p.bytes();
  return Bytes(b.begin(), b.end());
}
// The start is clamped to the size: a payload that is too short gives an empty or shorter result
// and a failed comparison, not a read past the end.
inline Bytes tail(const Bytes& b, size_t from) { return Bytes(b.begin() + std::min(from, b.size()), b.end()); }

// Returns a reference into the page, so the page must outlive it. std::get throws if the page was
// written with the other header version.
inline const format::DataPageHeader& v1(const ExpandedDataPage& p) { return std::get<format::DataPageHeader>(p.header); }
inline const format::DataPageHeaderV2& v2(const ExpandedDataPage& p) {
  return std::get<format::DataPageHeaderV2>(p.header);
}

// Copies the bytes in the order of the machine, which is the little-endian order of the file on a
// little-endian host. The bits are kept exactly, so le(-0.0f) and le(0.0f) differ although the
// floats compare equal.
template <class T>
Bytes le(T v) {
  Bytes b(sizeof(T));
  std::memcpy(b.data(), &v, sizeof(T));
  return b;
}

}  // namespace vexil::parquet::testing
