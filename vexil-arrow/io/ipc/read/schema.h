/// Reading the Schema of the Arrow IPC format into Arrow fields, and the default IPC field layout
/// (dictionary ids) of an Arrow schema.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "vexil-arrow/datatypes/datatype.h"
#include "vexil-error/result.h"
#include "vexil-schema/schema.h"

namespace vexil::arrow {

/// An ordered map from column names to Arrow Fields.
using ArrowFieldSchema = IndexedSchema<Field>;

}  // namespace vexil::arrow

namespace vexil::arrow::ipc {

/// The IPC layout of one field: its children's layouts and, on a dictionary-encoded field, the
/// dictionary id.
struct IpcField {
  std::vector<IpcField> fields;
  std::optional<int64_t> dict_id;
  bool operator==(const IpcField&) const = default;
};

/// The IPC layout of a schema: one IpcField per top-level field, and the byte order of the data.
struct IpcSchemaInfo {
  std::vector<IpcField> fields;
  bool little_endian = true;
};

/// What reading a Schema yields. Nothing refers to the message bytes.
struct IpcSchema {
  ArrowFieldSchema schema;
  IpcSchemaInfo info;
  /// The schema's custom metadata (keys ordered; the last of repeated keys wins); absent when
  /// the Schema holds none.
  std::optional<FieldMetadata> metadata;
};

/// Reads one serialized Message flatbuffer (without continuation marker or length prefix) whose
/// header is a Schema. The whole buffer is verified before any field is read. Errors are
/// ComputeErrors: "out-of-spec: ..." format violations, "parquet error: ..." flatbuffer read
/// errors, "The message is expected to be a Schema message". A schema that names a top-level
/// field twice is refused. Pure; any thread.
Result<IpcSchema> schema_from_ipc_message(std::span<const uint8_t> bytes);

/// Returns the default IPC layout of `schema`: one IpcField per field in order, with dictionary
/// ids numbered from 0 in pre-order across the schema.
std::vector<IpcField> ipc_fields_for_schema(const ArrowFieldSchema& schema);
/// Returns the default IPC layout of `dtype`, taking dictionary ids from `counter` (advanced).
IpcField ipc_field_for_dtype(const ArrowDataType& dtype, int64_t& counter);

}  // namespace vexil::arrow::ipc
