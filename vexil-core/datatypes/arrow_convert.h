/// DataType <-> ArrowDataType, engine Field -> Arrow Field with its type metadata, and schema conversions.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vexil-arrow/datatypes/datatype.h"
#include "vexil-core/datatypes/dtype.h"
#include "vexil-core/datatypes/schema.h"
#include "vexil-error/result.h"

namespace vexil {

/// Metadata key and value that mark a BinaryOffset field, so the type survives a file round trip.
inline constexpr std::string_view kMaintainTypeKey = "vx";
inline constexpr std::string_view kMaintainTypeValue = "maintain_type";
/// Metadata key of a Categorical field's order ("physical" or "lexical").
inline constexpr std::string_view kCategoricalKey = "_VX_CATEGORICAL";
/// Metadata key of an Enum field's categories ("<byte length>;<bytes>" per category).
inline constexpr std::string_view kEnumValuesKey = "_VX_ENUM_VALUES";

/// An ordered map from names to Arrow Fields (the schema of Arrow data and files).
using ArrowSchema = IndexedSchema<arrow::Field>;

arrow::TimeUnit time_unit_to_arrow(TimeUnit unit);
/// Maps an Arrow unit to the engine's (Second becomes Milliseconds; only the type is mapped, never values).
TimeUnit time_unit_from_arrow(arrow::TimeUnit unit);

/// Returns the Arrow type of the chunks of `dtype`: String/Binary as views when `use_views`, else as large
/// offset arrays; Categorical/Enum as Dictionary(UInt32, text). Never fails.
arrow::ArrowDataType data_type_to_arrow(const DataType& dtype, bool use_views = true);

/// Returns the nullable Arrow Field of (`dtype`, `name`) with the type metadata of BinaryOffset, Categorical and
/// Enum types.
arrow::Field field_to_arrow_field(const DataType& dtype, NameStr name, bool use_views = true);

/// Returns the DataType of an Arrow type with optional field metadata. Arrow types without an engine counterpart
/// and malformed Enum metadata fail with an InvalidOperation naming the type.
Result<DataType> dtype_from_arrow_type(const arrow::ArrowDataType& type, bool binary_as_view = true,
                                       const arrow::FieldMetadata* metadata = nullptr);
/// Returns the DataType of an Arrow Field (binary read as Binary, the field's metadata applied).
Result<DataType> dtype_from_arrow_field(const arrow::Field& field);

/// Returns the order that "_VX_CATEGORICAL" names: absent without the key, Lexical for exactly "lexical",
/// Physical otherwise.
std::optional<CategoryOrder> metadata_categorical_order(const arrow::FieldMetadata* metadata);
/// Returns true when "vx" maps to exactly "maintain_type".
bool metadata_is_maintain_type(const arrow::FieldMetadata* metadata);
/// Returns true when the key "_VX_ENUM_VALUES" is present, whatever its value.
bool metadata_has_enum_values(const arrow::FieldMetadata* metadata);

/// Writes categories as "<byte length>;<bytes>" each ("1;a2;bc0;").
std::string encode_enum_categories(const std::vector<std::string>& categories);
/// Parses an "_VX_ENUM_VALUES" value; text after the last complete category without a ";" is ignored.
Result<std::vector<std::string>> parse_enum_categories(std::string_view text);

/// Returns the engine Schema of an Arrow schema, field by field (a repeated name takes the later type).
Result<Schema> schema_from_arrow_schema(const ArrowSchema& schema);
/// Returns the Arrow schema of an engine Schema, entry by entry.
ArrowSchema schema_to_arrow_schema(const Schema& schema, bool use_views = true);

}  // namespace vexil
