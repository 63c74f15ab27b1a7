/// Files of the engine's writer whose footer was edited after writing (a renamed column, two fields
/// of one name, a stored Arrow schema of other names, types or columns, a relabelled physical type
/// or repetition, a relabelled annotation, a dictionary page offset): each reads the values its
/// pages hold or is refused naming the column, never read as nulls or as other values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>

#include "vexil-arrow/array/fixed_size_binary/fixed_size_binary.h"
#include "vexil-arrow/array/new.h"
#include "vexil-core/frame/frame.h"
#include "vexil-error/env.h"
#include "vexil-io/parquet/read/file_reader.h"
#include "vexil-io/tests/support/nested_parquet.h"
#include "vexil-io/tests/support/parquet_footer_edit.h"
#include "vexil-io/tests/support/parquet_read_text.h"
#include "vexil-parquet-format/parquet_format/file_metadata.h"
#include "vexil-parquet-format/parquet_format/record_write.h"
#include "vexil-parquet-format/thrift/protocol/byte_sink.h"
#include "vexil-parquet-format/thrift/protocol/compact.h"
#include "vexil-parquet-format/thrift/protocol/compact_encoder.h"
#include "vexil-parquet/parquet/arrow/schema.h"
#include "vexil-parquet/parquet/arrow/write/schema.h"
#include "vexil-testing/testing.h"
#include "vexil-utils/base64.h"
#include "vexil-utils/diagnostics.h"

namespace vexil::io {
namespace {

using namespace vexil::io::testing;
namespace pf = parquet::format;

// ---------------------------------------------------------------------------------------------
// Footer editing and reading back.

// Relabels the physical type of leaf `name` and of its column chunks (leaf `column` of the file).
FooterEdit physical_type(std::string name, size_t column, pf::Type type, std::optional<int32_t> length = {}) {
  // Parquet records a leaf's type twice, in the schema element and in the metadata of its chunk in
  // each row group, so both change together and the file disagrees with its page bytes rather than
  // with itself. The default `length` clears type_length. The closure copies its arguments, so it
  // may outlive the call.
  return [=](pf::FileMetaData& f) {
    element(f, name).type = type;
    element(f, name).type_length = length;
    for (pf::RowGroup& g : f.row_groups) g.columns[column].meta_data->type_ = type;
  };
}

// The repetition is recorded in the schema alone, so one assignment relabels the leaf in all its
// row groups. The pages keep the levels they were written with, which is what the tests rely on.
FooterEdit repetition(std::string name, pf::FieldRepetitionType r) {
  return [=](pf::FileMetaData& f) { element(f, name).repetition_type = r; };
}

// Returns a reference into `f`, so a caller can overwrite the entry in place, and must copy it
// when `f` is about to end. The footer must still have its key-value metadata: call this before an
// edit resets it.
std::string& stored_schema(pf::FileMetaData& f) {
  for (pf::KeyValue& kv : *f.key_value_metadata) {
    if (kv.key == "ARROW:schema") return *kv.value;
  }
  ADD_FAILURE() << "no stored schema";
  // A reference has to be returned even after the failure is recorded, so the first entry's key
  // stands in for the missing value.
  return f.key_value_metadata->front().key;
}

// A seed of the page fuzz target (written when VEXIL_WRITE_PAGE_FUZZ_SEEDS names a directory):
// the bytes of leaf `column`'s chunk in row group 0, read as a chunk of pages.
void write_page_fuzz_seed(const std::string& name, const std::vector<uint8_t>& file, size_t column) {
  // Without the variable this returns before the footer is decoded, so ordinary runs write no seed
  // files.
  const std::optional<std::string> dir = env_text("VEXIL_WRITE_PAGE_FUZZ_SEEDS");
  if (!dir) return;
  pf::FileMetaData f = footer_record(file);
  const pf::ColumnMetaData& md = *f.row_groups[0].columns[column].meta_data;
  // The engine's writer leaves dictionary_page_offset out and lets data_page_offset point at the
  // chunk's first page, even where that is a dictionary page. Either way `start` is the first byte
  // of the chunk.
  const int64_t start = md.dictionary_page_offset.value_or(md.data_page_offset);
  std::ofstream out(*dir + "/" + name + ".seed", std::ios::binary);
  // The chunk mode, its codec, its value count, no page size limit, then the chunk.
  out.put(0);
  out.put(char(md.codec));
  // The count is narrowed to 32 bits and written as four raw bytes in host order, which is enough
  // for fixtures of a few rows.
  const int32_t values = int32_t(md.num_values);
  out.write(reinterpret_cast<const char*>(&values), 4);
  out.put(1);
  // total_compressed_size counts the page headers as well as the page bodies, so this range is the
  // whole chunk from its first header on. Footer edits do not move page bytes, so an edited file
  // gives the same chunk as the file it came from.
  out.write(reinterpret_cast<const char*>(file.data() + start), std::streamsize(md.total_compressed_size));
}

// ---------------------------------------------------------------------------------------------
// The fixture: an id, a price, repeated prices (a dictionary chunk) and lists of prices.

std::vector<Field> price_fields() {
  // The order fixes the leaf numbers that the tests pass as `column`: id is 0, price 1, few 2 and
  // the list's values 3. The list field is called `item` here, but its Parquet schema element is
  // found under the name `element`.
  return {Field("id", ArrowDataType::int32(), true), Field("price", ArrowDataType::float64(), true),
          Field("few", ArrowDataType::int64(), true),
          Field("l", ArrowDataType::large_list(Field("item", ArrowDataType::float64(), true)), true)};
}

// Six rows in one row group. The byte counts in the expected errors follow from these arrays, so a
// changed value or null here changes those texts too.
std::vector<uint8_t> price_file(parquet::DataPageVersion version = parquet::DataPageVersion::V1) {
  std::vector<std::vector<ArrayRef>> batches(1);
  batches[0].push_back(prim<int32_t>({1, 2, 3, 4, 5, 6}, ArrowDataType::int32()));
  // One null leaves five stored doubles, 5 * 8 = 40 value bytes. That is the 40 in the error for
  // price read as FLOAT.
  batches[0].push_back(prim<double>({0.5, 1.5, std::nullopt, 3.5, 4.5, 5.5}, ArrowDataType::float64()));
  // Two distinct values, 25 and 70, give a dictionary page of 2 * 8 = 16 bytes, where two INT32
  // values would need 8.
  batches[0].push_back(prim<int64_t>({25, 25, 70, 25, std::nullopt, 70}, ArrowDataType::int64()));
  // Lengths per row, where 0 is an empty list and -1 a null one. They add up to 1 + 1 + 1 + 0 + 2
  // = 5, the number of values in the child array, so the leaf stores 40 bytes just as price does.
  batches[0].push_back(
      large_list({1, 1, 1, 0, 2, -1}, prim<double>({0.5, 1.25, 1.75, 2.0, 3.0}, ArrowDataType::float64())));
  parquet::PageWriteOptions options;
  options.version = version;
  auto file = write_arrays(price_fields(), batches, options);
  EXPECT_TRUE(file.has_value());
  return std::move(*file);
}

// What read_text gives for an undamaged price_file: rows by columns, then one line per column with
// its type and values. The type is part of the text, so a column read with equal values under
// another type still fails the comparison.
const char* const kPriceText =
    "6x4\n"
    "id Int32:Int32(1),Int32(2),Int32(3),Int32(4),Int32(5),Int32(6),\n"
    "price Float64:Float64(0.5),Float64(1.5),Null,Float64(3.5),Float64(4.5),Float64(5.5),\n"
    "few Int64:Int64(25),Int64(25),Int64(70),Int64(25),Null,Int64(70),\n"
    "l List(Float64):List(Series)[Float64(0.5) ],List(Series)[Float64(1.25) ],List(Series)[Float64(1.75) ],"
    "List(Series)[],List(Series)[Float64(2.0) Float64(3.0) ],Null,\n";

// Both page versions must read as the same text before any damage is done. Later cases compare
// with kPriceText for either version and put a difference down to their edit.
TEST(ParquetDamagedSchemaTest, FixtureReadsBack) {
  EXPECT_EQ(read_text(price_file()), kPriceText);
  EXPECT_EQ(read_text(price_file(parquet::DataPageVersion::V2)), kPriceText);
}

// ---------------------------------------------------------------------------------------------
// A stored Arrow schema that does not describe the columns gives way to the Parquet schema.

// The stored schema of another file with the same writer.
std::string stored_schema_of(const std::vector<Field>& fields, std::vector<ArrayRef> arrays) {
  // Writes a complete small file and lifts the entry from its footer, so the text is what the
  // writer really stores for such columns. The arrays have to match `fields` in number and type,
  // while their values play no part.
  std::vector<std::vector<ArrayRef>> batches(1);
  batches[0] = std::move(arrays);
  auto file = write_arrays(fields, batches, parquet::PageWriteOptions{});
  EXPECT_TRUE(file.has_value());
  pf::FileMetaData f = footer_record(*file);
  // Returned by value: the string is copied out of `f`, which ends with this function.
  return stored_schema(f);
}

// Each case makes the stored schema and the Parquet schema differ in one respect: a name on either
// side, a type, the number of columns, or nullability. Two things are checked apart from each
// other, the values read and the diagnostic line that gives the reason.
TEST(ParquetDamagedSchemaTest, StoredSchemaThatDisagreesGivesWayToTheParquetSchema) {
  const std::vector<uint8_t> good = price_file();
  std::string renamed = kPriceText;
  // The first "price" in the text is the column's heading, since the id line before it does not
  // contain the word. The new name has the same length and nothing else in the text changes.
  renamed.replace(renamed.find("price"), 5, "prics");
  // A stored schema whose `price` is an Int64, and one without `few` and `l`.
  const std::string other_types = stored_schema_of(
      {Field("id", ArrowDataType::int32(), true), Field("price", ArrowDataType::int64(), true),
       Field("few", ArrowDataType::int64(), true),
       Field("l", ArrowDataType::large_list(Field("item", ArrowDataType::float64(), true)), true)},
      [] {
        std::vector<ArrayRef> a;
        a.push_back(prim<int32_t>({1}, ArrowDataType::int32()));
        a.push_back(prim<int64_t>({1}, ArrowDataType::int64()));
        a.push_back(prim<int64_t>({1}, ArrowDataType::int64()));
        // One row holding an empty list, so the list column has as many rows as the others while
        // its child array has no values.
        a.push_back(large_list({0}, prim<double>({}, ArrowDataType::float64())));
        return a;
      }());
  // The two columns it does have agree with the file in name, type and nullability, so the column
  // count is the sole disagreement.
  const std::string fewer_columns = stored_schema_of(
      {Field("id", ArrowDataType::int32(), true), Field("price", ArrowDataType::float64(), true)}, [] {
        std::vector<ArrayRef> a;
        a.push_back(prim<int32_t>({1}, ArrowDataType::int32()));
        a.push_back(prim<double>({1}, ArrowDataType::float64()));
        return a;
      }());
  struct Case {
    const char* name;
    FooterEdit edit;
    // Empty where the values are not compared. A required `price` over pages written as optional
    // is refused, which RelabelledLeavesAreRefusedNamingTheColumn checks, so here that case looks
    // at the diagnostic line alone.
    std::string want;
    const char* verbose;  // in the line saying the stored schema was ignored
  };
  const Case cases[] = {
      {"parquet_name_renamed",
       [](pf::FileMetaData& f) {
         // The chunk's path repeats the leaf's name, so both are renamed. The Parquet side then
         // agrees with itself, and the stored schema is the one left with the old name.
         element(f, "price").name = "prics";
         f.row_groups[0].columns[1].meta_data->path_in_schema[0] = "prics";
       },
       renamed, "column 2 is named \"price\" in the stored schema and \"prics\" in the Parquet schema"},
      {"stored_name_flipped",
       [](pf::FileMetaData& f) {
         // The entry is base64 text around a binary message, so the name has to be searched for in
         // the decoded bytes and the result encoded again.
         std::string& value = stored_schema(f);
         std::vector<uint8_t> raw = *base64_decode(value);
         const std::string_view text(reinterpret_cast<const char*>(raw.data()), raw.size());
         const size_t at = text.find("price");
         ASSERT_NE(at, std::string_view::npos);
         // Replacing the `e` at offset 4 turns "price" into "prics" without changing its length,
         // so the lengths and offsets inside the message stay valid and the schema still decodes.
         raw[at + 4] = 's';
         value = base64_encode(raw);
       },
       kPriceText, "column 2 is named \"prics\" in the stored schema and \"price\" in the Parquet schema"},
      {"stored_types_differ", [&](pf::FileMetaData& f) { stored_schema(f) = other_types; }, kPriceText,
       "price is Int64 in the stored schema but its column is Double"},
      {"stored_columns_fewer", [&](pf::FileMetaData& f) { stored_schema(f) = fewer_columns; }, kPriceText,
       "it holds 2 columns and the Parquet schema 4"},
      {"stored_nullability_differs", repetition("price", pf::FieldRepetitionType::REQUIRED), "",
       "price is nullable in the stored schema and required in the Parquet schema"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> bad = edited(good, c.edit);
    // Comparing with an empty text would fail for the nullability case, which yields an error and
    // no table.
    if (!c.want.empty()) {
      expect_read_at_both_thread_counts(bad, [&](const std::string& text) { return text == c.want; });
    }
    // With VEXIL_VERBOSE set, one line says which stored entry was ignored and why.
    EXPECT_EQ(test::run_in_child({{"VEXIL_VERBOSE", "1"}},
                                 [&] {
                                   // The sink lambda captures nothing and can reach this string
                                   // only because it is static. It collects the lines of the whole
                                   // read, since one diagnostic may arrive among others.
                                   static std::string lines;
                                   set_diagnostic_sink([](std::string_view t) { lines += t; });
                                   (void)read_text(bad);
                                   // The sink is taken away before the lines are examined, so
                                   // nothing is appended while they are searched.
                                   set_diagnostic_sink(nullptr);
                                   // Two separate searches: the fixed opening proves that the
                                   // stored schema was set aside, the case's own text proves for
                                   // which reason. Returning true makes run_in_child give 0, the
                                   // value expected outside.
                                   const bool ok =
                                       lines.find("parquet: the stored Arrow schema (ARROW:schema) was ignored: ") !=
                                           std::string::npos &&
                                       lines.find(c.verbose) != std::string::npos;
                                   // The result outside is just a number, so the captured lines
                                   // are printed here to show which wording was produced.
                                   if (!ok) std::fprintf(stderr, "verbose: %s\n", lines.c_str());
                                   return ok;
                                 }),
              0);
    write_fuzz_seed(std::string("stored_schema_") + c.name, bad);
  }
  // The file as written keeps its stored schema: no line.
  EXPECT_EQ(test::run_in_child({{"VEXIL_VERBOSE", "1"}},
                               [&] {
                                 static std::string lines;
                                 set_diagnostic_sink([](std::string_view t) { lines += t; });
                                 const std::string text = read_text(good);
                                 set_diagnostic_sink(nullptr);
                                 // Both halves matter: silence alone would also be seen if the
                                 // read had failed before it looked at the stored schema.
                                 return text == kPriceText && lines.find("stored Arrow schema") == std::string::npos;
                               }),
            0);
}

// A stored integer or Date32 type reads a leaf's values unchanged only where the leaf's
// annotation gives that width and sign (Int32 or Int64 for a plain leaf, Date32 for a DATE).

// The stored schema entry the writer makes for `fields`.
std::string stored_schema_for(const std::vector<Field>& fields) {
  // Unlike stored_schema_of this builds the entry straight from the fields, with no arrays and no
  // file, so a case can store a type for which it has no matching data. The order of insertion is
  // the order of the columns.
  IndexedSchema<Field> schema;
  for (const Field& f : fields) schema.insert(f.name, f);
  return *parquet::arrow_schema_metadata_entry(schema).value;
}

// Case::column in the next test indexes this list: n is 0, w 1, i16 2, u32 3, l 4, d 5 and s 6.
std::vector<Field> integer_fields() {
  return {Field("n", ArrowDataType::int32(), true),
          Field("w", ArrowDataType::int64(), true),
          Field("i16", ArrowDataType::int16(), true),
          Field("u32", ArrowDataType::uint32(), true),
          Field("l", ArrowDataType::large_list(Field("item", ArrowDataType::int32(), true)), true),
          Field("d", ArrowDataType::float64(), true),
          Field("s", ArrowDataType::utf8_view(), true)};
}

// The pages and the Parquet schema stay as written and one stored type at a time is replaced. All
// cases share the one expected text, because the Parquet schema has to win whichever type was
// stored.
TEST(ParquetDamagedSchemaTest, StoredIntegerOfAnotherWidthOrSignGivesWayToTheParquetSchema) {
  std::vector<std::vector<ArrayRef>> batches(1);
  // Both values betray a wrong type: 70000 does not fit 16 bits and would be cut to 70000 - 65536
  // = 4464, and -1 read as UInt32 would be 4294967295.
  batches[0].push_back(prim<int32_t>({70000, -1}, ArrowDataType::int32()));
  // As UInt64 the -1 would be 18446744073709551615. The low 32 bits of 2^40 are zero, so cut to
  // UInt32 it would read as 0.
  batches[0].push_back(prim<int64_t>({-1, int64_t(1) << 40}, ArrowDataType::int64()));
  // -300 is below the Int8 range and would wrap to -300 + 256 = -44.
  batches[0].push_back(prim<int16_t>({-300, 1}, ArrowDataType::int16()));
  // Above the Int32 range: taken as signed it would be 4000000000 - 4294967296 = -294967296.
  batches[0].push_back(prim<uint32_t>({4'000'000'000u, 1}, ArrowDataType::uint32()));
  // 70000 is the same number as Int32 and as UInt32, so for the list case it is the List(Int32) in
  // the text that tells the two readings apart, not the value.
  batches[0].push_back(large_list({1, 0}, prim<int32_t>({70000}, ArrowDataType::int32())));
  // The 0.5 beside the null matters for the stored Null type: were that type believed, both rows
  // would come back as nulls.
  batches[0].push_back(prim<double>({0.5, std::nullopt}, ArrowDataType::float64()));
  batches[0].push_back(strs({"x", "yz"}));
  const auto good = write_arrays(integer_fields(), batches, parquet::PageWriteOptions{});
  ASSERT_TRUE(good.has_value());
  const std::string want =
      "2x7\n"
      "n Int32:Int32(70000),Int32(-1),\n"
      "w Int64:Int64(-1),Int64(1099511627776),\n"
      "i16 Int16:Int16(-300),Int16(1),\n"
      "u32 UInt32:UInt32(4000000000),UInt32(1),\n"
      "l List(Int32):List(Series)[Int32(70000) ],List(Series)[],\n"
      "d Float64:Float64(0.5),Null,\n"
      "s String:String(\"x\"),String(\"yz\"),\n";
  ASSERT_EQ(read_text(*good), want);
  struct Case {
    const char* name;
    size_t column;
    ArrowDataType stored;
    // A piece of the diagnostic line. Some cases give the whole reason, others just the column and
    // its stored type. The list's inner field appears as `l[]`.
    const char* verbose;
  };
  const Case cases[] = {
      {"int8_over_int32", 0, ArrowDataType::int8(),
       "n is Int8 in the stored schema but its column is Int32"},
      {"int16_over_int32", 0, ArrowDataType::int16(), "n is Int16"},
      {"uint8_over_int32", 0, ArrowDataType::uint8(), "n is UInt8"},
      {"uint16_over_int32", 0, ArrowDataType::uint16(), "n is UInt16"},
      {"uint32_over_int32", 0, ArrowDataType::uint32(), "n is UInt32"},
      {"date32_over_int32", 0, ArrowDataType::date32(), "n is Date32"},
      {"uint32_over_int64", 1, ArrowDataType::uint32(),
       "w is UInt32 in the stored schema but its column is Int64"},
      {"uint64_over_int64", 1, ArrowDataType::uint64(), "w is UInt64"},
      {"int8_over_int16", 2, ArrowDataType::int8(), "i16 is Int8"},
      {"int32_over_uint32", 3, ArrowDataType::int32(), "u32 is Int32"},
      {"uint32_in_a_list", 4,
       ArrowDataType::large_list(Field("item", ArrowDataType::uint32(), true)),
       "l[] is UInt32 in the stored schema but its column is Int32"},
      // A Null column reads no page: over any leaf but the writer's own for Null, its values
      // would read as nulls.
      {"null_over_double", 5, ArrowDataType::null(),
       "d is Null in the stored schema but its column is Double"},
      {"null_over_int64", 1, ArrowDataType::null(),
       "w is Null in the stored schema but its column is Int64"},
      {"null_over_utf8", 6, ArrowDataType::null(),
       "s is Null in the stored schema but its column is ByteArray"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Field> fields = integer_fields();
    // The name and the nullability stay as they were, so the type is the one thing the reader can
    // object to.
    fields[c.column].dtype = c.stored;
    const std::string flipped = stored_schema_for(fields);
    const std::vector<uint8_t> bad = edited(*good, [&](pf::FileMetaData& f) { stored_schema(f) = flipped; });
    expect_read_at_both_thread_counts(bad, [&](const std::string& text) { return text == want; });
    EXPECT_EQ(test::run_in_child({{"VEXIL_VERBOSE", "1"}},
                                 [&] {
                                   static std::string lines;
                                   set_diagnostic_sink([](std::string_view t) { lines += t; });
                                   (void)read_text(bad);
                                   set_diagnostic_sink(nullptr);
                                   const bool ok = lines.find(c.verbose) != std::string::npos;
                                   if (!ok) std::fprintf(stderr, "verbose: %s\n", lines.c_str());
                                   return ok;
                                 }),
              0);
    write_fuzz_seed(std::string("stored_schema_") + c.name, bad);
  }
}

// Every type the writer stores keeps its stored type on read, those of the same physical type as
// an integer or a date included (Duration, Date64, Timestamp, Time32, Interval, wide decimals).
TEST(ParquetDamagedSchemaTest, StoredSchemaOfEveryTypeTheWriterMapsStillWins) {
  using arrow::TimeUnit;
  // The entries of the map type below: keys may not be null, values may.
  const ArrowDataType entries = ArrowDataType::struct_(
      {Field("key", ArrowDataType::utf8_view(), false), Field("value", ArrowDataType::uint8(), true)});
  const ArrowDataType types[] = {
      ArrowDataType::null(),
      ArrowDataType::boolean(),
      ArrowDataType::int8(),
      ArrowDataType::int16(),
      ArrowDataType::int32(),
      ArrowDataType::int64(),
      ArrowDataType::uint8(),
      ArrowDataType::uint16(),
      ArrowDataType::uint32(),
      ArrowDataType::uint64(),
      ArrowDataType::float32(),
      ArrowDataType::float64(),
      ArrowDataType::timestamp(TimeUnit::Second),
      ArrowDataType::timestamp(TimeUnit::Millisecond),
      ArrowDataType::timestamp(TimeUnit::Microsecond, NameStr("UTC")),
      ArrowDataType::timestamp(TimeUnit::Nanosecond),
      ArrowDataType::date32(),
      ArrowDataType::date64(),
      ArrowDataType::time32(TimeUnit::Second),
      ArrowDataType::time32(TimeUnit::Millisecond),
      ArrowDataType::time64(TimeUnit::Microsecond),
      ArrowDataType::time64(TimeUnit::Nanosecond),
      ArrowDataType::duration(TimeUnit::Second),
      ArrowDataType::duration(TimeUnit::Millisecond),
      ArrowDataType::duration(TimeUnit::Microsecond),
      ArrowDataType::duration(TimeUnit::Nanosecond),
      ArrowDataType::interval(arrow::IntervalUnit::YearMonth),
      ArrowDataType::interval(arrow::IntervalUnit::DayTime),
      ArrowDataType::binary_view(),
      ArrowDataType::large_binary(),
      ArrowDataType::fixed_size_binary(3),
      ArrowDataType::utf8_view(),
      ArrowDataType::large_utf8(),
      ArrowDataType::decimal(5, 2),
      ArrowDataType::decimal(15, 2),
      ArrowDataType::decimal(30, 2),
      ArrowDataType::decimal256(30, 2),
      ArrowDataType::decimal256(50, 2),
      ArrowDataType::large_list(Field("item", ArrowDataType::uint16(), true)),
      ArrowDataType::fixed_size_list(Field("item", ArrowDataType::int8(), true), 2),
      ArrowDataType::struct_({Field("a", ArrowDataType::uint32(), true), Field("b", ArrowDataType::date64(), true)}),
      ArrowDataType::map(Field("entries", entries, false), false),
      ArrowDataType::dictionary(arrow::IntegerType::UInt32, ArrowDataType::utf8_view(), false),
  };
  // Each type is written as a two-row column of its own file, so a type that fails does not hide
  // the ones after it. The stored type is what is checked and no page values are compared, which
  // is why null arrays will do.
  for (const ArrowDataType& t : types) {
    SCOPED_TRACE(t.debug());
    std::vector<std::vector<ArrayRef>> batches(1);
    // The types without a null array of their own.
    if (t == ArrowDataType::interval(arrow::IntervalUnit::DayTime)) {
      // One value and one null, built by hand. The array must carry the very type `t` that the
      // field declares.
      batches[0].push_back(prim<arrow::days_ms>({arrow::days_ms{3, 500}, std::nullopt}, t));
    } else if (t.is(arrow::ArrowTypeTag::Decimal256)) {
      batches[0].push_back(prim<arrow::i256>({arrow::i256_from_i128(arrow::i128(12345)), std::nullopt}, t));
    } else {
      // For the remaining types, nested and dictionary ones included, two nulls are built from the
      // type alone.
      auto nulls = arrow::try_new_null_array(t, 2);
      ASSERT_TRUE(nulls.has_value()) << nulls.error().display();
      batches[0].push_back(std::move(*nulls));
    }
    const auto file = write_arrays({Field("c", t, true)}, batches, parquet::PageWriteOptions{});
    ASSERT_TRUE(file.has_value()) << file.error().display();
    ParquetFileReader reader(SharedBytes::from_vector(*file));
    auto schema = reader.file_schema();
    ASSERT_TRUE(schema.has_value()) << schema.error().display();
    Field want("c", t, true);
    // The reader's schema is in the engine's own types, so the expected field goes through the
    // same normalization in place. Comparing with `t` itself would fail for a type that the engine
    // reads as another one.
    parquet::normalize_field_for_engine(want);
    EXPECT_EQ((*schema)->get_at_index(0)->value.dtype.debug(), want.dtype.debug());
  }
}

// Two fields of one name: the columns cannot be told apart by name, so the file is refused.

// Renames the schema element `from` and the paths of the chunks of leaf `column` at `depth`.
FooterEdit renamed(std::string from, std::string to, size_t column, size_t depth) {
  // `depth` is the position of the name within the leaf's path: 0 for a top-level column, 1 for
  // `b` in s.b, 3 for `y` in ls.list.element.y. The schema element and the chunk paths must change
  // together, or they would disagree about the path as well.
  return [=](pf::FileMetaData& f) {
    element(f, from).name = to;
    for (pf::RowGroup& g : f.row_groups) g.columns[column].meta_data->path_in_schema[depth] = to;
  };
}

// An id, a struct {a, b} and a list of structs {x, y}.
std::vector<uint8_t> struct_file() {
  // The leaves number id 0, s.a 1, s.b 2, ls.list.element.x 3 and ls.list.element.y 4, the values
  // that the cases below pass to renamed().
  const ArrowDataType ab =
      ArrowDataType::struct_({Field("a", ArrowDataType::int32(), true), Field("b", ArrowDataType::int64(), true)});
  const ArrowDataType xy =
      ArrowDataType::struct_({Field("x", ArrowDataType::int32(), true), Field("y", ArrowDataType::float64(), true)});
  const auto struct_of = [](const ArrowDataType& t, ArrayRef first, ArrayRef second) {
    std::vector<ArrayRef> kids;
    // The length is taken before `first` is moved away. Both children must have this many rows, or
    // try_new gives no array and value() throws.
    const size_t n = first->len();
    kids.push_back(std::move(first));
    kids.push_back(std::move(second));
    return arrow::StructArray::try_new(t, n, std::move(kids), std::nullopt).value().boxed_clone();
  };
  std::vector<std::vector<ArrayRef>> batches(1);
  batches[0].push_back(prim<int32_t>({1, 2}, ArrowDataType::int32()));
  batches[0].push_back(struct_of(ab, prim<int32_t>({3, 4}, ArrowDataType::int32()),
                                 prim<int64_t>({5, 6}, ArrowDataType::int64())));
  // The first row's list holds both structs and the second row's is empty, so two structs fill two
  // rows.
  batches[0].push_back(large_list({2, 0}, struct_of(xy, prim<int32_t>({7, 8}, ArrowDataType::int32()),
                                                    prim<double>({0.5, 1.5}, ArrowDataType::float64()))));
  auto file = write_arrays({Field("id", ArrowDataType::int32(), true), Field("s", ab, true),
                            Field("ls", ArrowDataType::large_list(Field("item", xy, true)), true)},
                           batches, parquet::PageWriteOptions{});
  EXPECT_TRUE(file.has_value());
  return std::move(*file);
}

TEST(ParquetDamagedSchemaTest, TwoFieldsOfOneNameAreRefusedNamingThem) {
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    FooterEdit edit;
    const char* text;
  };
  const Case cases[] = {
      {"top_level", price_file(), renamed("price", "id", 1, 0), "the schema holds the field name \"id\" twice"},
      {"struct_children", struct_file(), renamed("b", "a", 2, 1), "the schema holds the field name \"s.a\" twice"},
      {"struct_in_a_list", struct_file(), renamed("y", "x", 4, 3),
       "the schema holds the field name \"ls.list.element.x\" twice"},
  };
  for (const Case& c : cases) {
    // A file with its stored schema still has the old, distinct names there. The same refusal with
    // and without it shows that those names are not used to tell the columns apart.
    for (const bool stored : {true, false}) {
      SCOPED_TRACE(fmt::format("{}, {} stored schema", c.name, stored ? "with its" : "without a"));
      const std::vector<uint8_t> bad = edited(c.file, [&](pf::FileMetaData& f) {
        c.edit(f);
        if (!stored) f.key_value_metadata.reset();
      });
      expect_read_at_both_thread_counts(bad, [&](const std::string& text) {
        // The whole text is compared, so the path has to be complete: `s.a` for a struct's field,
        // and `ls.list.element.x` with both inner levels of the list.
        return text == std::string("error: parquet: File out of specification: ") + c.text;
      });
      // A case has one seed name for both rounds, so just the file that keeps its stored schema is
      // written.
      if (stored) write_fuzz_seed(std::string("name_twice_") + c.name, bad);
    }
  }
}

// A dictionary_page_offset of 0 points at the file's magic bytes, never at a page: old writers
// store it for chunks without a dictionary page.

TEST(ParquetDamagedSchemaTest, DictionaryPageOffsetZeroIsNoDictionaryPage) {
  using V = parquet::DataPageVersion;
  for (const V version : {V::V1, V::V2}) {
    SCOPED_TRACE(fmt::format("V{}", version == V::V1 ? 1 : 2));
    const std::vector<uint8_t> good = price_file(version);
    pf::FileMetaData footer = footer_record(good);
    // The writer stores no dictionary_page_offset: a chunk starts at its first page, the
    // dictionary page of `few`, none for `price`.
    ASSERT_FALSE(footer.row_groups[0].columns[1].meta_data->dictionary_page_offset.has_value());
    ASSERT_FALSE(footer.row_groups[0].columns[2].meta_data->dictionary_page_offset.has_value());
    // The offsets are read from the footer rather than written down, because they depend on the
    // page version and on the sizes of the chunks before them.
    const int64_t price_data = footer.row_groups[0].columns[1].meta_data->data_page_offset;
    const int64_t few_start = footer.row_groups[0].columns[2].meta_data->data_page_offset;
    // The refusal when the dictionary page would start behind the data page. The limit is the
    // start of price's own data page, so one byte further, price_data + 1, is already refused.
    const auto after = [&](int64_t offset) {
      return fmt::format("error: parquet: File out of specification: The dictionary page offset {} of column price "
                         "lies after its data page offset {}",
                         offset, price_data);
    };
    struct Case {
      const char* name;
      size_t column;
      int64_t offset;
      std::string want;  // the read's text, or the start of its error
    };
    // An offset before the data page moves the start of the chunk, while its size stays the same.
    // The chunk of price then claims the bytes from `offset` to `offset` plus its size, which run
    // into the chunk of id. With offset 4 it starts right behind the four magic bytes at the head
    // of the file. Row groups are counted from 1 in the message, so row_groups[0] is row group 1.
    const auto shares = [&](int64_t offset) {
      const pf::ColumnMetaData& id = *footer.row_groups[0].columns[0].meta_data;
      const pf::ColumnMetaData& price = *footer.row_groups[0].columns[1].meta_data;
      return fmt::format(
          "error: parquet: File out of specification: The column chunks of id in row group 1 "
          "(bytes {}..{}) and of price in row group 1 (bytes {}..{}) share bytes",
          id.data_page_offset, id.data_page_offset + id.total_compressed_size, offset,
          offset + price.total_compressed_size);
    };
    const Case cases[] = {
        {"zero", 1, 0, kPriceText},
        {"zero_before_a_dictionary_page", 2, 0, kPriceText},
        // Any other offset outside the chunk is refused.
        {"one", 1, 1, shares(1)},
        {"an_earlier_chunk", 1, 4, shares(4)},
        {"into_the_data_page", 1, price_data + 1, after(price_data + 1)},
        {"a_later_chunk", 1, few_start, after(few_start)},
        {"past_the_file", 1, int64_t(good.size()), after(int64_t(good.size()))},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      const std::vector<uint8_t> bad = edited(good, [&](pf::FileMetaData& f) {
        // The data page offset and the sizes are left alone, so the added offset is the sole
        // contradiction in the footer.
        f.row_groups[0].columns[c.column].meta_data->dictionary_page_offset = c.offset;
      });
      expect_read_at_both_thread_counts(bad, [&](const std::string& text) {
        // A case that reads must match the full table. The others give just the beginning of their
        // error, so further text may follow it.
        return c.want == kPriceText ? text == c.want : text.starts_with(c.want);
      });
      // The seed name does not mention the page version, so a V2 file would overwrite the V1 seed
      // of the same case.
      if (version == V::V1) write_fuzz_seed(std::string("dictionary_page_offset_") + c.name, bad);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Relabelled physical types and repetitions: the value bytes must fit, flat or nested.

TEST(ParquetDamagedSchemaTest, RelabelledLeavesAreRefusedNamingTheColumn) {
  using V = parquet::DataPageVersion;
  struct Case {
    const char* name;
    FooterEdit edit;
    // V1 pages keep definition levels in the same section as the values, V2 pages keep them apart.
    // `id` has no null, so making it required misreads its V1 page but need not harm its V2 page,
    // and that case lists V1 alone.
    std::vector<V> versions;
    // Searched for inside the error, so one text can serve both versions. For a required `price` a
    // V1 page has the wrong number of value bytes and a V2 page counts a null in its header, and
    // both messages contain "page of column price holds".
    const char* text;
    size_t column;  // the leaf whose chunk is misread
  };
  // The byte counts are the stored sizes against the relabelled ones: five doubles take 40 bytes
  // and five floats 20. For the list the maximum definition level is 3, one each for the optional
  // list, its repeated level and the optional element. A required element lowers it to 2, while
  // the pages still hold level 3 for every value present.
  const Case cases[] = {
      // A DOUBLE read as FLOAT: twice the bytes the values need.
      {"double_as_float", physical_type("price", 1, pf::Type::FLOAT), {V::V1, V::V2},
       "The page of column price holds 40 value bytes, where its 5 values of 4 bytes need 20", 1},
      {"dictionary_int64_as_int32", physical_type("few", 2, pf::Type::INT32), {V::V1, V::V2},
       "The dictionary page of column few holds 16 value bytes, where its 2 values of 4 bytes need 8", 2},
      {"list_double_as_float", physical_type("element", 3, pf::Type::FLOAT), {V::V1, V::V2},
       "The page of column element holds 40 value bytes, where its 5 values of 4 bytes need 20", 3},
      // An OPTIONAL column read as REQUIRED: its definition levels would be read as values.
      {"optional_as_required", repetition("price", pf::FieldRepetitionType::REQUIRED), {V::V1, V::V2},
       "page of column price holds", 1},
      {"dictionary_optional_as_required", repetition("id", pf::FieldRepetitionType::REQUIRED), {V::V1},
       "The dictionary indices of a page of column id end 2 bytes before its value section does", 0},
      {"list_optional_as_required", repetition("element", pf::FieldRepetitionType::REQUIRED), {V::V1, V::V2},
       "A level of 3 is above the column's maximum level of 2", 3},
  };
  for (const Case& c : cases) {
    for (const V version : c.versions) {
      // A stored schema that disagrees with the relabelled leaf must not rescue the read or change
      // its error, so the outcome has to be the same without one.
      for (const bool stored : {true, false}) {
        SCOPED_TRACE(fmt::format("{}, V{}, {} stored schema", c.name, version == V::V1 ? 1 : 2,
                                 stored ? "with its" : "without a"));
        const std::vector<uint8_t> bad = edited(price_file(version), [&](pf::FileMetaData& f) {
          c.edit(f);
          if (!stored) f.key_value_metadata.reset();
        });
        expect_read_at_both_thread_counts(bad, [&](const std::string& text) {
          return text.starts_with("error: parquet: File out of specification: ") &&
                 text.find(c.text) != std::string::npos;
        });
        // The seed names carry neither the version nor the stored-schema flag, so a single
        // combination is written for each case.
        if (version == V::V1 && stored) {
          write_fuzz_seed(std::string("relabelled_") + c.name, bad);
          write_page_fuzz_seed(std::string("relabelled_") + c.name, bad, c.column);
        }
      }
    }
  }
}

// ---------------------------------------------------------------------------------------------
// TIME values the engine's Time cannot hold.

TEST(ParquetDamagedSchemaTest, TimesOutsideTheDayAreRefusedWithTheirValue) {
  // The two widths in use: TIME in microseconds is held in 64-bit integers, TIME in milliseconds
  // in 32-bit ones.
  const ArrowDataType us = ArrowDataType::time64(arrow::TimeUnit::Microsecond);
  const ArrowDataType ms = ArrowDataType::time32(arrow::TimeUnit::Millisecond);
  const auto file_of = [](const std::vector<Field>& fields, std::vector<ArrayRef> arrays) {
    std::vector<std::vector<ArrayRef>> batches(1);
    batches[0] = std::move(arrays);
    auto file = write_arrays(fields, batches, parquet::PageWriteOptions{});
    EXPECT_TRUE(file.has_value());
    return std::move(*file);
  };
  // Wraps a single array as a one-column file. The column is named `t` throughout, so the footer
  // of one such file can lend its stored schema to another.
  const auto one = [&](const ArrowDataType& t, ArrayRef a) {
    std::vector<ArrayRef> v;
    v.push_back(std::move(a));
    return file_of({Field("t", t, true)}, std::move(v));
  };
  // The last microsecond of the day reads; 24:00:00 and past it do not.
  ASSERT_EQ(read_text(one(us, prim<int64_t>({0, 86'399'999'999, std::nullopt}, us))),
            "3x1\nt Time:Time(0),Time(86399999999000),Null,\n");
  // A stored Time32(Second) over TIME(MILLIS) values (as Arrow writers store seconds) reads 12:00:00.
  const ArrowDataType seconds = ArrowDataType::time32(arrow::TimeUnit::Second);
  // 43,200,000 ms is 43,200 s, or 12 hours, and reads as 43,200 * 10^9 nanoseconds. If the stored
  // unit of seconds were applied to the raw number, the same value would lie far outside the day.
  std::vector<uint8_t> noon = one(ms, prim<int32_t>({43'200'000}, ms));
  // Written for its stored schema alone; its value 1 is not read.
  const std::vector<uint8_t> seconds_file = one(seconds, prim<int32_t>({1}, seconds));
  pf::FileMetaData seconds_footer = footer_record(seconds_file);
  const std::string stored_seconds = stored_schema(seconds_footer);
  noon = edited(noon, [&](pf::FileMetaData& f) { stored_schema(f) = stored_seconds; });
  EXPECT_EQ(read_text(noon), "1x1\nt Time:Time(43200000000000),\n");
  // A TIMESTAMP (2023-11-14 22:13:20 UTC) relabelled TIME, as a timestamp file would be misread.
  const std::vector<uint8_t> timestamps =
      one(ArrowDataType::timestamp(arrow::TimeUnit::Microsecond),
          prim<int64_t>({1'700'000'000'000'000}, ArrowDataType::timestamp(arrow::TimeUnit::Microsecond)));
  std::vector<std::vector<ArrayRef>> lists(1);
  // The first list holds 01:00:00, the second a null and 24:00:00. The bad value comes last and
  // after a null, so the check has to look past valid values and nulls inside a list.
  lists[0].push_back(large_list({1, 2}, prim<int64_t>({3'600'000'000, std::nullopt, 86'400'000'000}, us)));
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    const char* text;
  };
  const Case cases[] = {
      {"end_of_day", one(us, prim<int64_t>({1, 86'400'000'000}, us)),
       "cannot read TIME column t: its value 86400000000 (24:00:00) is not a time of day"},
      {"negative_ms", one(ms, prim<int32_t>({-1}, ms)), "its value -1 (-00:00:00.001)"},
      {"timestamp_as_time", edited(timestamps,
                                   [](pf::FileMetaData& f) {
                                     // The newer logical type and the older converted type are
                                     // both rewritten, so that the two annotations agree on TIME
                                     // in microseconds.
                                     element(f, "t").logical_type =
                                         pf::TimeType{false, pf::MicroSeconds{}};
                                     element(f, "t").converted_type = pf::ConvertedType::TIME_MICROS;
                                     // The stored schema still says Timestamp. Without it the
                                     // annotation alone decides how the column is read.
                                     f.key_value_metadata.reset();
                                   }),
       "its value 1700000000000000 (472222:13:20)"},
      {"in_a_list", file_of({Field("l", ArrowDataType::large_list(Field("item", us, true)), true)}, std::move(lists[0])),
       "cannot read TIME column element: its value 86400000000 (24:00:00)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The expected texts are pieces of the error: some cases leave out the column and give just
    // the value with its clock form.
    expect_read_at_both_thread_counts(
        c.file, [&](const std::string& text) { return text.find(c.text) != std::string::npos; });
    write_fuzz_seed(std::string("time_") + c.name, c.file);
  }
}

// ---------------------------------------------------------------------------------------------
// INT96, FLOAT16 and BYTE_ARRAY decimals, as other writers store them.

// A FIXED_LEN_BYTE_ARRAY(width) column `c` of the given values, one row group per batch.
std::vector<uint8_t> fixed_bytes_file(size_t width, const std::vector<std::vector<std::vector<uint8_t>>>& batches) {
  // The outer vector is the row groups, the next one the rows, the innermost the bytes of one
  // value. The values carry no lengths of their own in the column, so each must be exactly `width`
  // bytes long.
  std::vector<std::vector<ArrayRef>> arrays;
  for (const auto& values : batches) {
    // The values are laid end to end in one buffer, from which the array finds its rows by
    // `width`. No validity is given, so the column has no nulls although its field allows them.
    arrow::Vec<uint8_t> bytes;
    for (const auto& v : values) {
      for (uint8_t b : v) bytes.push_back(b);
    }
    arrays.emplace_back();
    arrays.back().push_back(arrow::FixedSizeBinaryArray::try_new(ArrowDataType::fixed_size_binary(width),
                                                                 arrow::Buffer<uint8_t>(std::move(bytes)), std::nullopt)
                                .value()
                                .boxed_clone());
  }
  auto file = write_arrays({Field("c", ArrowDataType::fixed_size_binary(width), true)}, arrays,
                           parquet::PageWriteOptions{});
  EXPECT_TRUE(file.has_value());
  return std::move(*file);
}

// An INT96 timestamp: nanoseconds of the day, then the Julian day.
std::vector<uint8_t> int96(uint64_t nanos, uint32_t julian_day) {
  // Twelve bytes: eight of nanoseconds, then four of the day number. memcpy keeps the host's byte
  // order, which is the little-endian order of the format on a little-endian machine.
  std::vector<uint8_t> out(12);
  std::memcpy(out.data(), &nanos, 8);
  std::memcpy(out.data() + 8, &julian_day, 4);
  return out;
}

TEST(ParquetDamagedSchemaTest, Int96TimestampsBeyondNanosecondsAreRefused) {
  const FooterEdit as_int96 = [](pf::FileMetaData& f) {
    // A plain INT96 value is twelve bytes without a length, laid out just like a 12-byte fixed
    // value, so relabelling the footer is enough. The omitted length argument clears the old
    // type_length, and the stored schema goes because it still describes fixed-size binary.
    physical_type("c", 0, pf::Type::INT96)(f);
    f.key_value_metadata.reset();
  };
  // 1970-01-01 00:00:00.000000001 and 2262-04-11 reads; 9999-12-31 (Julian day 5373484) wraps.
  const std::vector<uint8_t> good = edited(fixed_bytes_file(12, {{int96(1, 2440588), int96(0, 2547238)}}), as_int96);
  // Julian day 2440588 is 1970-01-01. Day 2547238 lies 106,650 days later, which is 9,214,560,000
  // seconds; in nanoseconds that is still below the signed 64-bit maximum of 9223372036854775807.
  EXPECT_EQ(read_text(good), "2x1\nc Datetime(Nanoseconds, None):Datetime(1, Nanoseconds, None),"
                             "Datetime(9214560000000000000, Nanoseconds, None),\n");
  const std::vector<uint8_t> bad =
      edited(fixed_bytes_file(12, {{int96(1, 2440588)}, {int96(1, 2440588), int96(3'600'000'000'000, 5373484)}}),
             as_int96);
  expect_read_at_both_thread_counts(bad, [](const std::string& text) {
    // Day 5373484 is 2,932,896 days after 1970, about 2.5 * 10^20 nanoseconds against a maximum
    // near 9.2 * 10^18. The first row group is valid and the bad value is the second row of the
    // second group, so the ending shows that the error names the group where it happened.
    return text.find("value out of range: an INT96 timestamp of column c does not fit a 64-bit count of "
                     "nanoseconds since 1970") != std::string::npos &&
           text.ends_with(", in row group 2 of 2");
  });
  write_fuzz_seed("int96_year_9999", bad);
}

TEST(ParquetDamagedSchemaTest, Float16ColumnsWithoutAStoredSchemaReadAsNumbers) {
  // 1.0, -2.0 and the smallest subnormal, little-endian.
  const std::vector<uint8_t> file =
      edited(fixed_bytes_file(2, {{{0x00, 0x3C}, {0x00, 0xC0}, {0x01, 0x00}}}), [](pf::FileMetaData& f) {
        // Just the annotation is added. The leaf stays a fixed-length byte array of two bytes, the
        // physical form that FLOAT16 requires.
        element(f, "c").logical_type = pf::Float16Type{};
        f.key_value_metadata.reset();
      });
  // The smallest subnormal is 2^-24, which a Float32 holds exactly. Its text comes from
  // any_value_debug, so the test does not depend on how many digits such a small number is printed
  // with.
  EXPECT_EQ(read_text(file), fmt::format("3x1\nc Float32:Float32(1.0),Float32(-2.0),{},\n",
                                         any_value_debug(AnyValue(std::ldexp(1.0f, -24)))));
  write_fuzz_seed("float16_without_stored_schema", file);
}

TEST(ParquetDamagedSchemaTest, ByteArrayDecimalsAreRefusedLikeOtherDecimals) {
  const auto as_decimal = [](pf::FileMetaData& f) {
    pf::SchemaElement& e = element(f, "c");
    // The logical type takes its scale first and its precision second, so {2, 4} is Decimal(4, 2).
    // The older converted type, precision and scale fields are set to match, so either form of the
    // annotation leads to the same type.
    e.logical_type = pf::DecimalType{2, 4};
    e.converted_type = pf::ConvertedType::DECIMAL;
    e.precision = 4;
    e.scale = 2;
    f.key_value_metadata.reset();
  };
  // 1.00 as the unscaled 100 in big-endian bytes: a Decimal(4, 2), never the text of its bytes.
  std::vector<std::vector<ArrayRef>> batches(1);
  // The length is given because the first byte is zero and would otherwise end the string. The two
  // bytes 00 64 are 100, and with scale 2 that stands for 1.00.
  batches[0].push_back(strs({std::string("\x00\x64", 2)}));
  auto binary = write_arrays({Field("c", ArrowDataType::binary_view(), true)}, batches, parquet::PageWriteOptions{});
  ASSERT_TRUE(binary.has_value());
  const std::vector<uint8_t> file = edited(*binary, as_decimal);
  // The error has to name the decimal type. An error about something else, or a table showing the
  // raw bytes as text, fails the check.
  expect_read_at_both_thread_counts(file, [](const std::string& text) {
    return text.starts_with("error: ") && text.find("Decimal(4, 2)") != std::string::npos;
  });
  write_fuzz_seed("byte_array_decimal", file);
}

}  // namespace
}  // namespace vexil::io
