/// Batch headers of verified Message flatbuffers (the IPC readers of this component share them);
/// includes the generated table accessors.
#pragma once

#include <cstring>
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

/// Element `i` of a verified vector of structs or of 8-byte scalars, copied out: the verifier
/// aligns a vector only to its 4-byte length, so in a hostile file its 8-byte elements can sit
/// misaligned, where reading them in place is undefined.
template <class S>
S ipc_vector_at(const flatbuffers::Vector<const S*>& v, flatbuffers::uoffset_t i) {
  S out;
  std::memcpy(static_cast<void*>(&out), v.Data() + size_t(i) * sizeof(S), sizeof(S));
  return out;
}
inline int64_t ipc_vector_at(const flatbuffers::Vector<int64_t>& v, flatbuffers::uoffset_t i) {
  int64_t out;
  std::memcpy(&out, v.Data() + size_t(i) * sizeof(int64_t), sizeof(int64_t));
  return out;
}

}  // namespace vexil::arrow::ipc
