/// Helpers of the row encoding tests: building small arrays and reading encoded rows as byte lists.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vexil-arrow/array/binary/binary.h"
#include "vexil-arrow/array/binview/mutable.h"
#include "vexil-arrow/array/boolean/boolean.h"
#include "vexil-arrow/array/primitive/primitive.h"
#include "vexil-row/encode.h"
#include "vexil-testing/testing.h"

namespace vexil::row::test {

using Bytes = std::vector<uint8_t>;

template <class T>
arrow::PrimitiveArray<T> prim(std::vector<std::optional<T>> values) {
  return arrow::PrimitiveArray<T>::from_options(values);
}

inline arrow::BooleanArray bools(std::vector<std::optional<bool>> values) {
  return arrow::BooleanArray::from_options(values);
}

inline std::span<const uint8_t> as_bytes(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

/// A view array of texts or byte strings (nullopt = null).
template <class K>
arrow::BinaryViewArrayGeneric<K> views(const std::vector<std::optional<std::string>>& values) {
  auto b = arrow::ViewArrayBuilder<K>::with_capacity(values.size());
  for (const auto& v : values) {
    if (v) {
      b.push_value(as_bytes(*v));
    } else {
      b.push_null();
    }
  }
  return std::move(b).finish();
}

/// An offset array of texts or byte strings (nullopt = null).
template <arrow::OffsetType O, class K>
arrow::BinaryArrayGeneric<O, K> offset_values(const std::vector<std::optional<std::string>>& values) {
  arrow::BinaryArrayBuilder<O, K> b;
  for (const auto& v : values) {
    if (v) {
      EXPECT_OK(b.try_push(as_bytes(*v)));
    } else {
      b.push_null();
    }
  }
  return b.freeze();
}

/// Encodes one column with `flags` and returns each row's bytes.
inline std::vector<Bytes> encode_one(const arrow::Array& a, RowEncodeFlags flags,
                                     std::optional<RowEncodeContext> ctx = std::nullopt) {
  const arrow::Array* cols[] = {&a};
  const RowEncodeFlags f[] = {flags};
  std::vector<std::optional<RowEncodeContext>> c{std::move(ctx)};
  auto rows = encode_columns(a.len(), cols, f, c);
  EXPECT_TRUE(rows.has_value());
  std::vector<Bytes> out;
  if (!rows) return out;
  for (size_t i = 0; i < rows->num_rows(); ++i) {
    auto r = rows->row(i);
    out.emplace_back(r.begin(), r.end());
  }
  return out;
}

/// Returns `n` copies of `b`.
inline Bytes rep(size_t n, uint8_t b) { return Bytes(n, b); }

/// Concatenates byte lists.
inline Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

inline constexpr RowEncodeFlags kAsc{0};
inline constexpr RowEncodeFlags kDesc{1};
inline constexpr RowEncodeFlags kNullsLast{2};
inline constexpr RowEncodeFlags kDescNullsLast{3};
inline constexpr RowEncodeFlags kUnordered{4};

}  // namespace vexil::row::test
