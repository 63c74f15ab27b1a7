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
      : value_(std::move(v)) {}

  /// Compiles `values` against the schema's column names (in schema order). A `Named` pair for a
  /// missing column fails with ColumnNotFound; a later pair for the same column wins.
  static Result<CompiledNullValues> compile(const CsvNullValues& values,
                                            std::span<const std::string_view> column_names);

  /// Returns true when `field` equals, byte for byte, a marker of the column at `column`.
  bool matches(std::string_view field, size_t column) const;

  const std::variant<AllColumnsSingle, AllColumns, Columns>& value() const { return value_; }

 private:
  std::variant<AllColumnsSingle, AllColumns, Columns> value_;
};

}  // namespace vexil::io
