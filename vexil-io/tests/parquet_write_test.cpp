/// Tests of the Parquet write layer of the I/O component: leaf encodings, option conversion and
/// row-group serialisation.
#include <gtest/gtest.h>

#include "vexil-core/chunked_array/chunked_array.h"
#include "vexil-io/parquet/write/batched_writer.h"
#include "vexil-io/parquet/write/encodings.h"
#include "vexil-parquet/parquet/arrow/write/schema.h"
#include "vexil-testing/testing.h"

namespace vexil::io {
namespace {

using arrow::ArrowDataType;
using parquet::Encoding;
using T = ArrowDataType;

// Every field is made nullable, and fields keep the order of the argument. The tests rely on that
// order, because they compare encodings by position.
IndexedSchema<arrow::Field> schema_of(std::vector<std::pair<std::string, ArrowDataType>> fields) {
  IndexedSchema<arrow::Field> s;
  for (auto& [name, t] : fields) s.insert(NameStr(name), arrow::Field(NameStr(name), t, true));
  return s;
}

// The result holds one inner list per top-level field, and that list has one encoding per leaf
// below the field. A flat column therefore gives a list of one.
TEST(ParquetEncodingsTest, LeafAndSchemaEncodings) {
  ASSERT_OK_AND_ASSIGN(auto e, parquet_schema_encodings(schema_of({{"a", T::int64()}, {"b", T::float64()},
                                                                   {"c", T::utf8_view()}})));
  EXPECT_EQ(e, (std::vector<std::vector<Encoding>>{{Encoding::RleDictionary}, {Encoding::Plain}, {Encoding::RleDictionary}}));
  // The list level adds no entry of its own: only the leaves x and y count, which gives two Plain
  // encodings. The struct without fields has no leaf, yet it keeps its place as an empty inner
  // list, so positions still line up with the schema.
  const T list_of_struct = T::list_of(T::struct_({arrow::Field(NameStr("x"), T::float32(), true),
                                                  arrow::Field(NameStr("y"), T::boolean(), true)}));
  ASSERT_OK_AND_ASSIGN(auto nested, parquet_schema_encodings(schema_of({{"l", list_of_struct}, {"s", T::struct_({})}})));
  EXPECT_EQ(nested, (std::vector<std::vector<Encoding>>{{Encoding::Plain, Encoding::Plain}, {}}));
  struct Case {
    ArrowDataType type;
    Encoding encoding;
  };
  // Offset width matters here: utf8 and binary expect Plain, while large_utf8 and large_binary
  // expect the dictionary. A change to one variant must not be carried over to the other without
  // updating this table.
  const Case cases[] = {{T::boolean(), Encoding::Plain},         {T::utf8(), Encoding::Plain},
                        {T::binary(), Encoding::Plain},          {T::large_utf8(), Encoding::RleDictionary},
                        {T::large_binary(), Encoding::RleDictionary},
                        {T::dictionary(arrow::IntegerType::UInt32, T::utf8_view(), false), Encoding::RleDictionary},
                        {T::float16(), Encoding::Plain},         {T::decimal(20, 2), Encoding::RleDictionary},
                        {T::date32(), Encoding::RleDictionary},  {T::null(), Encoding::Plain},
                        {T::fixed_size_binary(4), Encoding::Plain}};
  for (const Case& c : cases) {
    // Names the type in a failure message, since every case shares the same expectation line.
    SCOPED_TRACE(c.type.debug());
    EXPECT_EQ(parquet_leaf_encoding(c.type), c.encoding);
  }
  // An empty schema is a success with no lists, not an error.
  ASSERT_OK_AND_ASSIGN(auto none, parquet_schema_encodings(IndexedSchema<arrow::Field>()));
  EXPECT_TRUE(none.empty());
}

TEST(ParquetEncodingsTest, CompressionOptions) {
  using K = WriteCompression::Kind;
  EXPECT_EQ(write_compression_to_page({K::Zstd, {}, {}, {}}).codec(), parquet::PageCodec::Zstd);
  EXPECT_EQ(write_compression_to_page({K::Lz4Raw, {}, {}, {}}).codec(), parquet::PageCodec::Lz4Raw);
  EXPECT_EQ(write_compression_to_page({K::Lzo, {}, {}, {}}).codec(), parquet::PageCodec::Lzo);
  // The level is validated when it is built, so value() relies on 10 being an accepted gzip level.
  // The conversion must then carry it through unchanged.
  WriteCompression gz{K::Gzip, parquet::GzipLevel::try_new(10).value(), {}, {}};
  EXPECT_EQ(write_compression_to_page(gz).level(), 10);
  // An unset level stays unset after conversion; no default is filled in here.
  EXPECT_FALSE(write_compression_to_page({K::Brotli, {}, {}, {}}).level().has_value());
}

TEST(SerializeRowGroupTest, StreamsInFieldOrder) {
  const auto a = Int64Column::from_options(NameStr("a"), std::vector<std::optional<int64_t>>{1, 2, 3});
  const auto b = Int64Column::from_options(NameStr("b"), std::vector<std::optional<int64_t>>{4, 5, 6});
  std::vector<arrow::ArrayRef> arrays;
  // Only the first chunk is passed on, so each column is expected to hold its three values in
  // chunk 0.
  arrays.push_back(a.chunks()[0]->boxed_clone());
  arrays.push_back(b.chunks()[0]->boxed_clone());
  const auto schema = schema_of({{"a", T::int64()}, {"b", T::int64()}});
  ASSERT_OK_AND_ASSIGN(parquet::SchemaDescriptor pq, parquet::schema_descriptor_from_arrow(schema));
  ASSERT_OK_AND_ASSIGN(auto encodings, parquet_schema_encodings(schema));
  parquet::PageWriteOptions o;
  ASSERT_OK_AND_ASSIGN(EncodedRowGroup g, serialize_row_group(arrays, pq.fields(), encodings, o));
  // The outer index is the column and the inner index is the page within that column.
  ASSERT_EQ(g.size(), 2u);
  // Three distinct integers take the dictionary: a dictionary page and a keys page per column.
  EXPECT_EQ(g[0].size(), 2u);
  // The dictionary page has to come first, because the keys in the following data page can only be
  // decoded with it.
  EXPECT_TRUE(std::holds_alternative<parquet::RawDictPage>(g[0][0]));
  // Only the common prefix of the three lists is serialised.
  ASSERT_OK_AND_ASSIGN(EncodedRowGroup one, serialize_row_group(arrays, std::span(pq.fields()).first(1), encodings, o));
  // Two arrays and two encodings meet one field, so the shortest length, 1, decides the result.
  EXPECT_EQ(one.size(), 1u);
  // With no arrays the common prefix is min(0, 2, 2) = 0, which succeeds with an empty row group.
  ASSERT_OK_AND_ASSIGN(EncodedRowGroup none, serialize_row_group({}, pq.fields(), encodings, o));
  EXPECT_TRUE(none.empty());
}

}  // namespace
}  // namespace vexil::io
