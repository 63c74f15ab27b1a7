/// IPC Schema reading over verified flatbuffers: field types, dictionaries, extensions, metadata.
#include "vexil-arrow/io/ipc/read/schema.h"

#include <algorithm>
#include <limits>
#include <string>
#include <string_view>

#include "format_generated.h"
#include "vexil-arrow/io/ipc/format_error.h"
#include "vexil-arrow/io/ipc/read/schema_internal.h"
#include "vexil-error/debug_text.h"
#include "vexil-error/macros.h"
#include "vexil-error/panic.h"
#include "vexil-error/utf8.h"

namespace vexil::arrow::ipc {

namespace {

using FbString = flatbuffers::String;
using KeyValues = flatbuffers::Vector<flatbuffers::Offset<fb::KeyValue>>;
using Fields = flatbuffers::Vector<flatbuffers::Offset<fb::Field>>;

// Number of members of the Type union (tags 1 to 26) and of the Message header union (1 to 5).
constexpr uint8_t kTypeTags = 26;
// Bounds the tag check in schema_from_ipc_message, as kTypeTags does in dtype_from_type_union.
// Both values have to follow the generated unions: a member added to the format is refused as an
// unknown tag until its constant is raised.
constexpr uint8_t kHeaderTags = 5;

// Accessors over one verified buffer: every error they report is located at a table's type name,
// the accessor's name and the table's byte offset from the buffer start.
class TableReader {
 public:
  // `base` must be the first byte of the verified buffer, since error offsets are measured from
  // it. The reader holds only the pointer, so the buffer has to outlive it.
  explicit TableReader(const uint8_t* base) : base_(base) {}

  // `table` must lie in the buffer that starts at `base_`: the offset is a plain pointer
  // difference, so a table 48 bytes in reports 48. `value` carries the offending tag for the
  // enumeration and union errors and stays 0 for the others.
  FlatbufferError error_at(const void* table, std::string_view type, std::string_view method,
                           FlatbufferErrorKind kind, int64_t value = 0) const {
    FlatbufferError e;
    e.type_name = type;
    e.method = method;
    e.byte_offset = static_cast<size_t>(static_cast<const uint8_t*>(table) - base_);
    e.kind = kind;
    e.value = value;
    return e;
  }

  // Returns the text of a present string field, checked as UTF-8.
  Result<std::optional<NameStr>> text(const void* table, std::string_view type,
                                      std::string_view method, const FbString* s) const {
    // An absent string is not an error here. It comes back as an empty optional, and each caller
    // decides: a field without a name is refused, while a timestamp without a timezone is
    // accepted.
    if (s == nullptr) return std::optional<NameStr>();
    const auto* p = reinterpret_cast<const uint8_t*>(s->data());
    const Utf8Check check = utf8_first_error(p, s->size());
    if (!check.valid) {
      FlatbufferError e = error_at(table, type, method, FlatbufferErrorKind::InvalidUtf8);
      e.utf8_valid_up_to = check.valid_up_to;
      // A zero error_len leaves utf8_error_len unset, so the report then holds only the length of
      // the valid prefix.
      if (check.error_len != 0) e.utf8_error_len = check.error_len;
      return flatbuffer_error_to_engine_error(e);
    }
    return std::optional<NameStr>(NameStr(std::string_view(s->data(), s->size())));
  }

  // Returns a 16-bit enumeration value, refused at or above `bound` (compared as unsigned).
  Result<uint16_t> enum16(const void* table, std::string_view type, std::string_view method,
                          int16_t raw, uint16_t bound) const {
    // The cast turns negative values into large ones, so one comparison covers both ends of the
    // range: -1 becomes 65535 and fails any bound used here. Callers depend on this check when
    // they cast the result to an enum or index a table with it.
    const auto v = static_cast<uint16_t>(raw);
    if (v >= bound) {
      return flatbuffer_error_to_engine_error(
          error_at(table, type, method, FlatbufferErrorKind::UnknownEnumTag, v));
    }
    return v;
  }

 private:
  const uint8_t* base_;
};

EngineError out_of_spec(std::string_view text) { return EngineError::compute("out-of-spec: {}", text); }

// Takes a value already checked by enum16 with bound 4. The cast relies on TimeUnit numbering its
// members as the format does, from 0 for seconds to 3 for nanoseconds.
TimeUnit time_unit_of(uint16_t v) { return static_cast<TimeUnit>(v); }

// Indexes the table without a check, so `v` must have passed enum16 with bound 4.
std::string_view time_unit_name(uint16_t v) {
  static constexpr std::string_view kNames[] = {"Second", "Millisecond", "Microsecond",
                                                "Nanosecond"};
  return kNames[v];
}

// Serves plain Int fields as well as the index type of dictionaries. Signedness picks between the
// two types of each width up to 64; at 128 only the signed type exists, so an unsigned 128 leaves
// the switch and ends in the same error as an unlisted width such as 24.
Result<IntegerType> integer_type_from_ipc(const TableReader&, const fb::Int* t) {
  const int32_t width = t->bit_width();
  const bool is_signed = t->is_signed();
  switch (width) {
    case 8: return is_signed ? IntegerType::Int8 : IntegerType::UInt8;
    case 16: return is_signed ? IntegerType::Int16 : IntegerType::UInt16;
    case 32: return is_signed ? IntegerType::Int32 : IntegerType::UInt32;
    case 64: return is_signed ? IntegerType::Int64 : IntegerType::UInt64;
    case 128:
      if (is_signed) return IntegerType::Int128;
      break;
    default: break;
  }
  return out_of_spec("IPC: indexType can only be 8, 16, 32, 64 or 128.");
}

// The extension name and metadata found in a field's custom metadata. It is handed down separately
// because the wrapping happens in dtype_from_ipc_field, possibly beneath a dictionary.
struct ExtensionRequest {
  NameStr name;
  std::optional<NameStr> metadata;
};

// A decoded type with its IPC side. `ipc.fields` follows the nesting of the children, and the
// dictionary id is set only by the dictionary branch of dtype_from_ipc_field. Types without
// children or dictionary keep a default IpcField.
struct TypedField {
  ArrowDataType dtype;
  IpcField ipc;
};

// Declared early because the functions recurse through each other: a field resolves its type, a
// nested type reads its children, and each child is again a field. The recursion has no depth
// counter of its own; it relies on the verifier's depth limit having been applied to the buffer.
Result<std::pair<Field, IpcField>> field_from_ipc(const TableReader& r, const fb::Field* f);

// The one child of a List, LargeList, FixedSizeList or Map; further children are not read.
Result<std::pair<Field, IpcField>> single_child(const TableReader& r, const fb::Field* f,
                                                std::string_view word) {
  const Fields* children = f->children();
  if (children == nullptr) return out_of_spec(fmt::format("IPC: {} must contain children", word));
  if (children->size() == 0) return out_of_spec(fmt::format("IPC: {} must contain one child", word));
  return field_from_ipc(r, children->Get(0));
}

// Every child of a Struct or Union, in order.
Result<std::pair<std::vector<Field>, std::vector<IpcField>>> all_children(const TableReader& r,
                                                                          const Fields* children) {
  // Both vectors grow together, so index i in one describes the same child as index i in the
  // other. The first child that fails ends the loop and its error is returned.
  std::vector<Field> fields;
  std::vector<IpcField> ipc;
  fields.reserve(children->size());
  ipc.reserve(children->size());
  for (flatbuffers::uoffset_t i = 0; i < children->size(); ++i) {
    VEXIL_ASSIGN_OR_RETURN(auto child, field_from_ipc(r, children->Get(i)));
    fields.push_back(std::move(child.first));
    ipc.push_back(std::move(child.second));
  }
  return std::pair{std::move(fields), std::move(ipc)};
}

Result<TypedField> dtype_from_type_union(const TableReader& r, const fb::Field* f) {
  // The tag is range-checked before the switch because the flatbuffers verifier accepts union tags
  // it does not know. With tags above 26 and the NONE tag gone, each remaining one has a case
  // below, which is what makes the end of the function unreachable.
  const auto tag = static_cast<uint8_t>(f->type_type());
  if (tag > kTypeTags) {
    return flatbuffer_error_to_engine_error(
        r.error_at(f, "Field", "type_", FlatbufferErrorKind::UnknownUnionTag, tag));
  }
  if (tag == fb::Type_NONE || f->type() == nullptr) {
    return out_of_spec("IPC: field type is mandatory");
  }
  switch (f->type_type()) {
    case fb::Type_Null: return TypedField{ArrowDataType::null(), {}};
    case fb::Type_Int: {
      VEXIL_ASSIGN_OR_RETURN(IntegerType k, integer_type_from_ipc(r, f->type_as_Int()));
      return TypedField{ArrowDataType::from_integer_type(k), {}};
    }
    case fb::Type_FloatingPoint: {
      const fb::FloatingPoint* t = f->type_as_FloatingPoint();
      VEXIL_ASSIGN_OR_RETURN(uint16_t p, r.enum16(t, "FloatingPoint", "precision", t->precision(), 3));
      // enum16 has limited `p` to 0, 1 or 2, so the last arm can only mean 2, the 64-bit float.
      const ArrowDataType dt = p == 0   ? ArrowDataType::float16()
                               : p == 1 ? ArrowDataType::float32()
                                        : ArrowDataType::float64();
      return TypedField{dt, {}};
    }
    case fb::Type_Binary: return TypedField{ArrowDataType::binary(), {}};
    case fb::Type_Utf8: return TypedField{ArrowDataType::utf8(), {}};
    case fb::Type_Bool: return TypedField{ArrowDataType::boolean(), {}};
    case fb::Type_Decimal: {
      const fb::Decimal* t = f->type_as_Decimal();
      const int32_t width = t->bit_width();
      // Negative width, precision and scale are refused one by one before the width picks the
      // type. Only 128 and 256 are accepted, so a 64-bit decimal ends in the error below.
      if (width < 0) return ipc_format_error(IpcFormatViolation::NegativeFooterLength);
      const int32_t precision = t->precision();
      if (precision < 0) return ipc_format_error(IpcFormatViolation::NegativeFooterLength);
      const int32_t scale = t->scale();
      if (scale < 0) return ipc_format_error(IpcFormatViolation::NegativeFooterLength);
      if (width == 128) return TypedField{ArrowDataType::decimal(precision, scale), {}};
      if (width == 256) return TypedField{ArrowDataType::decimal256(precision, scale), {}};
      return ipc_format_error(IpcFormatViolation::NegativeFooterLength);
    }
    case fb::Type_Date: {
      const fb::Date* t = f->type_as_Date();
      VEXIL_ASSIGN_OR_RETURN(uint16_t u, r.enum16(t, "Date", "unit", t->unit(), 2));
      return TypedField{u == 0 ? ArrowDataType::date32() : ArrowDataType::date64(), {}};
    }
    case fb::Type_Time: {
      const fb::Time* t = f->type_as_Time();
      VEXIL_ASSIGN_OR_RETURN(uint16_t u, r.enum16(t, "Time", "unit", t->unit(), 4));
      const int32_t width = t->bit_width();
      // Seconds and milliseconds (0 and 1) go with 32 bits, microseconds and nanoseconds (2 and 3)
      // with 64. Any other pairing is an error: width 32 with unit 2 reports "Time type with bit
      // width of 32 and unit of Microsecond".
      if (width == 32 && u <= 1) return TypedField{ArrowDataType::time32(time_unit_of(u)), {}};
      if (width == 64 && u >= 2) return TypedField{ArrowDataType::time64(time_unit_of(u)), {}};
      return EngineError::compute("Time type with bit width of {} and unit of {}", width,
                                  time_unit_name(u));
    }
    case fb::Type_Timestamp: {
      const fb::Timestamp* t = f->type_as_Timestamp();
      // A missing timezone yields an empty optional and so a timestamp without one. A present but
      // empty string stays a present value.
      VEXIL_ASSIGN_OR_RETURN(std::optional<NameStr> tz,
                             r.text(t, "Timestamp", "timezone", t->timezone()));
      VEXIL_ASSIGN_OR_RETURN(uint16_t u, r.enum16(t, "Timestamp", "unit", t->unit(), 4));
      return TypedField{ArrowDataType::timestamp(time_unit_of(u), std::move(tz)), {}};
    }
    case fb::Type_Interval: {
      const fb::Interval* t = f->type_as_Interval();
      VEXIL_ASSIGN_OR_RETURN(uint16_t u, r.enum16(t, "Interval", "unit", t->unit(), 3));
      return TypedField{ArrowDataType::interval(static_cast<IntervalUnit>(u)), {}};
    }
    case fb::Type_List:
    case fb::Type_LargeList: {
      VEXIL_ASSIGN_OR_RETURN(auto child, single_child(r, f, "List"));
      IpcField ipc;
      // The child's IPC node is stored even when it holds no dictionary, so that the IPC tree
      // keeps the shape of the type tree.
      ipc.fields.push_back(std::move(child.second));
      ArrowDataType dt = f->type_type() == fb::Type_List
                             ? ArrowDataType::list(std::move(child.first))
                             : ArrowDataType::large_list(std::move(child.first));
      return TypedField{std::move(dt), std::move(ipc)};
    }
    case fb::Type_Struct_: {
      if (f->children() == nullptr) return out_of_spec("IPC: Struct must contain children");
      VEXIL_ASSIGN_OR_RETURN(auto children, all_children(r, f->children()));
      IpcField ipc;
      ipc.fields = std::move(children.second);
      return TypedField{ArrowDataType::struct_(std::move(children.first)), std::move(ipc)};
    }
    case fb::Type_Union: {
      const fb::Union* t = f->type_as_Union();
      VEXIL_ASSIGN_OR_RETURN(uint16_t mode, r.enum16(t, "Union", "mode", t->mode(), 2));
      std::optional<std::vector<int32_t>> ids;
      // The type ids are optional. When the vector is absent `ids` stays empty, which keeps "no
      // ids given" distinct from an empty list of ids.
      if (t->type_ids() != nullptr) ids.emplace(t->type_ids()->begin(), t->type_ids()->end());
      if (f->children() == nullptr) return out_of_spec("IPC: Union must contain children");
      if (f->children()->size() == 0) return out_of_spec("IPC: Union must contain at least one child");
      VEXIL_ASSIGN_OR_RETURN(auto children, all_children(r, f->children()));
      UnionType u;
      u.fields = std::move(children.first);
      u.ids = std::move(ids);
      u.mode = mode == 0 ? UnionMode::Sparse : UnionMode::Dense;
      IpcField ipc;
      ipc.fields = std::move(children.second);
      return TypedField{ArrowDataType::union_(std::move(u)), std::move(ipc)};
    }
    case fb::Type_FixedSizeBinary: {
      const int32_t width = f->type_as_FixedSizeBinary()->byte_width();
      // The width is signed in the format. It must be refused when negative before the cast, which
      // would otherwise turn -1 into a huge size_t.
      if (width < 0) return ipc_format_error(IpcFormatViolation::NegativeFooterLength);
      return TypedField{ArrowDataType::fixed_size_binary(static_cast<size_t>(width)), {}};
    }
    case fb::Type_FixedSizeList: {
      VEXIL_ASSIGN_OR_RETURN(auto child, single_child(r, f, "FixedSizeList"));
      const int32_t size = f->type_as_FixedSizeList()->list_size();
      if (size < 0) return ipc_format_error(IpcFormatViolation::NegativeFooterLength);
      IpcField ipc;
      ipc.fields.push_back(std::move(child.second));
      return TypedField{ArrowDataType::fixed_size_list(std::move(child.first), size), std::move(ipc)};
    }
    case fb::Type_Map: {
      const bool sorted = f->type_as_Map()->keys_sorted();
      VEXIL_ASSIGN_OR_RETURN(auto child, single_child(r, f, "Map"));
      IpcField ipc;
      ipc.fields.push_back(std::move(child.second));
      return TypedField{ArrowDataType::map(std::move(child.first), sorted), std::move(ipc)};
    }
    case fb::Type_Duration: {
      const fb::Duration* t = f->type_as_Duration();
      VEXIL_ASSIGN_OR_RETURN(uint16_t u, r.enum16(t, "Duration", "unit", t->unit(), 4));
      return TypedField{ArrowDataType::duration(time_unit_of(u)), {}};
    }
    case fb::Type_LargeBinary: return TypedField{ArrowDataType::large_binary(), {}};
    case fb::Type_LargeUtf8: return TypedField{ArrowDataType::large_utf8(), {}};
    case fb::Type_BinaryView: return TypedField{ArrowDataType::binary_view(), {}};
    case fb::Type_Utf8View: return TypedField{ArrowDataType::utf8_view(), {}};
    // These tags are known to the format but have no ArrowDataType here. They get an error naming
    // the type, so such a schema never reaches the unreachable marker.
    case fb::Type_RunEndEncoded:
    case fb::Type_ListView:
    case fb::Type_LargeListView:
      return out_of_spec(fmt::format("IPC: the field type {} is not supported",
                                     fb::EnumNameType(f->type_type())));
    default: break;
  }
  VEXIL_UNREACHABLE();
}

// Peels the layers of one field from the outside in: dictionary first, then extension, then the
// plain type. A field with both becomes a dictionary whose values are the extension type. It takes
// up to three nested calls on the same `f`, each with one layer switched off through
// `dictionary_allowed` or `ext`.
Result<TypedField> dtype_from_ipc_field(const TableReader& r, const fb::Field* f,
                                        const std::optional<ExtensionRequest>& ext,
                                        bool dictionary_allowed) {
  const fb::DictionaryEncoding* dict = f->dictionary();
  if (dict != nullptr && dictionary_allowed) {
    if (dict->index_type() == nullptr) return out_of_spec("indexType is mandatory in Dictionary.");
    VEXIL_ASSIGN_OR_RETURN(IntegerType key, integer_type_from_ipc(r, dict->index_type()));
    // Reads the same field again for the type of the values. Passing false is what ends the
    // recursion, because `f` still carries its dictionary table and would enter this branch
    // forever.
    VEXIL_ASSIGN_OR_RETURN(TypedField values, dtype_from_ipc_field(r, f, ext, false));
    // The id goes on the node that already holds the values' children; no extra IPC level is added
    // for the dictionary.
    values.ipc.dict_id = dict->id();
    const bool ordered = dict->is_ordered();
    return TypedField{ArrowDataType::dictionary(key, std::move(values.dtype), ordered),
                      std::move(values.ipc)};
  }
  if (ext) {
    // The extension is dropped for the inner call, which then reads the storage type. The wrapper
    // adds no IPC node either, so the storage type's node is passed on unchanged.
    VEXIL_ASSIGN_OR_RETURN(TypedField inner, dtype_from_ipc_field(r, f, std::nullopt, false));
    ExtensionType e{ext->name, std::move(inner.dtype), ext->metadata};
    return TypedField{ArrowDataType::extension(std::move(e)), std::move(inner.ipc)};
  }
  return dtype_from_type_union(r, f);
}

// Field metadata: read errors are reported (unlike the schema's own metadata); a pair counts only
// with both key and value present; a repeated key takes the later value.
Result<std::optional<FieldMetadata>> field_metadata(const TableReader& r, const KeyValues* kvs) {
  // No metadata vector gives an empty optional, while a vector without usable pairs gives a
  // present, empty map. collect_schema_metadata treats both alike.
  if (kvs == nullptr) return std::optional<FieldMetadata>();
  FieldMetadata m;
  for (flatbuffers::uoffset_t i = 0; i < kvs->size(); ++i) {
    const fb::KeyValue* kv = kvs->Get(i);
    VEXIL_ASSIGN_OR_RETURN(std::optional<NameStr> key, r.text(kv, "KeyValue", "key", kv->key()));
    VEXIL_ASSIGN_OR_RETURN(std::optional<NameStr> value,
                           r.text(kv, "KeyValue", "value", kv->value()));
    if (key && value) m.insert_or_assign(std::move(*key), std::move(*value));
  }
  return std::optional<FieldMetadata>(std::move(m));
}

Result<std::pair<Field, IpcField>> field_from_ipc(const TableReader& r, const fb::Field* f) {
  // Metadata comes first because the extension type is described in it and must be known before
  // the type is built. It is moved into the shared map only at the end, after
  // extension_from_metadata has read it.
  VEXIL_ASSIGN_OR_RETURN(std::optional<FieldMetadata> metadata,
                         field_metadata(r, f->custom_metadata()));
  std::optional<ExtensionRequest> ext;
  if (metadata) {
    if (std::optional<ExtensionInfo> info = extension_from_metadata(*metadata)) {
      ext = ExtensionRequest{info->name, info->metadata};
    }
  }
  VEXIL_ASSIGN_OR_RETURN(TypedField typed, dtype_from_ipc_field(r, f, ext, true));
  // The name is read after the type, so a field with faults in both reports the type error.
  VEXIL_ASSIGN_OR_RETURN(std::optional<NameStr> name, r.text(f, "Field", "name", f->name()));
  if (!name) return out_of_spec("IPC: Every field in IPC must have a name");
  FieldMetadataRef shared;
  if (metadata) shared = std::make_shared<const FieldMetadata>(std::move(*metadata));
  Field field(std::move(*name), std::move(typed.dtype), f->nullable(), std::move(shared));
  return std::pair{std::move(field), std::move(typed.ipc)};
}

}  // namespace

// Collects what is readable and reports no error: pairs with a missing part or invalid UTF-8 are
// skipped, and a repeated key takes the later value. When nothing remains the result is nullopt,
// so callers never receive an empty map.
std::optional<FieldMetadata> collect_schema_metadata(
    const flatbuffers::Vector<flatbuffers::Offset<fb::KeyValue>>* kvs) {
  if (kvs == nullptr) return std::nullopt;
  FieldMetadata m;
  for (flatbuffers::uoffset_t i = 0; i < kvs->size(); ++i) {
    const fb::KeyValue* kv = kvs->Get(i);
    const FbString* key = kv->key();
    const FbString* value = kv->value();
    if (key == nullptr || value == nullptr) continue;
    if (!is_valid_utf8(key->string_view()) || !is_valid_utf8(value->string_view())) continue;
    m.insert_or_assign(NameStr(key->string_view()), NameStr(value->string_view()));
  }
  if (m.empty()) return std::nullopt;
  return m;
}

// `schema` must be a verified table inside the buffer that starts at `base`. The schema and
// `info.fields` are filled side by side, so position i in one belongs to position i in the other.
// The first bad field ends the read and no partial schema is returned.
Result<IpcSchema> schema_from_ipc_table(const uint8_t* base, const fb::Schema* schema) {
  const TableReader r(base);
  const Fields* fields = schema->fields();
  if (fields == nullptr) return ipc_format_error(IpcFormatViolation::MissingFields);
  IpcSchema out;
  out.schema.reserve(fields->size());
  out.info.fields.reserve(fields->size());
  for (flatbuffers::uoffset_t i = 0; i < fields->size(); ++i) {
    VEXIL_ASSIGN_OR_RETURN(auto field, field_from_ipc(r, fields->Get(i)));
    // A repeated name would leave the schema shorter than its IPC layout: refused.
    if (out.schema.contains(field.first.name.view())) {
      return out_of_spec(fmt::format("IPC: the schema holds the field name {} twice",
                                     debug_str(field.first.name.view())));
    }
    // The name is copied before the field is moved into the schema, since the key and the field
    // each need their own.
    NameStr name = field.first.name;
    out.schema.insert(std::move(name), std::move(field.first));
    out.info.fields.push_back(std::move(field.second));
  }
  // The format numbers little endian as 0 and big endian as 1. Other values are refused instead of
  // being taken for big endian.
  VEXIL_ASSIGN_OR_RETURN(uint16_t endianness,
                         r.enum16(schema, "Schema", "endianness", schema->endianness(), 2));
  out.info.little_endian = endianness == 0;
  out.metadata = collect_schema_metadata(schema->custom_metadata());
  return out;
}

// Decodes a bare Message flatbuffer in a fixed order: verify the bytes, check the header tag, make
// sure the header is a Schema, then hand the table to schema_from_ipc_table. No accessor may run
// before the verification, because generated accessors follow offsets without checks.
Result<IpcSchema> schema_from_ipc_message(std::span<const uint8_t> bytes) {
  // The verifier bounds every offset, length and the nesting depth before anything is read; a
  // buffer it cannot hold at all (2 GiB or more) is refused the same way.
  const bool fits = bytes.size() < static_cast<size_t>(FLATBUFFERS_MAX_BUFFER_SIZE);
  bool verified = false;
  // Empty or oversized input never reaches the verifier. `verified` stays false and the input gets
  // the same error as a malformed buffer.
  if (fits && !bytes.empty()) {
    flatbuffers::Verifier verifier(bytes.data(), bytes.size());
    verified = fb::VerifyMessageBuffer(verifier);
  }
  if (!verified) {
    FlatbufferError e;
    e.type_name = "[MessageRef]";
    e.method = "read_as_root";
    e.kind = FlatbufferErrorKind::InvalidOffset;
    return EngineError::compute("out-of-spec: Unable deserialize message: {}", e.debug());
  }
  const fb::Message* message = fb::GetMessage(bytes.data());
  const TableReader r(bytes.data());
  const auto tag = static_cast<uint8_t>(message->header_type());
  // As with field types, the verifier lets unknown union tags pass, so they are refused here with
  // the location of the message.
  if (tag > kHeaderTags) {
    return flatbuffer_error_to_engine_error(
        r.error_at(message, "Message", "header", FlatbufferErrorKind::UnknownUnionTag, tag));
  }
  if (tag == fb::MessageHeader_NONE || message->header() == nullptr) {
    return out_of_spec("Unable to convert header to a schema");
  }
  // The typed accessor returns null when the tag names another kind of message. A record batch,
  // for example, passes the tag check above and is turned away here.
  const fb::Schema* schema = message->header_as_Schema();
  if (schema == nullptr) return EngineError::compute("The message is expected to be a Schema message");
  return schema_from_ipc_table(bytes.data(), schema);
}

// Builds the IPC node tree for a type and numbers its dictionaries from `counter`, which is
// advanced in place. Children are visited in order, so a struct of two dictionary fields starting
// at 0 gives them ids 0 and 1 and leaves the counter at 2.
IpcField ipc_field_for_dtype(const ArrowDataType& dtype, int64_t& counter) {
  IpcField out;
  switch (dtype.tag()) {
    case ArrowTypeTag::Extension:
      // An extension adds no level of its own: the result is the node of its storage type.
      return ipc_field_for_dtype(dtype.extension_type().inner, counter);
    case ArrowTypeTag::List:
    case ArrowTypeTag::LargeList:
    case ArrowTypeTag::FixedSizeList:
    case ArrowTypeTag::Map:
      out.fields.push_back(ipc_field_for_dtype(dtype.child().dtype, counter));
      break;
    case ArrowTypeTag::Struct:
      for (const Field& f : dtype.fields()) out.fields.push_back(ipc_field_for_dtype(f.dtype, counter));
      break;
    case ArrowTypeTag::Union:
      for (const Field& f : dtype.union_type().fields)
        out.fields.push_back(ipc_field_for_dtype(f.dtype, counter));
      break;
    case ArrowTypeTag::Dictionary:
      // The id is taken before the values are visited, so an outer dictionary gets a lower number
      // than one nested in its values: 0 outside and 1 inside when the counter starts at 0.
      out.dict_id = counter++;
      out.fields.push_back(ipc_field_for_dtype(dtype.dictionary_values(), counter));
      break;
    default: break;
  }
  return out;
}

std::vector<IpcField> ipc_fields_for_schema(const ArrowFieldSchema& schema) {
  // One counter runs through all columns, which keeps the ids unique within the schema. For a
  // dictionary column, an integer column and a list of dictionaries, the ids are 0, none, and 1 on
  // the list's child. Starting over for each column would give different dictionaries the same id.
  int64_t counter = 0;
  std::vector<IpcField> out;
  out.reserve(schema.len());
  for (const auto& [name, field] : schema) out.push_back(ipc_field_for_dtype(field.dtype, counter));
  return out;
}

}  // namespace vexil::arrow::ipc
