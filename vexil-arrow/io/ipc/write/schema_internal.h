/// The Schema table of an Arrow schema inside a flatbuffer being built (the schema message and the
/// file footer share it); includes the generated table accessors.
#pragma once

#include <vector>

#include "format_generated.h"
#include "vexil-arrow/io/ipc/read/schema.h"

namespace vexil::arrow::ipc {

/// Adds to `b` the Schema table of `schema` with `fields` (paired position by position, the shorter
/// list deciding) and, when `metadata` holds entries, its schema-level custom metadata; endianness
/// Little, no features.
flatbuffers::Offset<fb::Schema> build_ipc_schema_table(flatbuffers::FlatBufferBuilder& b,
                                                      const ArrowFieldSchema& schema,
                                                      const std::vector<IpcField>& fields,
                                                      const FieldMetadata* metadata);

}  // namespace vexil::arrow::ipc
