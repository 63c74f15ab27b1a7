/// Null markers of a CSV read: the user's form, the form bound to a schema, and the field test.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "vexil-error/result.h"

namespace vexil::io {

/// The user's null markers: one text for every column, a list of texts for every column, or
/// (column name, text) pairs.
struct CsvNullValues {
  struct AllColumnsSingle {
    std::string marker;
  };
  struct AllColumns {
    std::vector<std::string> markers;
  };
  struct Named {
    std::vector<std::pair<std::string, std::string>> pairs;
  };
  std::variant<AllColumnsSingle, AllColumns, Named> value;
};

/// The null markers bound to a schema; `Columns` holds one marker per schema column, by position.
class CompiledNullValues {
 public:
  struct AllColumnsSingle {
    std::string marker;
  };
  struct AllColumns {
    std::vector<std::string> markers;
  };
  struct Columns {
    std::vector<std::string> markers;
  };

  explicit CompiledNullValues(std::variant<AllColumnsSingle, AllColumns, Columns> v)
      : value_(std::move(v)), length_mask_(marker_length_mask(value_)) {}

  /// Compiles `values` against the schema's column names (in schema order). A `Named` pair for a
  /// missing column fails with ColumnNotFound; a later pair for the same column wins.
  static Result<CompiledNullValues> compile(const CsvNullValues& values,
                                            std::span<const std::string_view> column_names);

  /// Returns true when `field` equals, byte for byte, a marker of the column at `column`. A field
  /// whose length no marker has is rejected inline, without a call: most fields end there.
  bool matches(std::string_view field, size_t column) const {
    const size_t bit = field.size() < 63 ? field.size() : 63;
    if (((length_mask_ >> bit) & 1) == 0) return false;
    return matches_slow(field, column);
  }

  const std::variant<AllColumnsSingle, AllColumns, Columns>& value() const { return value_; }

 private:
  // Bit L set when some marker has L bytes (bit 63: 63 bytes or more).
  static uint64_t marker_length_mask(const std::variant<AllColumnsSingle, AllColumns, Columns>& v);
  bool matches_slow(std::string_view field, size_t column) const;

  std::variant<AllColumnsSingle, AllColumns, Columns> value_;
  uint64_t length_mask_ = 0;
};

}  // namespace vexil::io
