/// Dictionaries of IPC files: which dictionary values a chunk must send, the DictionaryBatch
/// messages that carry them, and the encoding of one whole chunk.
#pragma once

#include <cstdint>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vexil-arrow/io/ipc/write/serialize.h"

namespace vexil::arrow::ipc {

/// The dictionary values sent so far, by dictionary id. One per file, used by one thread.
struct IpcDictionaryRegistry {
  std::unordered_map<int64_t, SharedArray> sent;
  /// Set by the file writer: a file holds one dictionary per id.
  bool refuse_replacement = true;
};

/// Offers the values of the dictionary array `array` under `id`. Returns true when they are to be
/// sent (new id, or replacement allowed) and records them; false when equal values were sent
/// under the id already. Different values under a known id with `refuse_replacement` are
/// InvalidOperation "Dictionary replacement detected when writing IPC file format. ...".
Result<bool> track_dictionary(IpcDictionaryRegistry& registry, int64_t id, const Array& array);

/// Walks `array` with its IPC layout `field` and collects, in walk order, every dictionary array
/// whose values the registry reports as new. Errors: a dictionary without id, a struct or union
/// whose layout has another number of children, a dictionary under an extension type, a
/// replacement (all InvalidOperation).
Status collect_new_dictionaries(const IpcField& field, const Array& array, IpcDictionaryRegistry& registry,
                                std::vector<std::pair<int64_t, const Array*>>& collected);

/// Appends the DictionaryBatch message (not a delta) carrying the values of the dictionary array
/// `array` under `id`.
Status encode_dictionary_batch(int64_t id, const Array& array, IpcCompression compression, IpcBodyWriter& w,
                               std::vector<EncodedIpcMessage>& out);

/// Encodes one chunk: returns the DictionaryBatch messages of its new dictionaries (column order,
/// outer before inner) and refills `record` with its RecordBatch message. Columns and layouts pair
/// up to the shorter list. A dictionary nested in another dictionary's values is refused before
/// anything is registered or encoded, with InvalidOperation "nested dictionaries are not supported
/// in IPC files".
Result<std::vector<EncodedIpcMessage>> encode_ipc_chunk(size_t length, std::span<const ArrayRef> arrays,
                                                        const std::vector<IpcField>& fields,
                                                        IpcDictionaryRegistry& registry, IpcCompression compression,
                                                        IpcBodyWriter& w, EncodedIpcMessage& record);

/// Returns true when a Dictionary occurs anywhere inside the values of a Dictionary in `dtype`.
bool has_nested_dictionary(const ArrowDataType& dtype);

}  // namespace vexil::arrow::ipc
