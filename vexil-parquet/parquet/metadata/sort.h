/// Sort order of a leaf's statistics, and the column orders of a file.
#pragma once

#include <cstdint>
#include <vector>

#include "vexil-parquet/parquet/schema/types.h"

namespace vexil::parquet {

/// How a leaf's min and max statistics compare.
enum class StatsSortOrder : uint8_t { Signed, Unsigned, Undefined };

/// The order of a leaf's statistics: TypeDefinedOrder with the order of the leaf's type, or
/// Undefined (never produced from a file).
struct ColumnOrder {
  enum class Kind : uint8_t { TypeDefinedOrder, Undefined };
  Kind kind = Kind::Undefined;
  StatsSortOrder sort_order = StatsSortOrder::Undefined;
  bool operator==(const ColumnOrder&) const = default;
};

/// Returns the sort order of a leaf: its logical annotation decides, else its converted
/// annotation, else its physical type.
StatsSortOrder sort_order(const PrimitiveType& leaf);

}  // namespace vexil::parquet
