/// The engine Schema (a DataType per column name) and the operations that look at its DataTypes.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "vexil-core/datatypes/dtype.h"
#include "vexil-error/result.h"
#include "vexil-schema/schema.h"

namespace vexil {

/// The engine's ordered map from column names to DataTypes.
using Schema = IndexedSchema<DataType>;
/// A shared, immutable engine Schema.
using SchemaRef = std::shared_ptr<const Schema>;

/// Returns the Field {name, copy of the type} of `name`, or absent.
std::optional<Field> schema_get_field(const Schema& schema, std::string_view name);

/// Returns the fields (name and DataType) in schema order.
std::vector<Field> schema_fields(const Schema& schema);

/// Builds a Schema from fields in order; a repeated name keeps its first position and takes the later type.
Schema schema_from_fields(const std::vector<Field>& fields);

/// Succeeds when both schemas hold the same names and equal types position by position; otherwise SchemaMismatch
/// with the first difference (count, then name, then type at each position).
Status schema_ensure_exact_match(const Schema& left, const Schema& right);

/// Returns whether a cast is needed somewhere (a Null type on the left against a non-Null type on the right):
/// same column count and, position by position, types that match (names are not compared); otherwise
/// SchemaMismatch.
Result<bool> schema_matches(const Schema& left, const Schema& right);

/// Succeeds when `later` matches `first` position by position (a Null type in `later` matches any type, Lists
/// by their inner types); otherwise SchemaMismatch.
Status schema_types_match(const Schema& later, const Schema& first);

/// Widens every type of `target` to its supertype with the type at the same position of `other` (names must
/// agree); returns whether any type differed from its supertype. On failure the entries before the failing
/// position already hold their supertypes.
Result<bool> schema_to_supertype(Schema& target, const Schema& other);

/// Returns the entries (position, name, type) of `a` whose names `b` lacks, and those of `b` that `a` lacks.
std::pair<std::vector<SchemaEntry<DataType>>, std::vector<SchemaEntry<DataType>>> schema_field_differences(
    const Schema& a, const Schema& b);

}  // namespace vexil
