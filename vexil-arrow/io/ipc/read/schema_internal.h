/// IPC schema reading from a Schema table inside a verified flatbuffer (the footer and message
/// readers of the IPC layer share it); includes the generated table accessors.
#pragma once

#include <cstdint>
#include <optional>

#include "format_generated.h"
#include "vexil-arrow/io/ipc/read/schema.h"

namespace vexil::arrow::ipc {

/// Reads `schema`, a table of the verified buffer starting at `base` (error offsets count from
/// `base`).
Result<IpcSchema> schema_from_ipc_table(const uint8_t* base, const fb::Schema* schema);

/// Collects a Schema's custom metadata: pairs lacking a key or value (or not UTF-8) are left out;
/// keys ordered, the last of repeated keys wins; an empty result is absent. Never fails.
std::optional<FieldMetadata> collect_schema_metadata(
    const flatbuffers::Vector<flatbuffers::Offset<fb::KeyValue>>* kvs);

}  // namespace vexil::arrow::ipc
