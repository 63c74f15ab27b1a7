/// Smallest and largest valid values of boolean, byte-string and view arrays (the numeric ones
/// are those of the primitive array layer). Results borrow from the array.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "vexil-arrow/array/binary/binary.h"
#include "vexil-arrow/array/binview/binview.h"
#include "vexil-arrow/array/boolean/boolean.h"

namespace vexil::compute {

using ByteSpan = std::span<const uint8_t>;

/// Unsigned bytewise order; a proper prefix is the smaller value.
bool bytes_less(ByteSpan a, ByteSpan b);

/// False when some valid value is false (else true); absent without a valid value.
std::optional<bool> boolean_array_min_value(const arrow::BooleanArray& a);
/// True when some valid value is true (else false); absent without a valid value.
std::optional<bool> boolean_array_max_value(const arrow::BooleanArray& a);

/// Smallest / largest valid value of a byte-string array with 32- or 64-bit offsets, of either
/// kind (text compares by its bytes).
template <arrow::OffsetType O, class K>
std::optional<ByteSpan> binary_array_min_value(const arrow::BinaryArrayGeneric<O, K>& a);
template <arrow::OffsetType O, class K>
std::optional<ByteSpan> binary_array_max_value(const arrow::BinaryArrayGeneric<O, K>& a);

/// Smallest / largest valid value of a view array of either kind; nulls are never candidates.
template <class K>
std::optional<ByteSpan> view_array_min_value(const arrow::BinaryViewArrayGeneric<K>& a);
template <class K>
std::optional<ByteSpan> view_array_max_value(const arrow::BinaryViewArrayGeneric<K>& a);
/// Both, minimum first; absent when the array has no valid value.
template <class K>
std::optional<std::pair<ByteSpan, ByteSpan>> view_array_min_max(const arrow::BinaryViewArrayGeneric<K>& a);

}  // namespace vexil::compute
