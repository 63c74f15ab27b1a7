/// The Parquet schema of Arrow fields, and the copy of the Arrow schema a written file keeps.
#pragma once

#include <cstdint>

#include "vexil-arrow/datatypes/datatype.h"
#include "vexil-error/result.h"
#include "vexil-parquet-format/parquet_format/column_chunk.h"
#include "vexil-parquet/parquet/metadata/schema_descriptor.h"
#include "vexil-schema/schema.h"

namespace vexil::parquet {

/// Returns ceil((log2(10^p + 1) + 1) / 8), in double precision: the byte width of a decimal of
/// precision `p` written as fixed-length bytes (9 at 19, 16 at 38).
uint64_t decimal_byte_width(size_t precision);

/// Returns the node of one field (Extension looked through; a Dictionary maps to its values):
/// leaves with their physical type and annotations, three-level list and map groups named
/// "list"/"element" and "map". Repetition follows nullability; ids are absent. Int128, Float16,
/// Time32 of a sub-millisecond unit, Unknown and Union fail with ComputeError "not yet
/// implemented: Writing the data type {} is not yet implemented"; a struct without children with
/// InvalidOperation "Unable to write struct type with no child field to Parquet. Consider adding a
/// dummy child field.".
Result<SchemaNode> arrow_field_to_schema_node(const arrow::Field& field);

/// Returns the descriptor of the root group "root" holding every field's node, in order.
Result<SchemaDescriptor> schema_descriptor_from_arrow(const IndexedSchema<arrow::Field>& schema);

/// Returns `dtype` with BinaryView and Utf8View replaced by LargeBinary and LargeUtf8, through
/// LargeList, Struct, Dictionary values and Extension storage (List, FixedSizeList and Map are not
/// entered).
arrow::ArrowDataType views_as_large_types(const arrow::ArrowDataType& dtype);
/// Applies `views_as_large_types` to a field's type, keeping its name, nullability and metadata.
arrow::Field field_views_as_large_types(const arrow::Field& field);

/// Returns the footer entry "ARROW:schema": the Base64 text (with padding) of FF FF FF FF, the
/// little-endian length and the Arrow IPC schema message of `schema` (views as large types when a
/// top-level field is a view).
format::KeyValue arrow_schema_metadata_entry(const IndexedSchema<arrow::Field>& schema);

/// Appends `arrow_schema_metadata_entry` to `key_values` (a new list when absent); entries already
/// there are kept, an earlier "ARROW:schema" included.
std::vector<format::KeyValue> attach_schema_entry(const IndexedSchema<arrow::Field>& schema,
                                                  std::optional<std::vector<format::KeyValue>> key_values);

}  // namespace vexil::parquet
