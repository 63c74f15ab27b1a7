/// Writing the Schema of the Arrow IPC format: the Schema table of an Arrow schema with its IPC
/// field layout, and the serialized Schema message.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "vexil-arrow/datatypes/datatype.h"
#include "vexil-arrow/io/ipc/read/schema.h"

namespace vexil::arrow::ipc {

/// Returns the bytes of a Message (version V5, body length 0) whose header is the Schema of
/// `schema` with `fields` (paired position by position, the shorter list deciding) and optional
/// schema-level metadata; endianness Little. Exactly the finished flatbuffer, without continuation
/// marker or length prefix. An Unknown type panics with "not implemented", a Dictionary field
/// without a dictionary id with "All Dictionary types have `dict_id`": callers pass layouts built
/// by `ipc_fields_for_schema`. Pure; any thread.
std::vector<uint8_t> encode_ipc_schema_message(const ArrowFieldSchema& schema, const std::vector<IpcField>& fields,
                                               const std::optional<FieldMetadata>& metadata);

}  // namespace vexil::arrow::ipc
