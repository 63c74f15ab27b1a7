/// Writing IPC Schema messages with the flatbuffer builder.
#include "vexil-arrow/io/ipc/write/schema.h"

#include "vexil-arrow/io/ipc/write/schema_internal.h"

#include "format_generated.h"
#include "vexil-error/panic.h"

namespace vexil::arrow::ipc {

namespace {

namespace f = ::vexil::arrow::ipc::fb;
using Builder = flatbuffers::FlatBufferBuilder;
using KeyValues = std::vector<flatbuffers::Offset<f::KeyValue>>;

// The written type of an extension field is its storage type, so the extension's name and metadata
// travel as key-value entries of the field. The name entry is added in both cases, the metadata
// entry only when the type has metadata. Strings and KeyValue tables must be complete in `b`
// before the Field table is begun, because flatbuffers tables cannot be nested while being built.
void write_extension_metadata(Builder& b, const ExtensionType& ext, KeyValues& out) {
  if (ext.metadata) {
    out.push_back(f::CreateKeyValue(b, b.CreateString(std::string(kExtensionMetadataKey)),
                                    b.CreateString(std::string(ext.metadata->view()))));
  }
  out.push_back(f::CreateKeyValue(b, b.CreateString(std::string(kExtensionNameKey)),
                                  b.CreateString(std::string(ext.name.view()))));
}

// Steps through Dictionary and Extension layers to the type that is written.
const ArrowDataType& written_type(const ArrowDataType& t) {
  // The loop peels layers in whatever order they are nested: a Dictionary whose values are an
  // Extension over Utf8 ends at Utf8. The result refers into `t` and lives no longer than it.
  const ArrowDataType* p = &t;
  for (;;) {
    if (p->is(ArrowTypeTag::Dictionary)) {
      p = &p->dictionary_values();
    } else if (p->is(ArrowTypeTag::Extension)) {
      p = &p->extension_type().inner;
    } else {
      return *p;
    }
  }
}

// Returns the union tag together with the offset of the matching table; the two must reach
// CreateField as a pair, since a reader picks the table type by the tag. Nested types get only
// their own table here, and `serialize_ipc_field` adds their children. Dictionary and Extension
// have no case, so the caller strips them with `written_type` first.
std::pair<f::Type, flatbuffers::Offset<void>> type_member(Builder& b, const ArrowDataType& t) {
  auto u = [](auto offset) { return offset.Union(); };
  auto integer = [&](int width, bool is_signed) {
    return std::pair{f::Type_Int, u(f::CreateInt(b, width, is_signed))};
  };
  switch (t.tag()) {
    case ArrowTypeTag::Null: return {f::Type_Null, u(f::CreateNull(b))};
    case ArrowTypeTag::Boolean: return {f::Type_Bool, u(f::CreateBool(b))};
    case ArrowTypeTag::Int8: return integer(8, true);
    case ArrowTypeTag::Int16: return integer(16, true);
    case ArrowTypeTag::Int32: return integer(32, true);
    case ArrowTypeTag::Int64: return integer(64, true);
    case ArrowTypeTag::Int128: return integer(128, true);
    case ArrowTypeTag::UInt8: return integer(8, false);
    case ArrowTypeTag::UInt16: return integer(16, false);
    case ArrowTypeTag::UInt32: return integer(32, false);
    case ArrowTypeTag::UInt64: return integer(64, false);
    // The argument is the format's precision code, 0 half, 1 single and 2 double, not a width in
    // bits.
    case ArrowTypeTag::Float16: return {f::Type_FloatingPoint, u(f::CreateFloatingPoint(b, 0))};
    case ArrowTypeTag::Float32: return {f::Type_FloatingPoint, u(f::CreateFloatingPoint(b, 1))};
    case ArrowTypeTag::Float64: return {f::Type_FloatingPoint, u(f::CreateFloatingPoint(b, 2))};
    case ArrowTypeTag::Timestamp: {
      // Without a timezone the null offset leaves the field out of the table, which readers can
      // tell apart from an empty string. The unit's enumerator value goes into the file as it is,
      // here and for Time, Duration and Interval, so renumbering those enums would change what
      // written files mean.
      auto tz = t.timezone() ? b.CreateString(std::string(t.timezone()->view())) : flatbuffers::Offset<flatbuffers::String>();
      return {f::Type_Timestamp, u(f::CreateTimestamp(b, int16_t(t.time_unit()), tz))};
    }
    // The unit code is 0 for days and 1 for milliseconds.
    case ArrowTypeTag::Date32: return {f::Type_Date, u(f::CreateDate(b, 0))};
    case ArrowTypeTag::Date64: return {f::Type_Date, u(f::CreateDate(b, 1))};
    case ArrowTypeTag::Time32: return {f::Type_Time, u(f::CreateTime(b, int16_t(t.time_unit()), 32))};
    case ArrowTypeTag::Time64: return {f::Type_Time, u(f::CreateTime(b, int16_t(t.time_unit()), 64))};
    case ArrowTypeTag::Duration: return {f::Type_Duration, u(f::CreateDuration(b, int16_t(t.time_unit())))};
    case ArrowTypeTag::Interval: return {f::Type_Interval, u(f::CreateInterval(b, int16_t(t.interval_unit())))};
    case ArrowTypeTag::Binary: return {f::Type_Binary, u(f::CreateBinary(b))};
    case ArrowTypeTag::FixedSizeBinary:
      return {f::Type_FixedSizeBinary, u(f::CreateFixedSizeBinary(b, int32_t(t.fixed_size())))};
    case ArrowTypeTag::LargeBinary: return {f::Type_LargeBinary, u(f::CreateLargeBinary(b))};
    case ArrowTypeTag::Utf8: return {f::Type_Utf8, u(f::CreateUtf8(b))};
    case ArrowTypeTag::LargeUtf8: return {f::Type_LargeUtf8, u(f::CreateLargeUtf8(b))};
    case ArrowTypeTag::List: return {f::Type_List, u(f::CreateList(b))};
    case ArrowTypeTag::FixedSizeList:
      return {f::Type_FixedSizeList, u(f::CreateFixedSizeList(b, int32_t(t.fixed_size())))};
    case ArrowTypeTag::LargeList: return {f::Type_LargeList, u(f::CreateLargeList(b))};
    case ArrowTypeTag::Struct: return {f::Type_Struct_, u(f::CreateStruct_(b))};
    case ArrowTypeTag::Map: return {f::Type_Map, u(f::CreateMap(b, t.map_keys_sorted()))};
    case ArrowTypeTag::Decimal:
      // Both decimal kinds share one table type; only the last argument, the bit width, tells a
      // reader whether a value takes 16 or 32 bytes.
      return {f::Type_Decimal, u(f::CreateDecimal(b, int32_t(t.precision()), int32_t(t.scale()), 128))};
    case ArrowTypeTag::Decimal256:
      return {f::Type_Decimal, u(f::CreateDecimal(b, int32_t(t.precision()), int32_t(t.scale()), 256))};
    case ArrowTypeTag::BinaryView: return {f::Type_BinaryView, u(f::CreateBinaryView(b))};
    case ArrowTypeTag::Utf8View: return {f::Type_Utf8View, u(f::CreateUtf8View(b))};
    case ArrowTypeTag::Union: {
      const UnionType& un = t.union_type();
      // Without explicit ids the vector is absent, and by the format a type id is then the
      // position of the child.
      auto ids = un.ids ? b.CreateVector(*un.ids) : flatbuffers::Offset<flatbuffers::Vector<int32_t>>();
      return {f::Type_Union, u(f::CreateUnion(b, un.mode == UnionMode::Dense ? 1 : 0, ids))};
    }
    default:
      panic("not implemented");
  }
}

// Gives bit width and signedness of the dictionary keys. UInt64 leaves the switch and is answered
// by the final return, so each path yields a value.
std::pair<int32_t, bool> index_type(IntegerType key) {
  switch (key) {
    case IntegerType::Int8: return {8, true};
    case IntegerType::Int16: return {16, true};
    case IntegerType::Int32: return {32, true};
    case IntegerType::Int64: return {64, true};
    case IntegerType::Int128: return {128, true};
    case IntegerType::UInt8: return {8, false};
    case IntegerType::UInt16: return {16, false};
    case IntegerType::UInt32: return {32, false};
    case IntegerType::UInt64: break;
  }
  return {64, false};
}

// Builds one Field and, by recursion, its children, walking the type and the IPC layout in
// parallel. Work goes bottom-up: children, dictionary encoding, key-values, type and name are all
// complete before CreateField begins its table. Moving a string or vector creation into that step
// would break the builder's no-nesting rule.
flatbuffers::Offset<f::Field> serialize_ipc_field(Builder& b, const Field& field, const IpcField& ipc) {
  KeyValues kv;
  if (field.dtype.is(ArrowTypeTag::Extension)) write_extension_metadata(b, field.dtype.extension_type(), kv);
  // `t` decides the type table and the children, while `field.dtype` keeps the outer layer, which
  // is still needed for the dictionary encoding.
  const ArrowDataType& t = written_type(field.dtype);
  if (t.is(ArrowTypeTag::Unknown)) panic("not implemented");
  std::vector<flatbuffers::Offset<f::Field>> children;
  switch (t.tag()) {
    case ArrowTypeTag::List: case ArrowTypeTag::LargeList: case ArrowTypeTag::Map: case ArrowTypeTag::FixedSizeList:
      // These types have one child, so the layout must hold an entry for it; `at` checks this
      // instead of reading past the end.
      children.push_back(serialize_ipc_field(b, t.child(), ipc.fields.at(0)));
      break;
    case ArrowTypeTag::Struct: case ArrowTypeTag::Union: {
      const auto& members = t.fields();
      // Members and layouts are paired by position and the shorter list decides: three members
      // with two layouts give two children.
      for (size_t i = 0; i < std::min(members.size(), ipc.fields.size()); ++i) {
        children.push_back(serialize_ipc_field(b, members[i], ipc.fields[i]));
      }
      break;
    }
    default:
      break;
  }
  flatbuffers::Offset<f::DictionaryEncoding> dictionary;
  // A dictionary field is described by its value type, with the key type only inside the encoding.
  // Int32 keys over Utf8 give the type Utf8 and an encoding whose index is a signed 32-bit Int.
  if (field.dtype.is(ArrowTypeTag::Dictionary)) {
    const ArrowDataType& values = field.dtype.dictionary_values();
    // The values' extension entries go on this same field. They cannot double those added at the
    // top, because a field tagged Dictionary is not tagged Extension.
    if (values.is(ArrowTypeTag::Extension)) write_extension_metadata(b, values.extension_type(), kv);
    // The id is what ties the field to the DictionaryBatch messages carrying its values, so no
    // default could stand in for it.
    if (!ipc.dict_id) panic("All Dictionary types have `dict_id`");
    const auto [width, is_signed] = index_type(field.dtype.dictionary_key());
    dictionary = f::CreateDictionaryEncoding(b, *ipc.dict_id, f::CreateInt(b, width, is_signed),
                                             field.dtype.dictionary_sorted(), 0);
  }
  if (field.metadata) {
    for (const auto& [k, v] : *field.metadata) {
      // The two extension keys come from the extension type alone; copying them from the field's
      // metadata as well could give the same key twice. The skip applies whatever the field's type
      // is.
      if (k.view() == kExtensionNameKey || k.view() == kExtensionMetadataKey) continue;
      kv.push_back(f::CreateKeyValue(b, b.CreateString(std::string(k.view())), b.CreateString(std::string(v.view()))));
    }
  }
  auto [type_type, type] = type_member(b, t);
  auto name = b.CreateString(std::string(field.name.view()));
  // A leaf still gets an empty children vector, whereas empty metadata below is left out of the
  // table altogether.
  auto child_vec = b.CreateVector(children);
  auto meta = kv.empty() ? flatbuffers::Offset<flatbuffers::Vector<flatbuffers::Offset<f::KeyValue>>>()
                         : b.CreateVector(kv);
  return f::CreateField(b, name, field.is_nullable, type_type, type, dictionary, child_vec, meta);
}

}  // namespace

// Only adds tables to `b` and does not finish the buffer, so the caller can place the returned
// offset inside a larger root table such as a Message.
flatbuffers::Offset<fb::Schema> build_ipc_schema_table(flatbuffers::FlatBufferBuilder& b,
                                                      const ArrowFieldSchema& schema,
                                                      const std::vector<IpcField>& fields,
                                                      const FieldMetadata* metadata) {
  std::vector<flatbuffers::Offset<f::Field>> out;
  size_t i = 0;
  // Pairing follows the iteration order of the schema, not the names, so `fields` must be in that
  // same order.
  for (const auto& [name, field] : schema) {
    if (i >= fields.size()) break;
    out.push_back(serialize_ipc_field(b, field, fields[i++]));
  }
  KeyValues kv;
  if (metadata) {
    for (const auto& [k, v] : *metadata) {
      kv.push_back(f::CreateKeyValue(b, b.CreateString(std::string(k.view())), b.CreateString(std::string(v.view()))));
    }
  }
  auto field_vec = b.CreateVector(out);
  auto meta = kv.empty() ? flatbuffers::Offset<flatbuffers::Vector<flatbuffers::Offset<f::KeyValue>>>()
                         : b.CreateVector(kv);
  return f::CreateSchema(b, 0, field_vec, meta);
}

std::vector<uint8_t> encode_ipc_schema_message(const ArrowFieldSchema& schema, const std::vector<IpcField>& fields,
                                               const std::optional<FieldMetadata>& metadata) {
  Builder b;
  auto s = build_ipc_schema_table(b, schema, fields, metadata ? &*metadata : nullptr);
  // 4 is the enumerator of V5, as the format counts versions from 0.
  b.Finish(f::CreateMessage(b, 4, f::MessageHeader_Schema, s.Union(), 0));
  // The builder fills its buffer from the end towards the front, so the bytes start at
  // GetBufferPointer. They are copied because the buffer dies with `b`.
  return std::vector<uint8_t>(b.GetBufferPointer(), b.GetBufferPointer() + b.GetSize());
}

}  // namespace vexil::arrow::ipc
