/// IPC Schema reading: field types, dictionaries and extensions, metadata, and the error texts of
/// defective messages.
#include "vexil-arrow/io/ipc/read/schema.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "format_generated.h"
#include "vexil-testing/testing.h"

namespace vexil::arrow::ipc {
namespace {

using flatbuffers::FlatBufferBuilder;
using flatbuffers::Offset;
using FieldList = std::vector<Offset<fb::Field>>;

// Builds a Message whose Schema holds the fields `make` adds; `endianness` as stored.
std::vector<uint8_t> schema_message(const std::function<FieldList(FlatBufferBuilder&)>& make,
                                    int16_t endianness = 0, bool with_fields = true) {
  FlatBufferBuilder b;
  FieldList fields = make(b);
  // A default Offset is zero, which flatbuffers stores as an absent field. With `with_fields`
  // false the Schema therefore has no field vector at all, which the reader treats differently
  // from a vector of length zero.
  Offset<flatbuffers::Vector<Offset<fb::Field>>> vec;
  if (with_fields) vec = b.CreateVector(fields);
  auto schema = fb::CreateSchema(b, endianness, vec);
  auto msg = fb::CreateMessage(b, 4, fb::MessageHeader_Schema, schema.Union());
  b.Finish(msg);
  // The builder owns the finished bytes and frees them on return, so they are copied into the
  // result here.
  return {b.GetBufferPointer(), b.GetBufferPointer() + b.GetSize()};
}

// Builds one Field table. `type.Union()` drops the table type T, so nothing here checks that `tag`
// names the same type as the table passed in; the caller must keep the two in step. Child fields,
// dictionary and metadata must already be finished in the same builder, since their offsets mean
// nothing in another one.
template <class T>
Offset<fb::Field> field(FlatBufferBuilder& b, const char* name, fb::Type tag, Offset<T> type,
                        bool nullable = true, FieldList children = {},
                        Offset<fb::DictionaryEncoding> dict = 0,
                        Offset<flatbuffers::Vector<Offset<fb::KeyValue>>> meta = 0) {
  // A null name leaves the name out of the table, which is not the same as an empty string.
  // Strings and vectors are created before CreateField because flatbuffers does not allow them to
  // be built inside an open table.
  auto n = name ? b.CreateString(name) : Offset<flatbuffers::String>();
  // An empty child list becomes an absent vector. A test that needs a vector that is present but
  // empty has to call CreateField itself, as the map case below does.
  auto c = children.empty() ? Offset<flatbuffers::Vector<Offset<fb::Field>>>() : b.CreateVector(children);
  return fb::CreateField(b, n, nullable, tag, type.Union(), dict, c, meta);
}

// The width and sign are stored unchecked, so the defect cases can ask for 12 bits or an unsigned
// 128.
Offset<fb::Field> int_field(FlatBufferBuilder& b, const char* name, int bits, bool is_signed) {
  return field(b, name, fb::Type_Int, fb::CreateInt(b, bits, is_signed));
}

// Fields are matched by position: the n-th field pushed is compared with `want[n]` and
// `s.info.fields[n]`, so a new field must go into both lists at the same place and the fixed
// indexes at the end must follow.
TEST(IpcSchemaTest, ReadsFlatAndNestedTypesWithTheirLayout) {
  const auto bytes = schema_message([](FlatBufferBuilder& b) {
    FieldList out;
    out.push_back(int_field(b, "i", 32, true));
    // The one field stored as not nullable; the check on `is_nullable` after the loop looks it up
    // by name.
    out.push_back(field(b, "s", fb::Type_Utf8, fb::CreateUtf8(b), false));
    out.push_back(field(b, "ts", fb::Type_Timestamp, fb::CreateTimestamp(b, 2, b.CreateString("UTC"))));
    // Time, Date and FloatingPoint are created without arguments, so their units and widths are
    // the format's defaults: they read as Time32(Millisecond), Date64 and Float16.
    out.push_back(field(b, "t", fb::Type_Time, fb::CreateTime(b)));
    out.push_back(field(b, "d", fb::Type_Date, fb::CreateDate(b)));
    out.push_back(field(b, "f", fb::Type_FloatingPoint, fb::CreateFloatingPoint(b)));
    out.push_back(field(b, "dec", fb::Type_Decimal, fb::CreateDecimal(b, 10, 2)));
    // A list has one item type. The second child is there to show that the reader takes the first
    // and drops the rest, both in the dtype and in the layout, where field 7 has a single child.
    FieldList item{int_field(b, "item", 64, true), int_field(b, "ignored", 8, true)};
    out.push_back(field(b, "l", fb::Type_List, fb::CreateList(b), true, item));
    // Id 7, an Int8 index and the ordered flag. The field's own type, Utf8, becomes the value
    // type, which gives Dictionary(Int8, Utf8, true) with dict_id 7.
    auto dict = fb::CreateDictionaryEncoding(b, 7, fb::CreateInt(b, 8, true), true);
    out.push_back(field(b, "cat", fb::Type_Utf8, fb::CreateUtf8(b), true, {}, dict));
    FieldList members{field(b, "a", fb::Type_Bool, fb::CreateBool(b))};
    out.push_back(field(b, "st", fb::Type_Struct_, fb::CreateStruct_(b), true, members));
    return out;
  });
  ASSERT_OK_AND_ASSIGN(IpcSchema s, schema_from_ipc_message(bytes));
  const std::vector<std::string> want = {
      "Int32", "Utf8", "Timestamp(Microsecond, Some(\"UTC\"))", "Time32(Millisecond)", "Date64",
      "Float16", "Decimal(10, 2)",
      "LargeList(Field { name: \"item\", dtype: Int64, is_nullable: true, metadata: None })",
      "Dictionary(Int8, Utf8, true)",
      "Struct([Field { name: \"a\", dtype: Boolean, is_nullable: true, metadata: None }])"};
  // Must stop the test on failure: the loop below indexes `want` by position and would run past
  // its end on a longer schema.
  ASSERT_EQ(s.schema.len(), want.size());
  size_t i = 0;
  for (const auto& [name, f] : s.schema) {
    SCOPED_TRACE(name.view());
    // List and LargeList differ only in the tag: compare the List through its LargeList text.
    std::string got = f.dtype.debug();
    if (f.dtype.is(ArrowTypeTag::List)) got = "Large" + got;
    EXPECT_EQ(got, want[i]);
    ++i;
  }
  EXPECT_FALSE(s.schema.get("s")->is_nullable);
  EXPECT_TRUE(s.info.little_endian);
  EXPECT_FALSE(s.metadata.has_value());
  ASSERT_EQ(s.info.fields.size(), want.size());
  EXPECT_EQ(s.info.fields[7].fields.size(), 1u);
  EXPECT_EQ(s.info.fields[8].dict_id, 7);
  // The reader's layout has no child for the dictionary values when they are plain Utf8.
  // ipc_fields_for_schema differs here: it lists the values as one child, as the last test in this
  // group shows.
  EXPECT_TRUE(s.info.fields[8].fields.empty());
  EXPECT_EQ(s.info.fields[9].fields.size(), 1u);
}

TEST(IpcSchemaTest, ExtensionNamesWrapTheStorageTypeAndKeepTheirKeys) {
  // Builds the same field twice, once plain and once with a dictionary encoding, so that the two
  // results differ only in where the extension ends up.
  auto make = [](bool dictionary) {
    return schema_message([dictionary](FlatBufferBuilder& b) {
      // Three pairs are stored but the last has no value, so two entries are expected in the field
      // metadata. The extension keys count among them: they are used for the type and also kept.
      std::vector<Offset<fb::KeyValue>> kvs{
          fb::CreateKeyValue(b, b.CreateString("ARROW:extension:name"), b.CreateString("x")),
          fb::CreateKeyValue(b, b.CreateString("ARROW:extension:metadata"), b.CreateString("m")),
          fb::CreateKeyValue(b, b.CreateString("no value"))};
      auto meta = b.CreateVector(kvs);
      Offset<fb::DictionaryEncoding> dict;
      if (dictionary) dict = fb::CreateDictionaryEncoding(b, 0, fb::CreateInt(b, 8, true));
      return FieldList{field(b, "e", fb::Type_Int, fb::CreateInt(b, 32, true), true, {}, dict, meta)};
    });
  };
  ASSERT_OK_AND_ASSIGN(IpcSchema plain, schema_from_ipc_message(make(false)));
  const Field& f = *plain.schema.get("e");
  ASSERT_TRUE(f.dtype.is(ArrowTypeTag::Extension));
  EXPECT_EQ(f.dtype.extension_type().name.view(), "x");
  EXPECT_EQ(f.dtype.extension_type().inner, ArrowDataType::int32());
  EXPECT_EQ(*f.dtype.extension_type().metadata, "m");
  ASSERT_TRUE(f.metadata);
  EXPECT_EQ(f.metadata->size(), 2u);
  ASSERT_OK_AND_ASSIGN(IpcSchema dict, schema_from_ipc_message(make(true)));
  const ArrowDataType& d = dict.schema.get("e")->dtype;
  // With a dictionary the extension applies to the values and the dictionary stays outermost:
  // Dictionary(Int8, Extension(x, Int32)), not an extension around a dictionary.
  ASSERT_TRUE(d.is(ArrowTypeTag::Dictionary));
  EXPECT_EQ(d.dictionary_key(), IntegerType::Int8);
  EXPECT_TRUE(d.dictionary_values().is(ArrowTypeTag::Extension));
  // Id 0 is a real id and must not be taken for a missing one.
  EXPECT_EQ(dict.info.fields[0].dict_id, 0);
}

TEST(IpcSchemaTest, SchemaMetadataSkipsIncompletePairsAndEndiannessIsRead) {
  FlatBufferBuilder b;
  // The key "k" occurs twice around a pair without a value. The incomplete pair is dropped and the
  // later "k" replaces the earlier, so one entry with the value "last" remains.
  std::vector<Offset<fb::KeyValue>> kvs{
      fb::CreateKeyValue(b, b.CreateString("k"), b.CreateString("first")),
      fb::CreateKeyValue(b, b.CreateString("lonely")),
      fb::CreateKeyValue(b, b.CreateString("k"), b.CreateString("last"))};
  auto meta = b.CreateVector(kvs);
  // The field vector is present with length zero, so this reads as an empty schema, not as the
  // MissingFields error. The endianness value 1 is what turns `little_endian` off.
  auto schema = fb::CreateSchema(b, 1, b.CreateVector(FieldList{}), meta);
  b.Finish(fb::CreateMessage(b, 4, fb::MessageHeader_Schema, schema.Union()));
  // Reads straight from the builder's memory without a copy, which works because `b` lives until
  // the end of the test.
  ASSERT_OK_AND_ASSIGN(IpcSchema s, schema_from_ipc_message({b.GetBufferPointer(), b.GetSize()}));
  EXPECT_TRUE(s.schema.empty());
  EXPECT_FALSE(s.info.little_endian);
  ASSERT_TRUE(s.metadata);
  ASSERT_EQ(s.metadata->size(), 1u);
  EXPECT_EQ(s.metadata->begin()->second.view(), "last");
}

// Makes messages whose header is not a Schema. For RecordBatch a real table is attached; for any
// other tag the header offset stays zero, so the message has a tag and no header.
std::vector<uint8_t> message_with_header(fb::MessageHeader tag) {
  FlatBufferBuilder b;
  Offset<void> header;
  if (tag == fb::MessageHeader_RecordBatch) header = fb::CreateRecordBatch(b, 3).Union();
  b.Finish(fb::CreateMessage(b, 4, tag, header));
  return {b.GetBufferPointer(), b.GetBufferPointer() + b.GetSize()};
}

// Returns a fixed text on success, so an input that is wrongly accepted shows up as a failed text
// comparison. The kind is checked with EXPECT, which lets the message still be returned and
// compared.
std::string error_of(const std::vector<uint8_t>& bytes) {
  Result<IpcSchema> r = schema_from_ipc_message(bytes);
  if (r) return "no error";
  EXPECT_EQ(r.error().kind(), ErrorKind::ComputeError);
  return std::string(r.error().message());
}

TEST(IpcSchemaTest, DefectiveMessagesGiveTheirTexts) {
  using Make = std::function<FieldList(FlatBufferBuilder&)>;
  struct Case {
    const char* what;
    Make make;
    std::string want;
  };
  // `want` may be just a part of the full message, because the loop below searches for it. This is
  // needed where the text contains a byte offset that depends on how the builder laid out the
  // message.
  const std::vector<Case> cases = {
      {"integer width 12", [](FlatBufferBuilder& b) { return FieldList{int_field(b, "x", 12, true)}; },
       "out-of-spec: IPC: indexType can only be 8, 16, 32, 64 or 128."},
      {"unsigned 128", [](FlatBufferBuilder& b) { return FieldList{int_field(b, "x", 128, false)}; },
       "out-of-spec: IPC: indexType can only be 8, 16, 32, 64 or 128."},
      {"time 64 seconds",
       [](FlatBufferBuilder& b) {
         return FieldList{field(b, "x", fb::Type_Time, fb::CreateTime(b, 0, 64))};
       },
       "Time type with bit width of 64 and unit of Second"},
      {"no type, no name",
       [](FlatBufferBuilder& b) {
         // The field lacks both its type and its name. The expected text is about the type, which
         // fixes the order of the two checks.
         return FieldList{fb::CreateField(b, 0, true, fb::Type_NONE, 0)};
       },
       "out-of-spec: IPC: field type is mandatory"},
      {"no name",
       [](FlatBufferBuilder& b) { return FieldList{int_field(b, nullptr, 8, true)}; },
       "out-of-spec: IPC: Every field in IPC must have a name"},
      {"decimal width 64",
       [](FlatBufferBuilder& b) {
         return FieldList{field(b, "x", fb::Type_Decimal, fb::CreateDecimal(b, 5, 1, 64))};
       },
       "out-of-spec: NegativeFooterLength"},
      {"negative scale",
       [](FlatBufferBuilder& b) {
         return FieldList{field(b, "x", fb::Type_Decimal, fb::CreateDecimal(b, 5, -1))};
       },
       "out-of-spec: NegativeFooterLength"},
      {"map without entries",
       [](FlatBufferBuilder& b) {
         // `field()` would turn an empty child list into an absent vector, so the table is made
         // directly to get a vector that exists and holds nothing.
         auto children = b.CreateVector(FieldList{});
         return FieldList{fb::CreateField(b, b.CreateString("m"), true, fb::Type_Map,
                                          fb::CreateMap(b).Union(), 0, children)};
       },
       "out-of-spec: IPC: Map must contain one child"},
      {"list without children",
       [](FlatBufferBuilder& b) { return FieldList{field(b, "l", fb::Type_List, fb::CreateList(b))}; },
       "out-of-spec: IPC: List must contain children"},
      {"union without children",
       [](FlatBufferBuilder& b) { return FieldList{field(b, "u", fb::Type_Union, fb::CreateUnion(b))}; },
       "out-of-spec: IPC: Union must contain children"},
      {"dictionary without index type",
       [](FlatBufferBuilder& b) {
         auto dict = fb::CreateDictionaryEncoding(b, 1);
         return FieldList{field(b, "d", fb::Type_Utf8, fb::CreateUtf8(b), true, {}, dict)};
       },
       "out-of-spec: indexType is mandatory in Dictionary."},
      {"run-end encoded",
       [](FlatBufferBuilder& b) {
         return FieldList{field(b, "r", fb::Type_RunEndEncoded, fb::CreateRunEndEncoded(b))};
       },
       "out-of-spec: IPC: the field type RunEndEncoded is not supported"},
      {"repeated name",
       [](FlatBufferBuilder& b) {
         // The two fields have different types, Int8 and Int16; the equal name alone is the error.
         return FieldList{int_field(b, "a", 8, true), int_field(b, "a", 16, true)};
       },
       "out-of-spec: IPC: the schema holds the field name \"a\" twice"},
      {"floating point precision 3",
       [](FlatBufferBuilder& b) {
         return FieldList{field(b, "x", fb::Type_FloatingPoint, fb::CreateFloatingPoint(b, 3))};
       },
       "parquet error: Error { source_location: ErrorLocation { type_: \"FloatingPoint\", method: "
       "\"precision\", byte_offset: "},
      {"name not UTF-8",
       [](FlatBufferBuilder& b) {
         // The byte 0xFF can never occur in UTF-8. One good byte comes before it, hence
         // valid_up_to 1, and the bad sequence is one byte long, hence error_len 1.
         return FieldList{fb::CreateField(b, b.CreateString("a\xff"), true, fb::Type_Bool,
                                          fb::CreateBool(b).Union())};
       },
       "error_kind: InvalidUtf8 { source: Utf8Error { valid_up_to: 1, error_len: Some(1) } } }"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string got = error_of(schema_message(c.make));
    EXPECT_NE(got.find(c.want), std::string::npos) << got;
  }
  // The absent field vector is compared for the whole text. It cannot go in the table above,
  // because those cases are all built with the vector present.
  EXPECT_EQ(error_of(schema_message([](FlatBufferBuilder&) { return FieldList{}; }, 0, false)),
            "out-of-spec: MissingFields");
  // The endianness 7 is neither of the two values the other tests use, 0 and 1, and must be
  // refused rather than taken as one of them.
  EXPECT_NE(error_of(schema_message([](FlatBufferBuilder&) { return FieldList{}; }, 7))
                .find("method: \"endianness\""),
            std::string::npos);
  EXPECT_EQ(error_of(message_with_header(fb::MessageHeader_RecordBatch)),
            "The message is expected to be a Schema message");
  EXPECT_EQ(error_of(message_with_header(fb::MessageHeader_NONE)),
            "out-of-spec: Unable to convert header to a schema");
  const std::string root =
      "out-of-spec: Unable deserialize message: Error { source_location: ErrorLocation { type_: "
      "\"[MessageRef]\", method: \"read_as_root\", byte_offset: 0 }, error_kind: InvalidOffset }";
  // A flatbuffer starts with a four-byte root offset, so neither three bytes nor none can hold a
  // root, and both give the same error.
  EXPECT_EQ(error_of({1, 2, 3}), root);
  EXPECT_EQ(error_of({}), root);
}

TEST(IpcSchemaTest, EveryTruncationOrByteFlipIsAnErrorOrASchemaNeverACrash) {
  const auto bytes = schema_message([](FlatBufferBuilder& b) {
    FieldList item{int_field(b, "item", 64, true)};
    return FieldList{int_field(b, "i", 32, true), field(b, "l", fb::Type_List, fb::CreateList(b), true, item)};
  });
  // A message cut short is refused, never read as a smaller schema.
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    EXPECT_FALSE(schema_from_ipc_message(std::span(bytes.data(), cut)).has_value()) << "cut at " << cut;
  }
  // XOR with 0xA5 changes four bits, so the byte always differs from the original. The result is
  // ignored on purpose: a flip inside a name, for example, may still give a valid schema, and what
  // is tested is that the call returns.
  for (size_t i = 0; i < bytes.size(); ++i) {
    std::vector<uint8_t> flipped = bytes;
    flipped[i] ^= 0xA5;
    (void)schema_from_ipc_message(flipped);
  }
}

TEST(IpcSchemaTest, DefaultLayoutNumbersDictionariesInPreOrder) {
  ArrowFieldSchema s;
  auto utf8_dict = [](IntegerType k) { return ArrowDataType::dictionary(k, ArrowDataType::utf8(), false); };
  s.insert("a", Field("a", utf8_dict(IntegerType::Int32), true));
  s.insert("b", Field("b", ArrowDataType::struct_({Field("x", utf8_dict(IntegerType::Int8), true),
                                                   Field("y", ArrowDataType::int64(), true)}),
                      true));
  s.insert("c", Field("c", ArrowDataType::dictionary(IntegerType::Int16, utf8_dict(IntegerType::Int8), false),
                      true));
  // Ids are handed out on the way down, a parent before its children. Column a takes 0; the struct
  // b takes none but its x takes 1; c takes 2 and then the dictionary inside its values takes 3.
  const std::vector<IpcField> got = ipc_fields_for_schema(s);
  // A default IpcField has no children and no dictionary id; it stands for each field that needs
  // neither.
  const IpcField leaf;
  const std::vector<IpcField> want = {
      IpcField{{leaf}, 0},
      IpcField{{IpcField{{leaf}, 1}, leaf}, std::nullopt},
      IpcField{{IpcField{{leaf}, 3}}, 2},
  };
  EXPECT_EQ(got, want);
}

}  // namespace
}  // namespace vexil::arrow::ipc
