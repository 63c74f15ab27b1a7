/// The Arrow schema of a file: the Parquet tree's conversion rules, the stored schema's Base64 and
/// framing, and its normalisation.
#include "vexil-parquet/parquet/arrow/schema.h"

#include <gtest/gtest.h>

#include "vexil-testing/testing.h"
#include "vexil-utils/base64.h"

namespace vexil::parquet {
namespace {

using arrow::ArrowDataType;
using LK = LeafLogicalType::Kind;
using CK = LeafConvertedType::Kind;
using PK = ParquetPhysicalType::Kind;

// Checks the ways an Arrow schema is obtained for a Parquet file, comparing field types mostly by
// their debug text. Two builders make leaf and group nodes by hand, optional unless told
// otherwise, and the first tests pass those trees to parquet_fields_to_arrow_schema. The later
// tests leave the tree aside: one normalises single Arrow fields in place, and one decodes the
// schema kept under the ARROW:schema key of the file's key-value metadata. The tests share only
// the builders and one encoded message, so each can run alone.
SchemaNode leaf(const char* name, PK kind, std::optional<LeafLogicalType> logical = std::nullopt,
                std::optional<LeafConvertedType> converted = std::nullopt,
                NodeRepetition rep = NodeRepetition::Optional, uint64_t length = 0) {
  PrimitiveType p;
  p.field_info = FieldInfo{name, rep, std::nullopt};
  p.logical_type = logical;
  p.converted_type = converted;
  // The length counts only for fixed-length byte arrays, such as 2 for the half float, 16 for the
  // UUID and 12 for the interval; the other kinds leave it at 0.
  p.physical_type = ParquetPhysicalType{kind, length};
  return SchemaNode{p};
}

// Builds an inner node from children taken by value and moved in. An empty child list is allowed,
// and the group test relies on it to make groups without any leaf.
SchemaNode group(const char* name, std::vector<SchemaNode> children, NodeRepetition rep = NodeRepetition::Optional,
                 std::optional<NestLogicalType> logical = std::nullopt,
                 std::optional<NestConvertedType> converted = std::nullopt) {
  GroupType g;
  g.field_info = FieldInfo{name, rep, std::nullopt};
  g.logical_type = logical;
  g.converted_type = converted;
  g.fields = std::move(children);
  return SchemaNode{g};
}

// Puts one optional leaf per rule into a single schema and compares by position. The leaf names
// must stay distinct, because a repeated name takes over the earlier entry and the length would no
// longer match the table.
TEST(ArrowSchemaTest, LeavesConvertByPhysicalTypeAndAnnotation) {
  struct Case {
    SchemaNode node;
    std::string want;
  };
  // Some rows give only the logical type and some only the converted type, so both routes are
  // covered. An annotation that does not suit the physical type is ignored: UInt64 on an Int32
  // leaf still gives Int32. Int96 becomes a nanosecond timestamp without any annotation, and JSON
  // stays binary while String and Utf8 become text views.
  const Case cases[] = {
      {leaf("b", PK::Boolean), "Boolean"},
      {leaf("i", PK::Int32), "Int32"},
      {leaf("i8", PK::Int32, LeafLogicalType::integer_of(ParquetIntegerType::Int8)), "Int8"},
      {leaf("u8", PK::Int32, std::nullopt, LeafConvertedType::of(CK::Uint8)), "UInt8"},
      {leaf("u16", PK::Int32, LeafLogicalType::integer_of(ParquetIntegerType::UInt16)), "UInt16"},
      {leaf("i64ann", PK::Int32, LeafLogicalType::integer_of(ParquetIntegerType::UInt64)), "Int32"},
      {leaf("date", PK::Int32, LeafLogicalType::of(LK::Date)), "Date32"},
      {leaf("tms", PK::Int32, LeafLogicalType::time(ParquetTimeUnit::Milliseconds, false)), "Time32(Millisecond)"},
      {leaf("l", PK::Int64), "Int64"},
      {leaf("u64", PK::Int64, std::nullopt, LeafConvertedType::of(CK::Uint64)), "UInt64"},
      {leaf("ts", PK::Int64, LeafLogicalType::timestamp(ParquetTimeUnit::Microseconds, true)),
       "Timestamp(Microsecond, Some(\"+00:00\"))"},
      {leaf("tsn", PK::Int64, LeafLogicalType::timestamp(ParquetTimeUnit::Nanoseconds, false)),
       "Timestamp(Nanosecond, None)"},
      {leaf("tus", PK::Int64, LeafLogicalType::time(ParquetTimeUnit::Microseconds, false)), "Time64(Microsecond)"},
      {leaf("dec", PK::Int64, LeafLogicalType::decimal(12, 3)), "Decimal(12, 3)"},
      {leaf("i96", PK::Int96), "Timestamp(Nanosecond, None)"},
      {leaf("f", PK::Float), "Float32"},
      {leaf("d", PK::Double), "Float64"},
      {leaf("s", PK::ByteArray, LeafLogicalType::of(LK::String)), "Utf8View"},
      {leaf("s2", PK::ByteArray, std::nullopt, LeafConvertedType::of(CK::Utf8)), "Utf8View"},
      {leaf("bin", PK::ByteArray), "BinaryView"},
      {leaf("json", PK::ByteArray, LeafLogicalType::of(LK::Json)), "BinaryView"},
      // Decimals of every physical type are decimals, so that they are refused alike.
      {leaf("bdec", PK::ByteArray, LeafLogicalType::decimal(4, 2)), "Decimal(4, 2)"},
      {leaf("bdec2", PK::ByteArray, std::nullopt, LeafConvertedType::decimal(30, 5)), "Decimal(30, 5)"},
      {leaf("half", PK::FixedLenByteArray, LeafLogicalType::of(LK::Float16), std::nullopt, NodeRepetition::Optional, 2),
       "Float32"},
      {leaf("uuid", PK::FixedLenByteArray, LeafLogicalType::of(LK::Uuid), std::nullopt, NodeRepetition::Optional, 16),
       "FixedSizeBinary(16)"},
      {leaf("iv", PK::FixedLenByteArray, std::nullopt, LeafConvertedType::of(CK::Interval), NodeRepetition::Optional,
            12),
       "Interval(DayTime)"},
  };
  std::vector<SchemaNode> nodes;
  for (const Case& c : cases) nodes.push_back(c.node);
  const ArrowFieldSchema s = parquet_fields_to_arrow_schema(nodes, std::nullopt);
  // Must stop the test on a mismatch, since the loop below indexes the table by the schema's own
  // position and would run past its end if the schema were longer.
  ASSERT_EQ(s.len(), std::size(cases));
  size_t i = 0;
  for (const auto& [name, f] : s) {
    EXPECT_EQ(f.dtype.debug(), cases[i].want) << name.view();
    // Follows from the builder's default repetition, Optional; a Required leaf would give false.
    EXPECT_TRUE(f.is_nullable);
    EXPECT_EQ(f.metadata, nullptr);
    ++i;
  }
}

TEST(ArrowSchemaTest, GroupsBecomeListsStructsAndMaps) {
  using R = NodeRepetition;
  // Seven nodes leave four fields: the groups "empty" and "hollow" hold no leaf at any depth and
  // vanish, and the two nodes named "x" share one entry.
  const std::vector<SchemaNode> nodes = {
      // Three-level list with an optional element.
      group("a", {group("list", {leaf("element", PK::Int32)}, R::Repeated)}, R::Optional, NestLogicalType::List),
      // Two-level list.
      group("b", {leaf("element", PK::Int32, std::nullopt, std::nullopt, R::Repeated)}, R::Optional,
            NestLogicalType::List),
      leaf("x", PK::Int64, std::nullopt, std::nullopt, R::Repeated),
      group("st", {leaf("p", PK::Boolean, std::nullopt, std::nullopt, R::Required)}, R::Required),
      group("empty", {}),
      group("hollow", {group("inner", {})}),
      leaf("x", PK::Double),
  };
  const ArrowFieldSchema s = parquet_fields_to_arrow_schema(nodes, std::nullopt);
  ASSERT_EQ(s.len(), 4u);
  // The repeated middle group "list" leaves no trace in the type. The item takes its name and its
  // nullability from the optional leaf inside it.
  EXPECT_EQ(s.get("a")->dtype.debug(),
            "LargeList(Field { name: \"element\", dtype: Int32, is_nullable: true, metadata: None })");
  // Here the repeated leaf is itself the item, with no optional level between it and the list, so
  // the item cannot be null.
  EXPECT_EQ(s.get("b")->dtype.debug(),
            "LargeList(Field { name: \"element\", dtype: Int32, is_nullable: false, metadata: None })");
  // The later node of a repeated name takes the earlier position.
  EXPECT_EQ(s.names()[2], "x");
  // The first "x" is a repeated Int64 and would have been a list; the later Double replaces its
  // type altogether.
  EXPECT_EQ(s.get("x")->dtype, ArrowDataType::float64());
  EXPECT_FALSE(s.get("st")->is_nullable);
  EXPECT_TRUE(s.get("st")->dtype.is(arrow::ArrowTypeTag::Struct));
}

TEST(ArrowSchemaTest, AListItemGroupNamedArrayIsAStructOfItsChildren) {
  using R = NodeRepetition;
  // The old two-level list of lists: the repeated group "array" is the element, converted as a
  // struct of its children whatever its own annotation, so the column is a list of structs.
  const std::vector<SchemaNode> nodes = {
      group("a",
            {group("array", {leaf("array", PK::Int32, std::nullopt, std::nullopt, R::Repeated)}, R::Repeated,
                   NestLogicalType::List)},
            R::Required, NestLogicalType::List)};
  const ArrowFieldSchema s = parquet_fields_to_arrow_schema(nodes, std::nullopt);
  ASSERT_EQ(s.len(), 1u);
  const ArrowDataType& a = s.get("a")->dtype;
  ASSERT_TRUE(a.is(arrow::ArrowTypeTag::LargeList));
  // The item field is named after the repeated group, not after the leaf inside it.
  EXPECT_EQ(a.child().name, "array");
  ASSERT_TRUE(a.child().dtype.is(arrow::ArrowTypeTag::Struct));
  ASSERT_EQ(a.child().dtype.fields().size(), 1u);
  // Inside the struct, the repeated leaf has no list annotation around it, so it becomes a list by
  // itself. Its item is nullable, unlike the item of the annotated two-level list in the test
  // above.
  EXPECT_EQ(a.child().dtype.fields()[0].dtype.debug(),
            "LargeList(Field { name: \"array\", dtype: Int32, is_nullable: true, metadata: None })");
}

TEST(ArrowSchemaTest, LegacyMapEntriesAreOneStructPerEntry) {
  using R = NodeRepetition;
  // Only the converted type marks this group as a map, as the logical type is left out; that alone
  // must be enough.
  const std::vector<SchemaNode> nodes = {group(
      "m",
      {group("key_value",
             {leaf("key", PK::ByteArray, LeafLogicalType{LeafLogicalType::Kind::String}, std::nullopt, R::Required),
              leaf("value", PK::Int64)},
             R::Repeated)},
      R::Optional, std::nullopt, NestConvertedType::Map)};
  const ArrowFieldSchema s = parquet_fields_to_arrow_schema(nodes, std::nullopt);
  // The repeated group becomes a non-nullable entries struct, in which the required key is
  // non-nullable and the optional value nullable. The last false says that the keys are not known
  // to be sorted.
  EXPECT_EQ(s.get("m")->dtype.debug(),
            "Map(Field { name: \"key_value\", dtype: Struct([Field { name: \"key\", dtype: Utf8View, is_nullable: "
            "false, metadata: None }, Field { name: \"value\", dtype: Int64, is_nullable: true, metadata: None }]), "
            "is_nullable: false, metadata: None }, false)");
}

TEST(ArrowSchemaTest, StoredTypesAreNormalisedForTheEngine) {
  using arrow::Field;
  // Normalisation changes the field in place and sees its metadata too, so the helper builds a
  // whole field rather than passing a bare type.
  auto field_of = [](ArrowDataType t, arrow::FieldMetadataRef m = nullptr) {
    Field f("f", std::move(t), true, std::move(m));
    normalize_field_for_engine(f);
    return f.dtype.debug();
  };
  EXPECT_EQ(field_of(ArrowDataType::utf8()), "Utf8View");
  EXPECT_EQ(field_of(ArrowDataType::large_binary()), "BinaryView");
  EXPECT_EQ(field_of(ArrowDataType::float16()), "Float32");
  // Normalisation goes down into children: the list becomes a large list and its text item a view,
  // while the item's name and nullability stay.
  EXPECT_EQ(field_of(ArrowDataType::list_of(ArrowDataType::utf8())),
            "LargeList(Field { name: \"item\", dtype: Utf8View, is_nullable: true, metadata: None })");
  // A dictionary of text keeps its Int32 keys, and only its value type is normalised.
  EXPECT_EQ(field_of(ArrowDataType::dictionary(arrow::IntegerType::Int32, ArrowDataType::utf8(), false)),
            "Dictionary(Int32, Utf8View, false)");
  // A dictionary of integers without metadata is replaced by its value type.
  EXPECT_EQ(field_of(ArrowDataType::dictionary(arrow::IntegerType::UInt8, ArrowDataType::int64(), false)), "Int64");
  // With this metadata key the same UInt8 to Int64 dictionary is kept, so the outcome depends on
  // the field and not on its type alone.
  auto cat = std::make_shared<const arrow::FieldMetadata>(arrow::FieldMetadata{{"_VX_CATEGORICAL", "physical"}});
  EXPECT_EQ(field_of(ArrowDataType::dictionary(arrow::IntegerType::UInt8, ArrowDataType::int64(), false), cat),
            "Dictionary(UInt8, Int64, false)");
  // A stored time zone keeps its spelling, "UTC", whereas a UTC-adjusted Parquet timestamp is
  // given "+00:00".
  EXPECT_EQ(field_of(ArrowDataType::timestamp(arrow::TimeUnit::Millisecond, NameStr("UTC"))),
            "Timestamp(Millisecond, Some(\"UTC\"))");
}

// An IPC Schema message of one nullable field "s" of type Utf8, as an Arrow-aware writer stores it
// (continuation marker, length, message), Base64-encoded.
constexpr std::string_view kStoredUtf8Schema =
    "/////2AAAAAQAAAAAAAKAAwABgAFAAgACgAAAAABBAAMAAAACAAIAAAABAAIAAAABAAAAAEAAAAQAAAADAAQAAgABgAHAAwADAAAAAAAAQUIAAAAEAAAAAEAAABzAAAABAAEAAQAAAA=";

TEST(ArrowSchemaTest, StoredSchemaWinsAndItsBase64ErrorsAreReported) {
  arrow::FieldMetadata kv{{"ARROW:schema", NameStr(kStoredUtf8Schema)}, {"other", "x"}};
  ASSERT_OK_AND_ASSIGN(std::optional<ArrowFieldSchema> stored, arrow_schema_from_key_values(kv));
  ASSERT_TRUE(stored);
  ASSERT_EQ(stored->len(), 1u);
  // The message stores Utf8, yet the result is a view, so a decoded schema has already been
  // normalised when it is returned.
  EXPECT_EQ(stored->get("s")->dtype, ArrowDataType::utf8_view());
  // The call takes the ARROW:schema entry out of the map it is given and leaves "other" behind.
  EXPECT_EQ(kv.size(), 1u);
  // The same message without its framing gives the same schema.
  std::string unframed = base64_encode(std::span(base64_decode(kStoredUtf8Schema)->data() + 8,
                                                 base64_decode(kStoredUtf8Schema)->size() - 8));
  // The 8 bytes cut off are the 4-byte continuation marker and the 4-byte length. A new map is
  // needed because the first call has used up its entry.
  arrow::FieldMetadata kv2{{"ARROW:schema", NameStr(unframed)}};
  ASSERT_OK_AND_ASSIGN(std::optional<ArrowFieldSchema> again, arrow_schema_from_key_values(kv2));
  EXPECT_EQ(again->get("s")->dtype, ArrowDataType::utf8_view());

  struct Case {
    const char* value;
    const char* message;
  };
  // The first value has six symbols and lacks its padding. The second has a line feed, byte 10, at
  // offset 4, which is reported with its position. The third is valid Base64 but decodes to a
  // single byte, too little for a message.
  const Case cases[] = {
      {"/////w", "unable to decode the encoded schema stored in ARROW:schema, InvalidPadding"},
      {"AAAA\nAAAA", "unable to decode the encoded schema stored in ARROW:schema, InvalidByte(4, 10)"},
      {"AA==", "unable to decode the encoded schema stored in ARROW:schema, the value holds no IPC message"},
  };
  for (const Case& c : cases) {
    arrow::FieldMetadata bad{{"ARROW:schema", c.value}};
    EXPECT_ENGINE_ERROR(InvalidOperation, c.message, arrow_schema_from_key_values(bad));
  }
  // Twelve symbols decode without error to nine bytes, so this value passes the Base64 step and
  // fails in reading the message, with a different error kind.
  arrow::FieldMetadata garbage{{"ARROW:schema", "AAAAAAAAAAAA"}};
  EXPECT_ENGINE_ERROR(ComputeError, "Unable deserialize message", arrow_schema_from_key_values(garbage));
}

}  // namespace
}  // namespace vexil::parquet
