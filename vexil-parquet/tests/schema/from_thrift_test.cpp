/// Tests of the schema tree built from thrift elements, the thrift value conversions and the
/// schema descriptor's leaves.
#include "vexil-parquet/parquet/schema/io_thrift/from_thrift.h"

#include <gtest/gtest.h>

#include "vexil-parquet/parquet/metadata/schema_descriptor.h"
#include "vexil-testing/testing.h"

namespace vexil::parquet {
namespace {

namespace f = format;

// The elements form a flat list in depth-first order, where num_children says how many of the
// following subtrees belong to a group. The type stays unset, and the repetition is absent by
// default because a root needs none. Any group below the root must pass one, or the conversion is
// rejected.
f::SchemaElement group(std::string name, int32_t children, std::optional<f::FieldRepetitionType> rep = std::nullopt) {
  f::SchemaElement e;
  e.name = std::move(name);
  e.num_children = children;
  e.repetition_type = rep;
  return e;
}

// Leaves num_children unset, so the element takes no others from the list. The repetition defaults
// to REQUIRED because a leaf without one is an error.
f::SchemaElement leaf(std::string name, f::Type type, f::FieldRepetitionType rep = f::FieldRepetitionType::REQUIRED) {
  f::SchemaElement e;
  e.name = std::move(name);
  e.type = type;
  e.repetition_type = rep;
  return e;
}

// Folds success into the text "<ok>", so one string comparison covers both outcomes and an
// unexpected success shows up as an ordinary mismatch.
template <class T>
std::string error_text(const ParquetResult<T>& r) {
  return r.has_value() ? std::string("<ok>") : r.error().text();
}

TEST(SchemaFromThriftTest, Failures) {
  using R = f::FieldRepetitionType;
  // Takes the element by value and returns the changed copy, so each row can spoil one field of a
  // valid element within a single expression.
  auto with = [](f::SchemaElement e, auto&& change) {
    change(e);
    return e;
  };
  struct Case {
    const char* name;
    std::vector<f::SchemaElement> elements;
    const char* message;
  };
  // Each row breaks one rule. In "two roots", group a claims only x, so y is left over as a second
  // root. In "too few children", the root claims three, but the list ends after index 2, so
  // reading the third child asks for index 3. Casts such as R(3) stand for values a file can hold
  // although the enum has no name for them.
  const Case cases[] = {
      {"empty", {}, "Expected exactly one root node, but found 0"},
      {"two roots", {group("a", 1), leaf("x", f::Type::INT32), leaf("y", f::Type::INT32)}, "Expected exactly one root node, but found 2"},
      {"too few children", {group("r", 3), leaf("x", f::Type::INT32), leaf("y", f::Type::INT32)},
       "index 3 on SchemaElement is not valid"},
      {"group without repetition", {group("r", 1), group("g", 1), leaf("x", f::Type::INT32)},
       "The repetition level of a non-root must be non-null"},
      {"leaf without repetition", {group("r", 1), with(leaf("x", f::Type::INT32), [](auto& e) { e.repetition_type.reset(); })},
       "Repetition level must be defined for a primitive type"},
      {"repetition 3", {group("r", 1), leaf("x", f::Type::INT32, R(3))}, "Thrift out of range"},
      {"no physical type", {group("r", 1), with(leaf("x", f::Type::INT32), [](auto& e) { e.type.reset(); })},
       "Physical type must be defined for a primitive type"},
      {"scale without precision",
       {group("r", 1), with(leaf("x", f::Type::INT32), [](auto& e) {
          // Only one of the pair is set here, which gives a different message from the next row,
          // where DECIMAL has neither.
          e.converted_type = f::ConvertedType::DECIMAL;
          e.scale = 2;
        })},
       "When precision or scale are defined, both must be defined"},
      {"decimal without both",
       {group("r", 1), with(leaf("x", f::Type::INT32), [](auto& e) { e.converted_type = f::ConvertedType::DECIMAL; })},
       "Decimal requires a precision and scale"},
      {"negative precision",
       {group("r", 1), with(leaf("x", f::Type::INT32), [](auto& e) {
          // The scale is set as well, so the row gets past the check that both are present and
          // reaches the sign check on the precision.
          e.converted_type = f::ConvertedType::DECIMAL;
          e.precision = -1;
          e.scale = 0;
        })},
       "Number must be zero or positive: out of range integral type conversion attempted"},
      {"leaf converted MAP", {group("r", 1), with(leaf("x", f::Type::INT32), [](auto& e) { e.converted_type = f::ConvertedType::MAP; })},
       "Converted type \"ConvertedType(1)\" cannot be applied to a primitive type"},
      {"leaf converted 99",
       {group("r", 1), with(leaf("x", f::Type::INT32), [](auto& e) { e.converted_type = f::ConvertedType(99); })},
       "Converted type \"ConvertedType(99)\" cannot be applied to a primitive type"},
      {"group converted UTF8",
       {group("r", 1), with(group("g", 1, R::OPTIONAL), [](auto& e) { e.converted_type = f::ConvertedType::UTF8; }),
        leaf("x", f::Type::INT32)},
       "LogicalType value out of range"},
      {"group logical STRING",
       {group("r", 1), with(group("g", 1, R::OPTIONAL), [](auto& e) { e.logical_type = f::StringType{}; }),
        leaf("x", f::Type::INT32)},
       "LogicalType value out of range"},
      {"leaf logical LIST", {group("r", 1), with(leaf("x", f::Type::INT32), [](auto& e) { e.logical_type = f::ListType{}; })},
       "LogicalType value out of range"},
      {"FLBA without length", {group("r", 1), leaf("x", f::Type::FIXED_LEN_BYTE_ARRAY)},
       "Length must be defined for FixedLenByteArray"},
      {"FLBA length -1",
       {group("r", 1), with(leaf("x", f::Type::FIXED_LEN_BYTE_ARRAY), [](auto& e) { e.type_length = -1; })},
       "Number must be zero or positive: out of range integral type conversion attempted"},
      {"type 8", {group("r", 1), leaf("x", f::Type(8))}, "Unknown type"},
      {"UTF8 on INT64", {group("r", 1), with(leaf("x", f::Type::INT64), [](auto& e) { e.converted_type = f::ConvertedType::UTF8; })},
       "Utf8 can only annotate BYTE_ARRAY fields"},
      {"INT32 decimal 10",
       {group("r", 1), with(leaf("x", f::Type::INT32), [](auto& e) {
          // An INT32 holds every nine-digit number but not every ten-digit one, as its largest
          // value is 2147483647. The element itself converts; it is the annotation check on the
          // finished leaf that refuses precision 10.
          e.converted_type = f::ConvertedType::DECIMAL;
          e.precision = 10;
          e.scale = 2;
        })},
       "Cannot represent INT32 as DECIMAL with precision 10"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The whole message is compared, so rewording an error in the conversion or in the annotation
    // checks means changing the row here too.
    EXPECT_EQ(error_text(schema_from_thrift(c.elements)), c.message);
  }
}

// Follows a valid schema from thrift elements through the tree to the leaf columns, then covers
// two unusual roots.
TEST(SchemaFromThriftTest, DescriptorLeaves) {
  using R = f::FieldRepetitionType;
  // root { required int32 a; optional int32 b; optional group g { repeated group r { optional int64 c } } }
  f::SchemaElement root = group("root", 3, R::REPEATED);
  // Together with the REPEATED above, this gives the root values that would be noticed later if
  // the conversion kept them. A counted REPEATED root would also raise the levels of every column.
  root.field_id = 7;
  f::SchemaElement g = group("g", 1, R::OPTIONAL);
  g.converted_type = f::ConvertedType::LIST;
  // Depth-first order: root claims a, b and g, then g claims r, and r claims c. Moving an element
  // changes which group owns it.
  std::vector<f::SchemaElement> elements = {root, leaf("a", f::Type::INT32), leaf("b", f::Type::INT32, R::OPTIONAL), g,
                                            group("r", 1, R::REPEATED), leaf("c", f::Type::INT64, R::OPTIONAL)};
  ASSERT_OK_AND_ASSIGN(SchemaNode tree, schema_from_thrift(elements));
  // The root's own repetition and id never count.
  EXPECT_EQ(tree.field_info().repetition, NodeRepetition::Optional);
  EXPECT_FALSE(tree.field_info().id.has_value());
  // The tree is moved into the descriptor, so the checks on its root have to come before this
  // line.
  ASSERT_OK_AND_ASSIGN(SchemaDescriptor d, SchemaDescriptor::try_from_type(std::move(tree)));
  EXPECT_EQ(d.name(), "root");
  // Fields are the root's direct children, while columns are the leaves at any depth. Both counts
  // are 3 here only because g holds a single leaf.
  ASSERT_EQ(d.fields().size(), 3u);
  ASSERT_EQ(d.num_columns(), 3u);
  // The base is the name of the top-level field that the leaf sits under, which for a top-level
  // leaf is its own name.
  struct Expected {
    int16_t def, rep;
    std::vector<std::string_view> path;
    std::string_view base;
  };
  // Each optional or repeated node on the path adds one to the definition level, and each repeated
  // node adds one to the repetition level. For g.r.c that makes 1 + 1 + 1 = 3 and 0 + 1 + 0 = 1.
  // The root's name is not part of the path.
  const Expected expected[] = {{0, 0, {"a"}, "a"}, {1, 0, {"b"}, "b"}, {3, 1, {"g", "r", "c"}, "g"}};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const ColumnDescriptor& c = d.column(i);
    EXPECT_EQ(c.descriptor.max_def_level, expected[i].def);
    EXPECT_EQ(c.descriptor.max_rep_level, expected[i].rep);
    std::vector<std::string_view> path(c.path_in_schema.begin(), c.path_in_schema.end());
    EXPECT_EQ(path, expected[i].path);
    EXPECT_EQ(c.base().name(), expected[i].base);
  }
  EXPECT_EQ(d.fields()[2].group().converted_type, NestConvertedType::List);

  // A root without children; a root that is a leaf.
  ASSERT_OK_AND_ASSIGN(SchemaNode empty_root, schema_from_thrift(std::vector{group("r", 0)}));
  // A group with zero children is a valid root and yields a descriptor without columns, unlike an
  // empty element list, which is an error.
  ASSERT_OK_AND_ASSIGN(SchemaDescriptor empty, SchemaDescriptor::try_from_type(std::move(empty_root)));
  EXPECT_EQ(empty.num_columns(), 0u);
  // The leaf is built directly rather than from thrift, because the rule under test belongs to the
  // descriptor.
  PrimitiveType p = PrimitiveType::try_new("x", NodeRepetition::Required, std::nullopt, std::nullopt,
                                           ParquetPhysicalType{ParquetPhysicalType::Kind::Int32, 0}, std::nullopt)
                        .value();
  EXPECT_EQ(error_text(SchemaDescriptor::try_from_type(SchemaNode{p})), "The parquet schema MUST be a group type");
}

TEST(SchemaFromThriftTest, NestingDepthIsBounded) {
  // A chain of groups deeper than the limit fails with an error instead of exhausting the stack.
  std::vector<f::SchemaElement> deep = {group("root", 1)};
  // The length comes from the constant, while the expected text below spells the limit out as a
  // number.
  for (size_t i = 0; i < kMaxSchemaDepth + 5; ++i) deep.push_back(group("g", 1, f::FieldRepetitionType::OPTIONAL));
  deep.push_back(leaf("x", f::Type::INT32));
  EXPECT_EQ(error_text(schema_from_thrift(deep)), "schema nesting deeper than 128 levels");
  // Removes nine of the groups and keeps the root at index 0. Since each group claims one child,
  // the shortened chain is still well formed, and its kMaxSchemaDepth - 4 groups now fit the
  // limit.
  deep.erase(deep.begin() + 1, deep.begin() + 10);
  EXPECT_OK(schema_from_thrift(deep));
}

TEST(SchemaFromThriftTest, ValueConversions) {
  using K = ParquetPhysicalType::Kind;
  // A length of zero is accepted; only a missing or negative one fails for this type.
  ASSERT_OK_AND_ASSIGN(ParquetPhysicalType flba0, physical_type_from_thrift(f::Type::FIXED_LEN_BYTE_ARRAY, 0));
  EXPECT_EQ(flba0, ParquetPhysicalType::fixed_len_byte_array(0));
  ASSERT_OK_AND_ASSIGN(ParquetPhysicalType i96, physical_type_from_thrift(f::Type::INT96, std::nullopt));
  EXPECT_EQ(i96.kind, K::Int96);
  // The second member is the signed flag. An unsigned width of 24 still gives Int32, whereas the
  // unsigned width of 64 below gives UInt64.
  ASSERT_OK_AND_ASSIGN(LeafLogicalType u24, leaf_logical_type_from_thrift(f::IntType{24, false}));
  EXPECT_EQ(u24, LeafLogicalType::integer_of(ParquetIntegerType::Int32));
  ASSERT_OK_AND_ASSIGN(LeafLogicalType u64, leaf_logical_type_from_thrift(f::IntType{64, false}));
  EXPECT_EQ(u64, LeafLogicalType::integer_of(ParquetIntegerType::UInt64));
  // The thrift struct takes the UTC flag before the unit, while LeafLogicalType::timestamp takes
  // the unit first.
  ASSERT_OK_AND_ASSIGN(LeafLogicalType ts, leaf_logical_type_from_thrift(f::TimestampType{true, f::NanoSeconds{}}));
  EXPECT_EQ(ts, LeafLogicalType::timestamp(ParquetTimeUnit::Nanoseconds, true));
  const char* neg = "Number must be zero or positive: out of range integral type conversion attempted";
  // DecimalType lists the scale before the precision, so this row has the negative precision and
  // the next one the negative scale.
  EXPECT_EQ(error_text(leaf_logical_type_from_thrift(f::DecimalType{2, -1})), neg);
  EXPECT_EQ(error_text(leaf_logical_type_from_thrift(f::DecimalType{-1, 10})), neg);
  EXPECT_EQ(error_text(leaf_logical_type_from_thrift(f::MapType{})), "LogicalType value out of range");
  // LIST and MAP belong to groups, so they convert here but are out of range for a leaf, as the
  // line above shows for MAP.
  ASSERT_OK_AND_ASSIGN(NestLogicalType list, nest_logical_type_from_thrift(f::ListType{}));
  EXPECT_EQ(list, NestLogicalType::List);
  EXPECT_EQ(error_text(repetition_from_thrift(f::FieldRepetitionType(3))), "Thrift out of range");
  // LZ4_RAW is the last codec at 7, so 8 is the first value past the end, and -1 covers the lower
  // end.
  EXPECT_EQ(error_text(codec_from_thrift(f::CompressionCodec(8))), "Thrift out of range");
  EXPECT_EQ(error_text(codec_from_thrift(f::CompressionCodec(-1))), "Thrift out of range");
  ASSERT_OK_AND_ASSIGN(PageCodec lz4raw, codec_from_thrift(f::CompressionCodec::LZ4_RAW));
  EXPECT_EQ(lz4raw, PageCodec::Lz4Raw);
}

}  // namespace
}  // namespace vexil::parquet
