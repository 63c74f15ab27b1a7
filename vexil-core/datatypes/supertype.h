/// Supertypes: the one type into which values of two (or more) DataTypes can be cast to be combined.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "vexil-core/datatypes/dtype.h"
#include "vexil-error/result.h"

namespace vexil {

/// Options of the supertype rules, an 8-bit set.
struct SupertypeFlags {
  /// A List may combine with a non-list type through the supertype of its inner type.
  static constexpr uint8_t kImplodeLists = 1;
  /// Any type but Binary combines with String into String.
  static constexpr uint8_t kPrimitiveToString = 2;

  uint8_t bits = kPrimitiveToString;

  static SupertypeFlags none() { return SupertypeFlags{0}; }
  bool implode_lists() const { return (bits & kImplodeLists) != 0; }
  bool primitive_to_string() const { return (bits & kPrimitiveToString) != 0; }
};

/// Returns the supertype of (l, r) by the one-directional rule table; absent when there is none.
std::optional<DataType> supertype_one_way(const DataType& l, const DataType& r, SupertypeFlags flags);

/// Returns the supertype under the default flags, trying (l, r) and then (r, l).
std::optional<DataType> common_supertype(const DataType& l, const DataType& r);

/// Returns the supertype under `flags`, trying (l, r) and then (r, l).
std::optional<DataType> common_supertype_with_flags(const DataType& l, const DataType& r, SupertypeFlags flags);

/// Returns `common_supertype`, or SchemaMismatch "failed to determine supertype of {} and {}".
Result<DataType> supertype_or_error(const DataType& l, const DataType& r);

/// Folds `dtypes` (distinct types in insertion order) from Null with `supertype_or_error`; an empty list gives
/// Null; the first error is returned.
Result<DataType> supertype_of_dtypes(std::span<const DataType> dtypes);

/// Returns the narrowest type holding every value of two different numeric (or Boolean) types; absent for equal
/// types, Unknown types, and mixes of floats with integers or of Booleans.
std::optional<DataType> numeric_upcast_lossless(const DataType& l, const DataType& r);

}  // namespace vexil
