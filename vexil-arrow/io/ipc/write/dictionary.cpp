/// Dictionary tracking and DictionaryBatch messages.
#include "vexil-arrow/io/ipc/write/dictionary.h"

#include "vexil-arrow/array/dictionary/dictionary.h"
#include "vexil-arrow/array/equal/equal.h"
#include "vexil-arrow/array/fixed_size_list/fixed_size_list.h"
#include "vexil-arrow/array/list/list.h"
#include "vexil-arrow/array/map/map.h"
#include "vexil-arrow/array/struct_/struct_.h"
#include "vexil-arrow/array/union/union.h"
#include "vexil-error/macros.h"

namespace vexil::arrow::ipc {

namespace {

// Answers true at the first Dictionary met on the way down, without looking into its values.
// Extension types are seen through to their inner type, and lists, maps, structs and unions are
// searched child by child. has_nested_dictionary applies it to the value type of a dictionary,
// where one hit is already one level too many.
bool contains_dictionary(const ArrowDataType& t) {
  switch (t.tag()) {
    case ArrowTypeTag::Dictionary: return true;
    case ArrowTypeTag::Extension: return contains_dictionary(t.extension_type().inner);
    case ArrowTypeTag::List: case ArrowTypeTag::LargeList: case ArrowTypeTag::FixedSizeList:
    case ArrowTypeTag::Map:
      return contains_dictionary(t.child().dtype);
    case ArrowTypeTag::Struct:
      for (const Field& f : t.fields()) {
        if (contains_dictionary(f.dtype)) return true;
      }
      return false;
    case ArrowTypeTag::Union:
      for (const Field& f : t.union_type().fields) {
        if (contains_dictionary(f.dtype)) return true;
      }
      return false;
    default: return false;
  }
}

// The key type is a template parameter of DictionaryArray, so the call is dispatched on the
// physical key type; `array` must therefore be physically a dictionary. The lambda spells out its
// reference return type because deduction would drop the reference. The result belongs to `array`
// and must not outlive it.
const Array& dictionary_values_of(const Array& array) {
  return visit_dictionary_key(array.dtype().to_physical_type().key_type(),
                              [&]<class K>(std::type_identity<K>) -> const Array& {
                                return array_cast<DictionaryArray<K>>(array).values();
                              });
}

Status recurse_child(const IpcField& field, const Array& child, IpcDictionaryRegistry& registry,
                     std::vector<std::pair<int64_t, const Array*>>& collected) {
  // Lists and maps have a single child, so only the first child layout is read; this check keeps
  // fields[0] from indexing an empty vector.
  VEXIL_ENSURE(!field.fields.empty(), InvalidOperation, "The IpcField of a nested array must have a child");
  return collect_new_dictionaries(field.fields[0], child, registry, collected);
}

}  // namespace

// Looks for the outermost dictionaries and, on reaching one, hands its value type to
// contains_dictionary. A struct with two plain dictionary columns gives false, since neither holds
// the other; a dictionary whose values are lists of dictionaries gives true.
bool has_nested_dictionary(const ArrowDataType& dtype) {
  switch (dtype.tag()) {
    case ArrowTypeTag::Dictionary: return contains_dictionary(dtype.dictionary_values());
    case ArrowTypeTag::Extension: return has_nested_dictionary(dtype.extension_type().inner);
    case ArrowTypeTag::List: case ArrowTypeTag::LargeList: case ArrowTypeTag::FixedSizeList:
    case ArrowTypeTag::Map:
      return has_nested_dictionary(dtype.child().dtype);
    case ArrowTypeTag::Struct:
      for (const Field& f : dtype.fields()) {
        if (has_nested_dictionary(f.dtype)) return true;
      }
      return false;
    case ArrowTypeTag::Union:
      for (const Field& f : dtype.union_type().fields) {
        if (has_nested_dictionary(f.dtype)) return true;
      }
      return false;
    default: return false;
  }
}

Result<bool> track_dictionary(IpcDictionaryRegistry& registry, int64_t id, const Array& array) {
  // The schema writer marks only a bare Dictionary type as dictionary-encoded.
  VEXIL_ENSURE(array.dtype().is(ArrowTypeTag::Dictionary), InvalidOperation,
               "dictionary arrays under an extension type are not supported in IPC files");
  // Only the values are compared and recorded. Two chunks with different keys over equal values
  // count as the same dictionary.
  const Array& values = dictionary_values_of(array);
  auto it = registry.sent.find(id);
  if (it != registry.sent.end()) {
    // An equal dictionary is not sent again. If the values differ, the call fails while
    // refuse_replacement is set; otherwise it falls through, overwrites the entry and reports the
    // new values as unsent.
    if (arrays_equal(*it->second, values)) return false;
    VEXIL_ENSURE(!registry.refuse_replacement, InvalidOperation,
                 "Dictionary replacement detected when writing IPC file format. Arrow IPC files only support a "
                 "single dictionary for a given field across all batches.");
  }
  // Recording happens during the walk, before any encoding, so a second column of the same chunk
  // that shares the id and has equal values yields no second message. The registry holds its own
  // array because later chunks are compared with it.
  registry.sent[id] = SharedArray(values.boxed_clone());
  return true;
}

// The switch is on the physical type, so a dictionary wrapped in an extension type also reaches
// the Dictionary case, where track_dictionary refuses it. `collected` receives pointers into the
// array tree, which must stay alive until the caller has encoded them.
Status collect_new_dictionaries(const IpcField& field, const Array& array, IpcDictionaryRegistry& registry,
                                std::vector<std::pair<int64_t, const Array*>>& collected) {
  const PhysicalKind kind = array.dtype().to_physical_type();
  switch (kind.type) {
    case PhysicalType::List:
      return recurse_child(field, array_cast<ListArray<int32_t>>(array).values(), registry, collected);
    case PhysicalType::LargeList:
      return recurse_child(field, array_cast<ListArray<int64_t>>(array).values(), registry, collected);
    case PhysicalType::FixedSizeList:
      return recurse_child(field, array_cast<FixedSizeListArray>(array).values(), registry, collected);
    case PhysicalType::Map:
      return recurse_child(field, array_cast<MapArray>(array).field(), registry, collected);
    case PhysicalType::Struct: {
      const auto& a = array_cast<StructArray>(array);
      // The layout may come from the caller, so its shape is checked before the loop indexes both
      // sides with the same k.
      VEXIL_ENSURE(field.fields.size() == a.fields().size(), InvalidOperation,
                   "The number of fields in a struct must equal the number of children in IpcField");
      for (size_t k = 0; k < a.num_children(); ++k) {
        VEXIL_TRY(collect_new_dictionaries(field.fields[k], *a.children()[k], registry, collected));
      }
      return ok();
    }
    case PhysicalType::Union: {
      const auto& a = array_cast<UnionArray>(array);
      VEXIL_ENSURE(field.fields.size() == a.num_fields(), InvalidOperation,
                   "The number of fields in a union must equal the number of children in IpcField");
      for (size_t k = 0; k < a.num_fields(); ++k) {
        VEXIL_TRY(collect_new_dictionaries(field.fields[k], a.field(k), registry, collected));
      }
      return ok();
    }
    case PhysicalType::Dictionary: {
      // The id comes from the layout, not from the array, and must be present before it is
      // dereferenced below.
      VEXIL_ENSURE(field.dict_id.has_value(), InvalidOperation, "Dictionaries must have an associated id");
      VEXIL_ASSIGN_OR_RETURN(bool emit, track_dictionary(registry, *field.dict_id, array));
      if (emit) collected.emplace_back(*field.dict_id, &array);
      // Values never hold dictionaries here: `encode_ipc_chunk` refuses them first.
      return ok();
    }
    default:
      return ok();
  }
}

Status encode_dictionary_batch(int64_t id, const Array& array, IpcCompression compression, IpcBodyWriter& w,
                               std::vector<EncodedIpcMessage>& out) {
  const Array& values = dictionary_values_of(array);
  // The writer is shared by all messages of a chunk, so what the previous one left is cleared
  // first. The values are serialized next, and the message header is finished from the writer only
  // after that.
  w.reset(compression);
  VEXIL_TRY(serialize_array_ipc(values, w));
  EncodedIpcMessage m;
  finish_batch_message(values.len(), w, id, m.message);
  m.body = w.body;
  out.push_back(std::move(m));
  return ok();
}

Result<std::vector<EncodedIpcMessage>> encode_ipc_chunk(size_t length, std::span<const ArrayRef> arrays,
                                                        const std::vector<IpcField>& fields,
                                                        IpcDictionaryRegistry& registry, IpcCompression compression,
                                                        IpcBodyWriter& w, EncodedIpcMessage& record) {
  const size_t k = std::min(arrays.size(), fields.size());
  // This check is a separate pass so that a refusal leaves the registry untouched. In one joint
  // loop, a good dictionary in column 0 would be recorded before column 1 was refused, and a later
  // chunk would then skip sending it.
  for (size_t i = 0; i < k; ++i) {
    VEXIL_ENSURE(!has_nested_dictionary(arrays[i]->dtype()), InvalidOperation,
                 "nested dictionaries are not supported in IPC files");
  }
  std::vector<EncodedIpcMessage> messages;
  std::vector<std::pair<int64_t, const Array*>> collected;
  for (size_t i = 0; i < k; ++i) {
    // Each column's new dictionaries are encoded before the next column is walked, which keeps the
    // messages in column order.
    collected.clear();
    VEXIL_TRY(collect_new_dictionaries(fields[i], *arrays[i], registry, collected));
    for (const auto& [id, dict] : collected) VEXIL_TRY(encode_dictionary_batch(id, *dict, compression, w, messages));
  }
  // The record batch is encoded last, since it reuses the writer that the dictionary messages
  // needed.
  VEXIL_TRY(encode_record_batch(length, arrays, compression, w, record));
  return messages;
}

}  // namespace vexil::arrow::ipc
