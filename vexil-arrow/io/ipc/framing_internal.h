/// Batch headers of verified Message flatbuffers (the IPC readers of this component share them);
/// includes the generated table accessors.
#pragma once

#include <span>

#include "format_generated.h"
#include "vexil-error/result.h"

namespace vexil::arrow::ipc {

/// Verifies `bytes` as a Message root; InvalidFlatbufferMessage when they are not one.
Result<const fb::Message*> verified_ipc_message(std::span<const uint8_t> bytes);
/// Verifies `bytes` as a Footer root; InvalidFlatbufferFooter when they are not one.
Result<const fb::Footer*> verified_ipc_footer(std::span<const uint8_t> bytes);

/// Returns the RecordBatch header of a verified message: InvalidFlatbufferHeader for an unknown
/// union tag, MissingMessageHeader without header, UnexpectedMessageType for another header.
Result<const fb::RecordBatch*> record_batch_of_message(const fb::Message* message);
/// The same for a DictionaryBatch header.
Result<const fb::DictionaryBatch*> dictionary_batch_of_message(const fb::Message* message);

}  // namespace vexil::arrow::ipc
