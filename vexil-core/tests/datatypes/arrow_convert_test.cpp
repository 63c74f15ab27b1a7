/// Tests of DataType <-> Arrow type conversion and the type metadata of Arrow fields.
#include "vexil-core/datatypes/arrow_convert.h"

#include <gtest/gtest.h>

#include "vexil-testing/testing.h"

namespace vexil {
namespace {

using arrow::ArrowDataType;

// Checks the mapping between DataType and Arrow types in both directions, along with the field
// metadata that carries what an Arrow type cannot express. Converting a field attaches entries for
// category order or for keeping a type, and reading the field back uses them to restore the
// original. A conversion from a bare Arrow type has no such entries and falls back to defaults
// such as Physical order. The helper here builds metadata with a single entry, so the lookups can
// be tested without a field.
arrow::FieldMetadataRef meta(std::string_view k, std::string_view v) {
  auto m = std::make_shared<arrow::FieldMetadata>();
  m->emplace(NameStr(k), NameStr(v));
  return m;
}

TEST(ArrowConvertTest, ToArrow) {
  struct Case {
    DataType t;
    // Selects view or large-offset layout for strings and binaries, including the values inside a
    // dictionary.
    bool views;
    ArrowDataType expected;
  };
  // BinaryOffset stays large_binary even when views are requested. An unknown integer takes the
  // first of Int32, Int64 and UInt64 that holds its value: 7 gives Int32, 3000000000 gives Int64,
  // 2^63 gives UInt64, and 2^64 fits none and becomes Null. An unknown string ignores the flag and
  // uses views.
  const Case cases[] = {
      {DataType::string(), true, ArrowDataType::utf8_view()},
      {DataType::string(), false, ArrowDataType::large_utf8()},
      {DataType::binary(), true, ArrowDataType::binary_view()},
      {DataType::binary(), false, ArrowDataType::large_binary()},
      {DataType::binary_offset(), true, ArrowDataType::large_binary()},
      {DataType::date(), true, ArrowDataType::date32()},
      {DataType::time(), true, ArrowDataType::time64(arrow::TimeUnit::Nanosecond)},
      {DataType::datetime(TimeUnit::Microseconds, NameStr("UTC")), true,
       ArrowDataType::timestamp(arrow::TimeUnit::Microsecond, NameStr("UTC"))},
      {DataType::duration(TimeUnit::Milliseconds), true, ArrowDataType::duration(arrow::TimeUnit::Millisecond)},
      {DataType::categorical(), false,
       ArrowDataType::dictionary(arrow::IntegerType::UInt32, ArrowDataType::large_utf8(), false)},
      {DataType::enum_(), true,
       ArrowDataType::dictionary(arrow::IntegerType::UInt32, ArrowDataType::utf8_view(), false)},
      {DataType::unknown(UnknownKind::integer(3000000000LL)), true, ArrowDataType::int64()},
      {DataType::unknown(UnknownKind::integer(7)), true, ArrowDataType::int32()},
      {DataType::unknown(UnknownKind::integer(static_cast<__int128>(1) << 63)), true, ArrowDataType::uint64()},
      {DataType::unknown(UnknownKind::integer(static_cast<__int128>(1) << 64)), true, ArrowDataType::null()},
      {DataType::unknown(UnknownKind::str()), false, ArrowDataType::utf8_view()},
      {DataType::unknown(UnknownKind::any()), true, ArrowDataType::unknown()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.t.debug());
    EXPECT_EQ(data_type_to_arrow(c.t, c.views).debug(), c.expected.debug());
  }
}

TEST(ArrowConvertTest, FieldMetadataRoundTrips) {
  arrow::Field f = field_to_arrow_field(DataType::list(DataType::categorical(nullptr, CategoryOrder::Lexical)), "a");
  ASSERT_TRUE(f.dtype.is(arrow::ArrowTypeTag::LargeList));
  const arrow::Field& child = f.dtype.child();
  EXPECT_EQ(child.name, "item");
  // The entry sits on the field whose own type needs it, here the list's item; the outer list
  // field has none.
  ASSERT_TRUE(child.metadata);
  EXPECT_EQ(child.metadata->at(NameStr("_VX_CATEGORICAL")), "lexical");
  EXPECT_FALSE(f.metadata);
  ASSERT_OK_AND_ASSIGN(DataType back, dtype_from_arrow_field(f));
  // Debug text is compared because DataType equality ignores category order and would accept a
  // result that had lost Lexical.
  EXPECT_EQ(back.debug(), "List(Categorical(None, Lexical))");

  arrow::Field bo = field_to_arrow_field(DataType::binary_offset(), "b");
  ASSERT_TRUE(bo.metadata);
  // BinaryOffset becomes large_binary in Arrow, so this marker is what tells the reader to keep
  // the offset type.
  EXPECT_EQ(bo.metadata->at(NameStr("vx")), "maintain_type");
  EXPECT_TRUE(bo.is_nullable);
  ASSERT_OK_AND_ASSIGN(DataType bo_back, dtype_from_arrow_field(bo));
  EXPECT_EQ(bo_back.debug(), "BinaryOffset");
  // An enum without categories has nothing to record, so the field gets no metadata at all.
  EXPECT_FALSE(field_to_arrow_field(DataType::enum_(), "e").metadata);
}

TEST(ArrowConvertTest, FromArrow) {
  struct Case {
    ArrowDataType a;
    const char* expected;
  };
  // Seconds have no counterpart in TimeUnit and become milliseconds. A dictionary turns into a
  // categorical only when its values are text, also through a nested dictionary; with Int16 values
  // it becomes plain Int16.
  const Case cases[] = {
      {ArrowDataType::timestamp(arrow::TimeUnit::Second), "Datetime(Milliseconds, None)"},
      {ArrowDataType::date64(), "Datetime(Milliseconds, None)"},
      {ArrowDataType::time32(arrow::TimeUnit::Millisecond), "Time"},
      {ArrowDataType::duration(arrow::TimeUnit::Second), "Duration(Milliseconds)"},
      {ArrowDataType::dictionary(arrow::IntegerType::Int8, ArrowDataType::int16(), false), "Int16"},
      {ArrowDataType::dictionary(arrow::IntegerType::UInt32, ArrowDataType::utf8(), false),
       "Categorical(None, Physical)"},
      {ArrowDataType::dictionary(arrow::IntegerType::UInt32,
                                 ArrowDataType::dictionary(arrow::IntegerType::UInt8, ArrowDataType::large_utf8(), false),
                                 false),
       "Categorical(None, Physical)"},
      {ArrowDataType::fixed_size_binary(4), "Binary"},
      {ArrowDataType::binary(), "Binary"},
      {ArrowDataType::utf8(), "String"},
      {ArrowDataType::list_of(ArrowDataType::uint16()), "List(UInt16)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a.debug());
    ASSERT_OK_AND_ASSIGN(DataType t, dtype_from_arrow_type(c.a));
    EXPECT_EQ(t.debug(), c.expected);
  }
  // With the second argument false, large_binary maps to BinaryOffset instead of Binary.
  ASSERT_OK_AND_ASSIGN(DataType off, dtype_from_arrow_type(ArrowDataType::large_binary(), false));
  EXPECT_EQ(off.debug(), "BinaryOffset");
}

TEST(ArrowConvertTest, RefusedArrowTypes) {
  EXPECT_ENGINE_ERROR(InvalidOperation,
                      "Arrow datatype Int128 not supported by Vexil. You probably need to activate that data-type "
                      "feature.",
                      dtype_from_arrow_type(ArrowDataType::int128()));
  EXPECT_ENGINE_ERROR(InvalidOperation, "Arrow datatype Float16 not supported",
                      dtype_from_arrow_type(ArrowDataType::float16()));
  EXPECT_ENGINE_ERROR(InvalidOperation, "not supported by Vexil", dtype_from_arrow_type(ArrowDataType::decimal(5, 2)));
  // The struct has no fields, so the refusal depends on the kind of type and not on its contents.
  EXPECT_ENGINE_ERROR(InvalidOperation, "activate the 'dtype-struct' feature to handle struct data types",
                      dtype_from_arrow_type(ArrowDataType::struct_({})));
  // The storage is a plain int8, so it is the extension wrapper that gets refused.
  arrow::ExtensionType ext{NameStr("VEXIL_EXTENSION_TYPE"), ArrowDataType::int8(), std::nullopt};
  EXPECT_ENGINE_ERROR(InvalidOperation, "activate the 'object' feature to be able to load VEXIL_EXTENSION_TYPE",
                      dtype_from_arrow_type(ArrowDataType::extension(ext)));
}

TEST(ArrowConvertTest, MetadataLookups) {
  EXPECT_EQ(metadata_categorical_order(meta("_VX_CATEGORICAL", "lexical").get()), CategoryOrder::Lexical);
  // The stored text is matched exactly: "Lexical" with a capital is not recognised and yields
  // Physical. Without metadata there is no order at all, which callers can tell apart from
  // Physical.
  EXPECT_EQ(metadata_categorical_order(meta("_VX_CATEGORICAL", "Lexical").get()), CategoryOrder::Physical);
  EXPECT_FALSE(metadata_categorical_order(nullptr));
  EXPECT_FALSE(metadata_is_maintain_type(meta("vx", "maintain_type ").get()));
  EXPECT_TRUE(metadata_is_maintain_type(meta("vx", "maintain_type").get()));
  EXPECT_FALSE(metadata_is_maintain_type(meta("maintain_type", "vx").get()));
  // Only the presence of the key counts, so an empty value still marks an enum.
  EXPECT_TRUE(metadata_has_enum_values(meta("_VX_ENUM_VALUES", "").get()));
}

TEST(ArrowConvertTest, EnumCategoryTexts) {
  // Each category is written as its length, a semicolon and its text. The length says where the
  // text ends, so categories may be empty and need no separator between them.
  EXPECT_EQ(encode_enum_categories({"x", "yy", ""}), "1;x2;yy0;");
  struct Case {
    const char* text;
    std::vector<std::string> expected;
  };
  // Trailing digits without a semicolon are ignored, so "2;ab1" gives just "ab". "0;" holds one
  // empty category, whereas an empty text holds none.
  const Case good[] = {
      {"1;a2;bc0;", {"a", "bc", ""}}, {"2;ab1", {"ab"}}, {"0;", {""}}, {"+1;z", {"z"}}, {"", {}}};
  for (const Case& c : good) {
    SCOPED_TRACE(c.text);
    ASSERT_OK_AND_ASSIGN(auto cats, parse_enum_categories(c.text));
    EXPECT_EQ(cats, c.expected);
  }
  // A length must be a non-negative number that fits and stays inside the text. Lengths count
  // bytes: the last sample is a two-byte character with length 1, which would cut it in half.
  for (const char* bad : {";a", "+;a", "-1;a", "x;a", "5;ab", "99999999999999999999;a", "1;\xCE\xBC"}) {
    SCOPED_TRACE(bad);
    EXPECT_ENGINE_ERROR(ComputeError, "_VX_ENUM_VALUES", parse_enum_categories(bad));
  }
}

TEST(ArrowConvertTest, SchemaConversions) {
  Schema s;
  s.insert("a", DataType::int64());
  s.insert("b", DataType::binary_offset());
  ArrowSchema as = schema_to_arrow_schema(s, false);
  EXPECT_EQ(as.get("a")->dtype.debug(), "Int64");
  ASSERT_OK_AND_ASSIGN(Schema back, schema_from_arrow_schema(as));
  // Column b survives only if its field metadata does, since large_binary alone would come back as
  // Binary.
  EXPECT_TRUE(back == s);
  EXPECT_NE(as.debug().find("name: b, field: Field {"), std::string::npos);
}

}  // namespace
}  // namespace vexil
