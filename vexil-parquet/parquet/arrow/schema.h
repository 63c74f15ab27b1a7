/// The Arrow schema of a Parquet file: the schema an Arrow-aware writer stored under
/// "ARROW:schema" (normalised to the types the engine decodes into), else the conversion of the
/// Parquet schema tree.
#pragma once

#include <optional>

#include "vexil-arrow/datatypes/datatype.h"
#include "vexil-arrow/io/ipc/read/schema.h"
#include "vexil-error/result.h"
#include "vexil-parquet/parquet/metadata/file_metadata.h"

namespace vexil::parquet {

using arrow::ArrowFieldSchema;

/// Key of the footer entry holding a Base64-encoded Arrow IPC Schema message.
inline constexpr std::string_view kArrowSchemaKey = "ARROW:schema";

/// How the Parquet tree converts; absent options mean INT96 as nanoseconds.
struct SchemaConversionOptions {
  arrow::TimeUnit int96_time_unit = arrow::TimeUnit::Nanosecond;
};

/// Returns the file's Arrow schema: the stored one when the key is present (its decoding errors
/// are returned, never a fallback) and it describes the file's columns (the same top-level names
/// in order, the same nesting, struct field names and nullability, leaves that decode into its
/// types), else the Parquet tree's; a stored schema set aside that way is reported on the
/// verbose diagnostics. A Parquet tree in which two children of one group (top level included)
/// share a name is refused: "parquet: File out of specification: the schema holds the field name
/// {} twice" with the dotted path of the second, quoted. Any thread.
Result<ArrowFieldSchema> arrow_schema_of_file(const FileMetadata& metadata,
                                              const std::optional<SchemaConversionOptions>& options);
inline Result<ArrowFieldSchema> arrow_schema_of_file(const FileMetadata& metadata) {
  return arrow_schema_of_file(metadata, std::nullopt);
}

/// Removes the "ARROW:schema" entry from `key_values` and returns its schema; absent without it.
/// A Base64 failure is InvalidOperation "unable to decode the encoded schema stored in
/// ARROW:schema, {}"; IPC errors come back unchanged.
Result<std::optional<ArrowFieldSchema>> arrow_schema_from_key_values(arrow::FieldMetadata& key_values);

/// Converts the top-level nodes; nodes without any column below them are left out. Never fails.
ArrowFieldSchema parquet_fields_to_arrow_schema(const std::vector<SchemaNode>& nodes,
                                                const std::optional<SchemaConversionOptions>& options);
/// Returns the field of one node, absent when no column lies below it.
std::optional<arrow::Field> parquet_node_to_field(const SchemaNode& node, const SchemaConversionOptions& options);
/// Returns the Arrow type of a leaf with its repetition applied (Repeated gives a LargeList).
arrow::ArrowDataType primitive_node_to_type(const PrimitiveType& node, const SchemaConversionOptions& options);
/// Returns the Arrow type of a leaf's physical type and annotations.
arrow::ArrowDataType primitive_node_base_type(const PrimitiveType& node, const SchemaConversionOptions& options);

/// Rewrites a stored field's type to the engine's decode types (views, large lists, Float32 for
/// Float16); a dictionary over non-text values is dropped unless the field is an engine category.
void normalize_field_for_engine(arrow::Field& field);
arrow::ArrowDataType normalize_type_for_engine(const arrow::ArrowDataType& dtype);

/// Returns true when the metadata has neither "_VX_ENUM_VALUES" nor "_VX_CATEGORICAL".
bool lacks_category_keys(const arrow::FieldMetadataRef& metadata);

}  // namespace vexil::parquet
