/// Tests of the Parquet schema of Arrow fields: the leaf and group table, decimal widths, views as
/// large types, and the schema elements that read back as the same tree.
#include "vexil-parquet/parquet/arrow/write/schema.h"

#include <gtest/gtest.h>

#include "vexil-parquet/parquet/schema/io_thrift/from_thrift.h"
#include "vexil-parquet/parquet/schema/io_thrift/to_thrift.h"
#include "vexil-testing/testing.h"

namespace vexil::parquet {
namespace {

using T = arrow::ArrowDataType;
using K = ParquetPhysicalType::Kind;
using LK = LeafLogicalType::Kind;
using CK = LeafConvertedType::Kind;

// The default is nullable, so the leaf table below expects Optional without saying so per row; the
// Required case passes false.
arrow::Field field(T t, bool nullable = true) { return arrow::Field(NameStr("f"), std::move(t), nullable); }

// Converts one nullable field and unwraps the leaf. A refused type records a failure with its
// debug text and yields a default PrimitiveType, so the loop over the table goes on to the next
// row instead of ending the test. Only pass types that become a leaf, because primitive() is
// called without asking whether the node is a group.
PrimitiveType leaf_of(const T& t) {
  auto r = arrow_field_to_schema_node(field(t));
  EXPECT_TRUE(r.has_value()) << t.debug();
  return r ? r->primitive() : PrimitiveType{};
}

TEST(ArrowSchemaToParquetTest, LeafTable) {
  struct Case {
    T type;
    ParquetPhysicalType physical;
    std::optional<LeafLogicalType> logical;
    std::optional<LeafConvertedType> converted;
  };
  // An empty logical or converted type is itself an expectation: the column must carry no
  // annotation. The two are checked apart because they do not move together. Timestamps and
  // nanosecond times have a logical type but no converted one, and the day-time interval has a
  // converted type alone. A timestamp with an empty zone name counts as having no zone, and one in
  // seconds is a bare Int64. Decimals step from Int32 at 9 digits to Int64 at 18 and to fixed
  // bytes at 19.
  const Case cases[] = {
      {T::null(), {K::Int32, 0}, LeafLogicalType::of(LK::Unknown), {}},
      {T::boolean(), {K::Boolean, 0}, {}, {}},
      {T::int8(), {K::Int32, 0}, LeafLogicalType::integer_of(ParquetIntegerType::Int8), LeafConvertedType::of(CK::Int8)},
      {T::uint32(), {K::Int32, 0}, LeafLogicalType::integer_of(ParquetIntegerType::UInt32),
       LeafConvertedType::of(CK::Uint32)},
      {T::uint64(), {K::Int64, 0}, LeafLogicalType::integer_of(ParquetIntegerType::UInt64),
       LeafConvertedType::of(CK::Uint64)},
      {T::int64(), {K::Int64, 0}, {}, {}},
      {T::float64(), {K::Double, 0}, {}, {}},
      {T::timestamp(arrow::TimeUnit::Microsecond, NameStr("UTC")), {K::Int64, 0},
       LeafLogicalType::timestamp(ParquetTimeUnit::Microseconds, true), {}},
      {T::timestamp(arrow::TimeUnit::Millisecond, NameStr("")), {K::Int64, 0},
       LeafLogicalType::timestamp(ParquetTimeUnit::Milliseconds, false), {}},
      {T::timestamp(arrow::TimeUnit::Second), {K::Int64, 0}, {}, {}},
      {T::date32(), {K::Int32, 0}, LeafLogicalType::of(LK::Date), LeafConvertedType::of(CK::Date)},
      {T::time32(arrow::TimeUnit::Millisecond), {K::Int32, 0},
       LeafLogicalType::time(ParquetTimeUnit::Milliseconds, false), LeafConvertedType::of(CK::TimeMillis)},
      {T::time64(arrow::TimeUnit::Nanosecond), {K::Int64, 0}, LeafLogicalType::time(ParquetTimeUnit::Nanoseconds, false),
       {}},
      {T::utf8_view(), {K::ByteArray, 0}, LeafLogicalType::of(LK::String), LeafConvertedType::of(CK::Utf8)},
      {T::binary_view(), {K::ByteArray, 0}, {}, {}},
      {T::fixed_size_binary(4), ParquetPhysicalType::fixed_len_byte_array(4), {}, {}},
      {T::interval(arrow::IntervalUnit::DayTime), ParquetPhysicalType::fixed_len_byte_array(12), {},
       LeafConvertedType::of(CK::Interval)},
      {T::decimal(9, 2), {K::Int32, 0}, LeafLogicalType::decimal(9, 2), LeafConvertedType::decimal(9, 2)},
      {T::decimal(18, 0), {K::Int64, 0}, LeafLogicalType::decimal(18, 0), LeafConvertedType::decimal(18, 0)},
      {T::decimal(19, 0), ParquetPhysicalType::fixed_len_byte_array(9), LeafLogicalType::decimal(19, 0),
       LeafConvertedType::decimal(19, 0)},
      {T::decimal256(40, 0), ParquetPhysicalType::fixed_len_byte_array(32), {}, {}},
      {T::dictionary(arrow::IntegerType::UInt32, T::utf8_view(), false), {K::ByteArray, 0},
       LeafLogicalType::of(LK::String), LeafConvertedType::of(CK::Utf8)},
      {T::extension(arrow::ExtensionType{NameStr("e"), T::date32(), std::nullopt}), {K::Int32, 0},
       LeafLogicalType::of(LK::Date), LeafConvertedType::of(CK::Date)},
  };
  // The trace names the Arrow type, since the rows have no names of their own and a failed
  // comparison would not show which one it was.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type.debug());
    const PrimitiveType p = leaf_of(c.type);
    EXPECT_EQ(p.physical_type, c.physical);
    EXPECT_EQ(p.logical_type, c.logical);
    EXPECT_EQ(p.converted_type, c.converted);
    EXPECT_EQ(p.field_info.repetition, NodeRepetition::Optional);
  }
  EXPECT_EQ(leaf_of(T::int64()).field_info.id, std::nullopt);
  ASSERT_OK_AND_ASSIGN(SchemaNode req, arrow_field_to_schema_node(field(T::int64(), false)));
  EXPECT_EQ(req.field_info().repetition, NodeRepetition::Required);
  // These types must be refused here, while the schema is made. Time32 in microseconds is in the
  // list because that unit belongs to the 64-bit time type.
  for (const T& t : {T::int128(), T::float16(), T::time32(arrow::TimeUnit::Microsecond), T::unknown()}) {
    EXPECT_ENGINE_ERROR(ComputeError, "not yet implemented: Writing the data type " + t.debug() + " is not yet implemented",
                        arrow_field_to_schema_node(field(t)));
  }
  // A struct with no fields would become a group with no leaf below it, so there would be no
  // column to hold its rows.
  EXPECT_ENGINE_ERROR(InvalidOperation, "Unable to write struct type with no child field to Parquet",
                      arrow_field_to_schema_node(field(T::struct_({}))));
}

TEST(ArrowSchemaToParquetTest, DecimalWidthsAndGroups) {
  // The width is the smallest number of bytes whose signed range holds every value of that many
  // digits. For example, 21 digits need 70 bits and a sign bit, 71 in all, which fit the 72 bits
  // of 9 bytes. With 22 digits it is 74 and 1, so 10 bytes. The pairs sit on both sides of each
  // step, where a rounding slip would show first.
  const std::pair<size_t, uint64_t> widths[] = {{19, 9},  {21, 9},  {22, 10}, {23, 10}, {24, 11}, {26, 11},
                                                {27, 12}, {28, 12}, {29, 13}, {31, 13}, {32, 14}, {33, 14},
                                                {34, 15}, {35, 15}, {36, 16}, {38, 16}};
  for (auto [p, w] : widths) EXPECT_EQ(decimal_byte_width(p), w) << p;

  // The item field is named "item" and is not nullable, so the checks below can tell what is kept
  // from what is replaced: the name becomes "element", while the nullability survives as Required.
  const T list = T::large_list(arrow::Field(NameStr("item"), T::int64(), false));
  ASSERT_OK_AND_ASSIGN(SchemaNode node, arrow_field_to_schema_node(field(list)));
  const GroupType& outer = node.group();
  EXPECT_EQ(outer.logical_type, NestLogicalType::List);
  EXPECT_EQ(outer.converted_type, NestConvertedType::List);
  EXPECT_EQ(outer.field_info.repetition, NodeRepetition::Optional);
  // A list is three levels deep: the outer group carries the list's own nullability, the repeated
  // middle group stands for the entries, and the leaf carries the nullability of the items.
  const GroupType& middle = outer.fields.at(0).group();
  EXPECT_EQ(middle.field_info.name.view(), "list");
  EXPECT_EQ(middle.field_info.repetition, NodeRepetition::Repeated);
  const PrimitiveType& element = middle.fields.at(0).primitive();
  EXPECT_EQ(element.field_info.name.view(), "element");
  EXPECT_EQ(element.field_info.repetition, NodeRepetition::Required);
}

TEST(ArrowSchemaToParquetTest, ViewsAsLargeTypes) {
  EXPECT_EQ(views_as_large_types(T::utf8_view()), T::large_utf8());
  EXPECT_EQ(views_as_large_types(T::binary_view()), T::large_binary());
  // Structs are entered and their fields rebuilt, with name and nullability kept.
  const T s = T::struct_({arrow::Field(NameStr("a"), T::utf8_view(), true)});
  EXPECT_EQ(views_as_large_types(s), T::struct_({arrow::Field(NameStr("a"), T::large_utf8(), true)}));
  const T l = T::list_of(T::utf8_view());
  EXPECT_EQ(views_as_large_types(l), l);  // List is not entered
  // A dictionary keeps its key type and its flag; the change is made in the value type.
  EXPECT_EQ(views_as_large_types(T::dictionary(arrow::IntegerType::UInt32, T::utf8_view(), false)),
            T::dictionary(arrow::IntegerType::UInt32, T::large_utf8(), false));
}

TEST(ArrowSchemaToParquetTest, ElementsReadBackAsTheSameTree) {
  IndexedSchema<arrow::Field> schema;
  // The mix covers plain leaves, annotated ones, a fixed-width decimal (20 digits) and a nested
  // list, so that each kind of schema element takes part in the round trip.
  for (auto [name, t] : std::vector<std::pair<const char*, T>>{
           {"i", T::int64()}, {"s", T::utf8_view()}, {"d", T::decimal(20, 3)}, {"u", T::uint16()},
           {"t", T::timestamp(arrow::TimeUnit::Nanosecond, NameStr("UTC"))}, {"b", T::boolean()},
           {"l", T::list_of(T::int32())}}) {
    // Wrapping the name in a string_view compares the text; comparing the bare pointers would not.
    // Column "b" is the one Required field, so both repetitions are read back.
    schema.insert(NameStr(name), arrow::Field(NameStr(name), t, std::string_view(name) != "b"));
  }
  ASSERT_OK_AND_ASSIGN(SchemaDescriptor descr, schema_descriptor_from_arrow(schema));
  EXPECT_EQ(descr.name().view(), "root");
  const auto elements = schema_to_thrift(descr);
  // The elements are a flat list with the root first. The root has no repetition, and it counts
  // its direct children: the list column is one of the 7, although it adds several elements of its
  // own.
  EXPECT_FALSE(elements[0].repetition_type.has_value());
  EXPECT_EQ(elements[0].num_children, 7);
  ASSERT_OK_AND_ASSIGN(SchemaNode root, to_engine_result(schema_from_thrift(elements)));
  // Comparing the fields as whole trees covers names, repetitions, types and annotations at each
  // depth in one step.
  EXPECT_EQ(root.group().fields, descr.fields());
}

}  // namespace
}  // namespace vexil::parquet
