/// IPC Schema writing: every written schema reads back through the Schema reader with its types,
/// nullability, metadata, dictionaries and extensions; the message header and the panics.
#include "vexil-arrow/io/ipc/write/schema.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "format_generated.h"
#include "vexil-testing/testing.h"

namespace vexil::arrow::ipc {
namespace {

using T = ArrowDataType;

Field field(const char* name, T dtype, bool nullable = true, FieldMetadataRef metadata = nullptr) {
  return Field(NameStr(name), std::move(dtype), nullable, std::move(metadata));
}

ArrowFieldSchema schema_of(std::vector<Field> fields) {
  ArrowFieldSchema s;
  for (Field& f : fields) {
    // The name is copied first because the next statement moves the field away, and `f.name` must
    // not be read once that has happened.
    const NameStr name = f.name;
    s.insert(name, std::move(f));
  }
  return s;
}

// Joins the debug text of the fields in schema order, one per line. The text covers name, dtype,
// nullability and metadata, so comparing two of them checks order as well as content and shows the
// differing field in the failure output.
std::string schema_text(const ArrowFieldSchema& s) {
  std::string out;
  for (const auto& [name, f] : s) out += f.debug() + "\n";
  return out;
}

// Writes the schema with its default layout and reads it back. If reading fails, the error is
// reported and an empty IpcSchema is returned, so the caller's own checks fail instead of reading
// a missing result.
IpcSchema round_trip(const ArrowFieldSchema& schema, const std::optional<FieldMetadata>& metadata = std::nullopt) {
  const std::vector<uint8_t> bytes = encode_ipc_schema_message(schema, ipc_fields_for_schema(schema), metadata);
  auto read = schema_from_ipc_message(bytes);
  EXPECT_TRUE(read.has_value()) << (read ? "" : read.error().display());
  return read ? std::move(*read) : IpcSchema{};
}

TEST(IpcSchemaWriteTest, FlatTypesReadBackEqual) {
  const ArrowFieldSchema schema = schema_of({
      field("n", T::null()),
      field("b", T::boolean(), false),
      field("i8", T::int8()),
      field("i16", T::int16()),
      field("i32", T::int32()),
      field("i64", T::int64(), false),
      field("u8", T::uint8()),
      field("u16", T::uint16()),
      field("u32", T::uint32()),
      field("u64", T::uint64()),
      field("f16", T::float16()),
      field("f32", T::float32()),
      field("f64", T::float64()),
      field("ts", T::timestamp(TimeUnit::Nanosecond, NameStr("Europe/Amsterdam"))),
      field("ts_naive", T::timestamp(TimeUnit::Millisecond)),
      field("d32", T::date32()),
      field("d64", T::date64()),
      field("t32", T::time32(TimeUnit::Millisecond)),
      field("t64", T::time64(TimeUnit::Nanosecond)),
      field("dur", T::duration(TimeUnit::Microsecond)),
      field("bin", T::binary()),
      field("lbin", T::large_binary()),
      field("fsb", T::fixed_size_binary(7)),
      field("s", T::utf8()),
      field("ls", T::large_utf8()),
      field("sv", T::utf8_view()),
      field("bv", T::binary_view()),
      field("dec", T::decimal(38, 9)),
      field("dec256", T::decimal256(50, 3)),
      field("iv_ym", T::interval(IntervalUnit::YearMonth)),
      field("iv_dt", T::interval(IntervalUnit::DayTime)),
      field("iv_mdn", T::interval(IntervalUnit::MonthDayNano)),
  });
  const IpcSchema back = round_trip(schema);
  EXPECT_EQ(schema_text(back.schema), schema_text(schema));
  EXPECT_TRUE(back.info.little_endian);
  // No metadata must read back as no metadata, not as an empty map.
  EXPECT_FALSE(back.metadata.has_value());
}

TEST(IpcSchemaWriteTest, NestedTypesDictionariesAndExtensions) {
  const T inner = T::struct_({field("t", T::utf8_view()), field("b", T::binary_view(), false)});
  // The dictionaries in this test use different key types and ordered flags, UInt32 unordered here
  // and Int8 ordered in "cats", so a writer that fixed either one would be noticed.
  const T dict = T::dictionary(IntegerType::UInt32, T::utf8_view(), false);
  const T ext = T::extension(ExtensionType{NameStr("vexil.test"), T::large_utf8(), NameStr("{\"k\":1}")});
  auto meta = std::make_shared<FieldMetadata>();
  meta->emplace(NameStr("origin"), NameStr("sensor"));
  // The position of each column matters: "cat" is 3 and "cats" is 4 in the layout checks below.
  // The union has the type ids 3 and 7, which do not follow from the positions of its members, so
  // they have to be stored to read back equal.
  const ArrowFieldSchema schema = schema_of({
      field("st", inner),
      field("ll", T::large_list(field("item", T::int64()))),
      field("fsl", T::fixed_size_list(field("item", T::float32(), false), 3)),
      field("cat", dict),
      field("cats", T::large_list(field("item", T::dictionary(IntegerType::Int8, T::large_utf8(), true)))),
      field("ext", ext),
      field("m", T::int32(), true, meta),
      field("map", T::map(field("entries", T::struct_({field("key", T::utf8(), false), field("value", T::float64())}), false),
                          true)),
      field("u", T::union_(UnionType{{field("a", T::int32()), field("b", T::utf8())}, std::vector<int32_t>{3, 7},
                                     UnionMode::Dense})),
  });
  const IpcSchema back = round_trip(schema);
  // The reader keeps the extension's keys in the field metadata; everything else reads back equal.
  ArrowFieldSchema want = schema;
  // The "ext" field was written without field metadata of its own, yet it reads back with both
  // extension keys, so the expected field has to carry them.
  auto ext_keys = std::make_shared<FieldMetadata>();
  ext_keys->emplace(NameStr(std::string(kExtensionMetadataKey)), NameStr("{\"k\":1}"));
  ext_keys->emplace(NameStr(std::string(kExtensionNameKey)), NameStr("vexil.test"));
  // Inserting under an existing name replaces that field in its place. The text comparison below
  // depends on this, because it is sensitive to the order of the columns.
  want.insert(NameStr("ext"), field("ext", ext, true, ext_keys));
  EXPECT_EQ(schema_text(back.schema), schema_text(want));
  // Dictionary ids are numbered in pre-order.
  ASSERT_EQ(back.info.fields.size(), 9u);
  // The struct and the two lists before "cat" hold no dictionaries and use up no ids, so "cat"
  // gets 0. The list "cats" has no id itself; its item gets 1.
  EXPECT_EQ(back.info.fields[3].dict_id, std::optional<int64_t>(0));
  ASSERT_EQ(back.info.fields[4].fields.size(), 1u);
  EXPECT_EQ(back.info.fields[4].fields[0].dict_id, std::optional<int64_t>(1));
}

TEST(IpcSchemaWriteTest, SchemaMetadataAndMessageHeader) {
  FieldMetadata md;
  md.emplace(NameStr("a"), NameStr("1"));
  md.emplace(NameStr("b"), NameStr("two"));
  const ArrowFieldSchema schema = schema_of({field("x", T::int64())});
  const IpcSchema back = round_trip(schema, md);
  ASSERT_TRUE(back.metadata.has_value());
  EXPECT_EQ(*back.metadata, md);

  // The second half looks at the raw message instead of the reader's result, so a header value
  // that writer and reader both got wrong in the same way would still show.
  const std::vector<uint8_t> bytes = encode_ipc_schema_message(schema, ipc_fields_for_schema(schema), std::nullopt);
  flatbuffers::Verifier verifier(bytes.data(), bytes.size());
  // The accessors below do no bounds checks, so the buffer has to pass the verifier before any of
  // them is called.
  ASSERT_TRUE(fb::VerifyMessageBuffer(verifier));
  const fb::Message* msg = fb::GetMessage(bytes.data());
  EXPECT_EQ(msg->version(), 4);
  // A schema message is metadata alone; no body follows it.
  EXPECT_EQ(msg->body_length(), 0);
  EXPECT_EQ(msg->header_type(), fb::MessageHeader_Schema);
  EXPECT_EQ(msg->header_as_Schema()->endianness(), 0);
  // Passing nullopt leaves the metadata vector out of the table, so the accessor returns null
  // rather than an empty vector.
  EXPECT_EQ(msg->header_as_Schema()->custom_metadata(), nullptr);
}

TEST(IpcSchemaWriteTest, EmptySchemaAndShorterLayout) {
  // The writer has to store a field vector of length zero here. If it left the vector out, the
  // reader would answer with MissingFields.
  const IpcSchema empty = round_trip(ArrowFieldSchema());
  EXPECT_EQ(empty.schema.len(), 0u);
  const ArrowFieldSchema two = schema_of({field("x", T::int64()), field("y", T::utf8())});
  // Two fields but one layout entry: writing stops at the shorter of the two, so "y" is dropped
  // without an error. A caller that wants the whole schema must pass one entry per field.
  auto read = schema_from_ipc_message(encode_ipc_schema_message(two, {IpcField{}}, std::nullopt));
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->schema.len(), 1u);
}

TEST(IpcSchemaWriteTest, Panics) {
  const ArrowFieldSchema unknown = schema_of({field("u", T::unknown())});
  // The layout needs its one entry. With an empty layout the field would be left out, as in the
  // test above, and its type never reached.
  EXPECT_PANIC("not implemented", encode_ipc_schema_message(unknown, {IpcField{}}, std::nullopt));
  const ArrowFieldSchema dict = schema_of({field("d", T::dictionary(IntegerType::UInt8, T::utf8(), false))});
  // The default IpcField has no dictionary id, which the writer requires for a dictionary type. A
  // layout from ipc_fields_for_schema would have numbered it.
  EXPECT_PANIC("All Dictionary types have `dict_id`", encode_ipc_schema_message(dict, {IpcField{}}, std::nullopt));
}

}  // namespace
}  // namespace vexil::arrow::ipc
