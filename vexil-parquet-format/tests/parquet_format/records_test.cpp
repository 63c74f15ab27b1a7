/// Tests of the metadata record readers: worked byte sequences, unions, required fields, budget.
#include <gtest/gtest.h>

#include <vector>

#include "vexil-parquet-format/parquet_format/column_chunk.h"
#include "vexil-parquet-format/parquet_format/file_metadata.h"
#include "vexil-parquet-format/parquet_format/schema.h"
#include "vexil-testing/testing.h"

namespace vexil::parquet::format {
namespace {

using Bytes = std::vector<uint8_t>;

// Runs `reader` over `b` and hands back its result. The end position is checked only on success,
// since a failed read may stop anywhere; tests of failures compare the message instead.
template <class F>
auto read_all(const Bytes& b, F&& reader, uint64_t budget = 1 << 20) {
  CompactDecoder dec(b, budget);
  auto r = reader(dec);
  if (r.has_value()) {
    EXPECT_EQ(dec.position(), b.size()) << "record did not end at the last byte";
  }
  return r;
}

// Gives success a text of its own, so a read that should have failed shows up as a plain string
// mismatch.
template <class T>
std::string message_of(const ThriftResult<T>& r) {
  return r.has_value() ? std::string("<ok>") : r.error().message();
}

TEST(RecordsTest, LogicalTypeBytes) {
  ASSERT_OK_AND_ASSIGN(LogicalType s, read_all({0x1C, 0x00, 0x00}, read_logical_type));
  EXPECT_TRUE(std::holds_alternative<StringType>(s));
  // 0xAC is delta 10 with Struct. Inside, 0x13 0x20 is a one-byte integer holding 32 and 0x11 is a
  // Bool holding true; the two zeros end the member and the union.
  ASSERT_OK_AND_ASSIGN(LogicalType i, read_all({0xAC, 0x13, 0x20, 0x11, 0x00, 0x00}, read_logical_type));
  ASSERT_TRUE(std::holds_alternative<IntType>(i));
  EXPECT_EQ(std::get<IntType>(i).bit_width, 32);
  EXPECT_TRUE(std::get<IntType>(i).is_signed);
  ASSERT_OK_AND_ASSIGN(LogicalType d, read_all({0x5C, 0x15, 0x04, 0x15, 0x14, 0x00, 0x00}, read_logical_type));
  ASSERT_TRUE(std::holds_alternative<DecimalType>(d));
  EXPECT_EQ(std::get<DecimalType>(d).scale, 2);
  EXPECT_EQ(std::get<DecimalType>(d).precision, 10);
  // 0x8C opens field 8, 0x11 holds the flag, 0x1C opens the unit, itself a union, and 0x2C picks
  // its member 2. Each of the four open structs needs its own stop.
  ASSERT_OK_AND_ASSIGN(LogicalType t, read_all({0x8C, 0x11, 0x1C, 0x2C, 0x00, 0x00, 0x00, 0x00}, read_logical_type));
  ASSERT_TRUE(std::holds_alternative<TimestampType>(t));
  EXPECT_TRUE(std::get<TimestampType>(t).is_adjusted_to_u_t_c);
  EXPECT_TRUE(std::holds_alternative<MicroSeconds>(std::get<TimestampType>(t).unit));
  // Field 15 comes in the long form: a header with delta 0, then the id as a zigzag varint, 0x1E
  // for 15.
  ASSERT_OK_AND_ASSIGN(LogicalType f, read_all({0x0C, 0x1E, 0x00, 0x00}, read_logical_type));
  EXPECT_TRUE(std::holds_alternative<Float16Type>(f));
  // An unknown field inside an empty member is skipped.
  ASSERT_OK_AND_ASSIGN(LogicalType s2, read_all({0x1C, 0x15, 0x02, 0x00, 0x00}, read_logical_type));
  EXPECT_TRUE(std::holds_alternative<StringType>(s2));
}

// A union must hold exactly one member, so none, an unknown one and more than one fail with
// different messages. Structs fail on a required field that never came. The two groups also differ
// in their display text.
TEST(RecordsTest, UnionAndRequiredFieldFailures) {
  struct Case {
    const char* name;
    Bytes bytes;
    int reader;  // 0 LogicalType, 1 ColumnOrder, 2 SchemaElement, 3 ColumnCryptoMetaData, 4 EncryptionAlgorithm
    const char* message;
  };
  // Some rows turn on ids: 0x9C is field 9, and 0x0C 0x20 is field 16 in the long form. In "STRING
  // and unknown", 0x85 adds 8 to id 1, giving an unknown I32 field 9, which still counts as a
  // second member. In "STRING twice", 0x0C 0x02 repeats id 1 in the long form, so a repeated
  // member is refused and does not replace the first.
  const Case cases[] = {
      {"empty LogicalType", {0x00}, 0, "received empty union from remote LogicalType"},
      {"LogicalType id 9", {0x9C, 0x00, 0x00}, 0, "received no field for union from remoteLogicalType"},
      {"LogicalType id 16", {0x0C, 0x20, 0x00, 0x00}, 0, "received no field for union from remoteLogicalType"},
      {"STRING and unknown", {0x1C, 0x00, 0x85, 0x02, 0x00}, 0, "received multiple fields for union from remote LogicalType"},
      {"STRING twice", {0x1C, 0x00, 0x0C, 0x02, 0x00, 0x00}, 0,
       "received multiple fields for union from remote LogicalType"},
      {"decimal without precision", {0x5C, 0x15, 0x04, 0x00, 0x00}, 0, "missing required field DecimalType.precision"},
      {"decimal empty", {0x5C, 0x00, 0x00}, 0, "missing required field DecimalType.scale"},
      {"time unit empty", {0x7C, 0x11, 0x1C, 0x00, 0x00, 0x00}, 0, "received empty union from remote TimeUnit"},
      {"time without unit", {0x7C, 0x11, 0x00, 0x00}, 0, "missing required field TimeType.unit"},
      {"timestamp without flag", {0x8C, 0x2C, 0x1C, 0x00, 0x00, 0x00, 0x00}, 0,
       "missing required field TimestampType.is_adjusted_to_u_t_c"},
      {"int without sign", {0xAC, 0x13, 0x08, 0x00, 0x00}, 0, "missing required field IntType.is_signed"},
      {"ColumnOrder empty", {0x00}, 1, "received empty union from remote ColumnOrder"},
      {"TYPE_ORDER and id 2", {0x1C, 0x00, 0x1C, 0x00, 0x00}, 1, "received multiple fields for union from remote ColumnOrder"},
      {"element without name", {0x15, 0x02, 0x00}, 2, "missing required field SchemaElement.name"},
      {"crypto empty", {0x00}, 3, "received empty union from remote ColumnCryptoMetaData"},
      {"crypto id 3", {0x3C, 0x00, 0x00}, 3, "received no field for union from remoteColumnCryptoMetaData"},
      {"crypto both", {0x1C, 0x00, 0x1C, 0x19, 0x08, 0x00, 0x00}, 3,
       "received multiple fields for union from remote ColumnCryptoMetaData"},
      {"column key without path", {0x2C, 0x00, 0x00}, 3, "missing required field EncryptionWithColumnKey.path_in_schema"},
      {"encryption empty", {0x00}, 4, "received empty union from remote EncryptionAlgorithm"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CompactDecoder dec(c.bytes, 1 << 20);
    std::string msg;
    std::string display;
    // The readers return different result types, so a generic lambda reduces each to two strings.
    // `display` stays empty on success, which would then fail the comparison below.
    auto take = [&](const auto& r) {
      msg = message_of(r);
      if (!r.has_value()) display = r.error().display();
    };
    switch (c.reader) {
      case 0: take(read_logical_type(dec)); break;
      case 1: take(read_column_order(dec)); break;
      case 2: take(read_schema_element(dec)); break;
      case 3: take(read_column_crypto_metadata(dec)); break;
      default: take(read_encryption_algorithm(dec)); break;
    }
    EXPECT_EQ(msg, c.message);
    // Missing required fields are protocol errors, while a malformed union counts as bad data. The
    // prefix of the expected message is enough to tell them apart.
    EXPECT_EQ(display, std::string_view(c.message).starts_with("missing") ? "protocol error" : "bad data");
  }
}

TEST(RecordsTest, UnknownUnionMembersKeepTheirId) {
  // A column order or logical type added to the format later: the member is skipped, its id kept,
  // and the record around it reads on.
  ASSERT_OK_AND_ASSIGN(ColumnOrder order, read_all({0x2C, 0x00, 0x00}, read_column_order));
  ASSERT_TRUE(std::holds_alternative<UnknownColumnOrder>(order));
  // 0x2C is delta 2, so the unknown member has id 2. It is accepted when it stands alone; next to
  // TYPE_ORDER the same id makes the union fail.
  EXPECT_EQ(std::get<UnknownColumnOrder>(order).id, 2);
  struct Case {
    const char* name;
    Bytes logical;  // the LogicalType union's bytes
    int16_t id;
  };
  // Id 17 is the long form 0x0C 0x22, and its struct holds an I32 and a string that have to be
  // skipped together. In the last row the id is known but its wire type is not a struct, so the
  // member is treated as unknown under id 1.
  const Case cases[] = {
      {"id 9", {0x9C, 0x00, 0x00}, 9},
      {"id 17 with fields", {0x0C, 0x22, 0x15, 0x04, 0x18, 0x01, 'x', 0x00, 0x00}, 17},
      {"STRING announced as I32", {0x15, 0x02, 0x00}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes b = {0x48, 0x01, 'a',  // 4: name "a"
               0x6C};            // 10: logicalType
    // The union is spliced in after the header 0x6C, which steps from field 4 to 10. The zero
    // pushed next ends the schema element, not the union, whose own stop is already in `logical`.
    b.insert(b.end(), c.logical.begin(), c.logical.end());
    b.push_back(0x00);
    ASSERT_OK_AND_ASSIGN(SchemaElement e, read_all(b, read_schema_element));
    EXPECT_EQ(e.name, "a");
    // The element reports an unknown member by leaving `logical_type` unset and giving the id
    // separately. Calling `read_logical_type` directly on the same id 9 bytes is an error.
    EXPECT_FALSE(e.logical_type.has_value());
    EXPECT_EQ(e.unknown_logical_type, std::optional<int16_t>(c.id));
  }
}

TEST(RecordsTest, FieldOfAnotherWireTypeIsSkipped) {
  // Each record holds a known field whose header carries another type than the field's own: it is
  // skipped by the header's type (the decoder keeps its place) and the field stays unset.
  // ColumnMetaData with bloom_filter_length (I32, field 15) written as a list, then field 16.
  Bytes md = {0x15, 0x02, 0x19, 0x15, 0x00, 0x19, 0x18, 0x01, 'a', 0x15, 0x02, 0x16, 0x02,
              0x16, 0x02, 0x16, 0x02, 0x26, 0x08,
              0x69, 0x35, 0x02, 0x04, 0x06,  // 15: list of 3 I32
              0x1C, 0x16, 0x0E, 0x00,        // 16: size_statistics { 1: 7 }
              0x00};
  // 0x69 steps from field 9 to 15 and announces a list. Skipping it as the I32 that field 15
  // normally is would take just 0x35 and read the list's elements as headers. Skipped as a list,
  // the next header 0x1C lands on field 16.
  ASSERT_OK_AND_ASSIGN(ColumnMetaData m, read_all(md, read_column_metadata));
  EXPECT_FALSE(m.bloom_filter_length.has_value());
  ASSERT_TRUE(m.size_statistics.has_value());
  EXPECT_EQ(m.size_statistics->unencoded_byte_array_data_bytes, 7);

  // Statistics: null_count (I64) as a byte string, is_max_value_exact (Bool) as an I32, max
  // (binary) as a struct; then min, read.
  ASSERT_OK_AND_ASSIGN(Statistics st, read_all({0x38, 0x02, 0x01, 0x02,  // 3: "\x01\x02"
                                                0x45, 0x02,              // 7: I32 1
                                                0x0C, 0x02, 0x15, 0x02, 0x00,  // 1: { 1: 1 }
                                                0x18, 0x01, 0x07,        // 2: "\x07"
                                                0x00},
                                               read_statistics));
  EXPECT_FALSE(st.null_count || st.is_max_value_exact || st.max);
  // `min` comes after the three skipped fields, so reading 0x07 here shows that each skip ended at
  // the right byte.
  EXPECT_EQ(st.min, std::optional<Bytes>(Bytes{0x07}));

  // A required field of another type is missing, not read as garbage.
  EXPECT_EQ(message_of(read_all({0x45, 0x02, 0x00}, read_schema_element)),
            "missing required field SchemaElement.name");
  // An I64 holding 1 has the same value byte as an I32 holding 1, yet the header's type decides
  // and the field counts as missing.
  EXPECT_EQ(message_of(read_all({0x16, 0x02, 0x00}, read_page_encoding_stats)),
            "missing required field PageEncodingStats.page_type");
}

TEST(RecordsTest, SchemaElementFields) {
  ASSERT_OK_AND_ASSIGN(SchemaElement a, read_all({0x48, 0x01, 0x61, 0x00}, read_schema_element));
  EXPECT_EQ(a.name, "a");
  // A record with only its name leaves each other field empty, so a caller can tell "not written"
  // from zero.
  EXPECT_FALSE(a.type || a.type_length || a.repetition_type || a.num_children || a.converted_type || a.scale ||
               a.precision || a.field_id || a.logical_type);
  // type 99, repetition -1, converted 21, the name twice (the second wins), logical STRING.
  Bytes b = {0x15, 0xC6, 0x01, 0x25, 0x01, 0x18, 0x01, 'x', 0x08, 0x08, 0x01, 'y', 0x25, 0x2A, 0x4C, 0x1C, 0x00, 0x00, 0x00};
  // 0xC6 0x01 is 198, zigzag for 99. 0x25 0x01 moves to field 3 with -1. The second name repeats
  // id 4 in the long form, 0x08 0x08. 0x25 0x2A is field 6 with 21, and 0x4C opens field 10.
  ASSERT_OK_AND_ASSIGN(SchemaElement e, read_all(b, read_schema_element));
  // Enum values outside the known range are kept as they came and do not fail the read, so code
  // that switches on them needs a default.
  EXPECT_EQ(int32_t(*e.type), 99);
  EXPECT_EQ(int32_t(*e.repetition_type), -1);
  EXPECT_EQ(e.name, "y");
  EXPECT_EQ(*e.converted_type, ConvertedType::INTERVAL);
  EXPECT_TRUE(e.logical_type && std::holds_alternative<StringType>(*e.logical_type));
}

TEST(RecordsTest, FileMetaDataBytes) {
  // version 1, empty schema, num_rows 0, empty row groups.
  ASSERT_OK_AND_ASSIGN(FileMetaData m,
                       read_all({0x15, 0x02, 0x19, 0x0C, 0x16, 0x00, 0x19, 0x0C, 0x00}, read_file_metadata));
  // This is the same nine-byte footer that the writer test produces for an empty `FileMetaData` of
  // version 1.
  EXPECT_EQ(m.version, 1);
  EXPECT_TRUE(m.schema.empty() && m.row_groups.empty());
  EXPECT_FALSE(m.created_by || m.column_orders || m.key_value_metadata || m.encryption_algorithm);

  struct Case {
    const char* name;
    Bytes bytes;
    const char* message;
  };
  // When several required fields are absent, the lowest one is named: without `num_rows` and
  // `row_groups` the message is about `num_rows`. In the million row, C0 84 3D is 64 + 512 +
  // 999424 = 1000000 elements. At 8 budget units each that is far beyond the limit, so the read
  // fails on the count alone, before looking for the elements.
  const Case cases[] = {
      {"no num_rows nor row_groups", {0x15, 0x02, 0x19, 0x0C, 0x00}, "missing required field FileMetaData.num_rows"},
      {"no version", {0x29, 0x0C, 0x16, 0x00, 0x19, 0x0C, 0x00}, "missing required field FileMetaData.version"},
      {"empty column order", {0x15, 0x02, 0x19, 0x0C, 0x16, 0x00, 0x19, 0x0C, 0x39, 0x1C, 0x00, 0x00},
       "received empty union from remote ColumnOrder"},
      {"created_by not UTF-8", {0x15, 0x02, 0x19, 0x0C, 0x16, 0x00, 0x19, 0x0C, 0x28, 0x01, 0xFF, 0x00},
       "invalid utf-8 sequence of 1 bytes from index 0"},
      {"a million row groups", {0x15, 0x02, 0x19, 0x0C, 0x16, 0x00, 0x19, 0xFC, 0xC0, 0x84, 0x3D, 0x00},
       "The thrift file would allocate more bytes than allowed"},
      {"row group without total_byte_size", {0x15, 0x02, 0x19, 0x0C, 0x16, 0x00, 0x19, 0x1C, 0x19, 0x0C, 0x26, 0x00, 0x00, 0x00},
       "missing required field RowGroup.total_byte_size"},
      {"row group without columns", {0x15, 0x02, 0x19, 0x0C, 0x16, 0x00, 0x19, 0x1C, 0x26, 0x00, 0x00, 0x00},
       "missing required field RowGroup.columns"},
      {"truncated", {0x15, 0x02, 0x19, 0x0C, 0x16}, "Reached EOF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The budget grows with the input, twice its size plus 1024. For the 12-byte million row that
    // is 1048 units, so a short input cannot ask for a large allocation.
    CompactDecoder dec(c.bytes, 2 * c.bytes.size() + 1024);
    EXPECT_EQ(message_of(read_file_metadata(dec)), c.message);
  }

  // Unknown ids 0, 10, -3 and 200 are skipped whatever their type; fields after the stop are not read.
  Bytes odd = {0x15, 0x02, 0x19, 0x0C, 0x16, 0x00, 0x19, 0x0C,
               0x0C, 0x00, 0x15, 0x02, 0x00,          // id 0: a struct holding an I32
               0x05, 0x14, 0x04,                      // id 10: I32
               0x08, 0x05, 0x01, 'z',                 // id -3: string
               0x06, 0x90, 0x03, 0x02,                // id 200: I64
               0x00, 0xAA, 0xBB};
  // `read_all` cannot serve here, because it requires the record to end at the last byte and this
  // one has two bytes after its stop.
  CompactDecoder dec(odd, 4096);
  ASSERT_OK_AND_ASSIGN(FileMetaData m2, read_file_metadata(dec));
  // The skipped fields use the long form with zigzag ids: 0x14 is 10, 0x05 is -3, and 0x90 0x03 is
  // 400, so 200. The position must stop just before 0xAA.
  EXPECT_EQ(dec.position(), odd.size() - 2);
  EXPECT_EQ(m2.version, 1);
}

TEST(RecordsTest, ColumnChunkRecords) {
  // file_offset only.
  ASSERT_OK_AND_ASSIGN(ColumnChunk c, read_all({0x26, 0x08, 0x00}, read_column_chunk));
  // 0x26 is delta 2 with I64, and 0x08 is zigzag for 4. The offset is the one required field, so
  // `meta_data` may stay absent.
  EXPECT_EQ(c.file_offset, 4);
  EXPECT_FALSE(c.meta_data.has_value());
  EXPECT_EQ(message_of(read_all({0x00}, read_column_chunk)), "missing required field ColumnChunk.file_offset");

  // ColumnMetaData: type 42, encodings [1, 99, -1] whose elements are announced as strings, path
  // ["a"], codec 8, num_values 3, sizes 10/10, data page offset 4, statistics twice (the second
  // kept), field 17.
  Bytes md = {0x15, 0x54,                    // 1: type 42
              0x19, 0x38, 0x02, 0xC6, 0x01, 0x01,  // 2: list of 3 "strings" read as I32: 1, 99, -1
              0x19, 0x18, 0x01, 'a',         // 3: ["a"]
              0x15, 0x10,                    // 4: codec 8
              0x16, 0x06,                    // 5: 3
              0x16, 0x14,                    // 6: 10
              0x16, 0x14,                    // 7: 10
              0x26, 0x08,                    // 9: 4
              0x3C, 0x36, 0x02, 0x00,        // 12: statistics { null_count 1 }
              0x0C, 0x18, 0x36, 0x04, 0x42, 0x00,  // 12 again: { null_count 2, is_max_value_exact false }
              0x55, 0x02,                    // 17: skipped
              0x00};
  // Unlike a field's type, a list's announced element type is not held against it: 0x38 says three
  // strings, yet the elements are read as I32. A repeated struct field is accepted too, through
  // the long header 0x0C 0x18 for id 12.
  ASSERT_OK_AND_ASSIGN(ColumnMetaData m, read_all(md, read_column_metadata));
  EXPECT_EQ(int32_t(m.type_), 42);
  ASSERT_EQ(m.encodings.size(), 3u);
  EXPECT_EQ(int32_t(m.encodings[1]), 99);
  EXPECT_EQ(int32_t(m.encodings[2]), -1);
  EXPECT_EQ(m.path_in_schema, std::vector<std::string>{"a"});
  EXPECT_EQ(int32_t(m.codec), 8);
  EXPECT_EQ(m.num_values, 3);
  ASSERT_TRUE(m.statistics.has_value());
  EXPECT_EQ(m.statistics->null_count, 2);
  // 0x42 steps from field 3 to 7 and holds false. The flag is therefore present and false, while
  // its counterpart for the minimum remains unset.
  EXPECT_EQ(m.statistics->is_max_value_exact, std::optional<bool>(false));
  EXPECT_FALSE(m.statistics->is_min_value_exact.has_value());

  struct Case {
    Bytes bytes;
    const char* message;
  };
  // Each row stops at a different gap. The first has type, encodings and path but no codec. The
  // second goes on through fields 4 to 7 and lacks field 9. The third jumps from 1 to 3 with 0x29,
  // leaving out the encodings.
  const Case cases[] = {
      {{0x15, 0x02, 0x19, 0x05, 0x19, 0x08, 0x00}, "missing required field ColumnMetaData.codec"},
      {{0x15, 0x02, 0x19, 0x05, 0x19, 0x08, 0x15, 0x00, 0x16, 0x00, 0x16, 0x00, 0x16, 0x00, 0x00},
       "missing required field ColumnMetaData.data_page_offset"},
      {{0x15, 0x02, 0x29, 0x08, 0x00}, "missing required field ColumnMetaData.encodings"},
  };
  for (const Case& cs : cases) EXPECT_EQ(message_of(read_all(cs.bytes, read_column_metadata)), cs.message);
  EXPECT_EQ(message_of(read_all({0x15, 0x02, 0x00}, read_page_encoding_stats)),
            "missing required field PageEncodingStats.encoding");
  ASSERT_OK_AND_ASSIGN(KeyValue kv, read_all({0x18, 0x01, 'k', 0x00}, read_key_value));
  EXPECT_EQ(kv.key, "k");
  EXPECT_FALSE(kv.value.has_value());
  // 0x28 jumps directly to field 2, so there is a value without its key. The reverse, a key
  // without a value, is accepted above.
  EXPECT_EQ(message_of(read_all({0x28, 0x01, 'v', 0x00}, read_key_value)), "missing required field KeyValue.key");
  // Statistics have no required field, so a lone stop byte is a complete record.
  ASSERT_OK_AND_ASSIGN(Statistics none, read_all({0x00}, read_statistics));
  EXPECT_FALSE(none.max || none.min || none.null_count || none.max_value || none.is_max_value_exact);
}

TEST(RecordsTest, BudgetIsSharedAcrossTheRecord) {
  // 2 for the struct, 8 for the list element, 2 for the element struct.
  Bytes b = {0x19, 0x1C, 0x48, 0x01, 'a', 0x00, 0x00};
  auto read_elements = [](CompactDecoder& dec) -> ThriftResult<std::vector<SchemaElement>> {
    std::vector<SchemaElement> out;
    // The callback ignores id and type because `b` has a single field, the list. Returning true
    // tells `read_struct_fields` that the value was consumed and must not be skipped.
    VEXIL_EXPECTED_TRY(read_struct_fields(dec, [&](int16_t, TType) -> ThriftResult<bool> {
      VEXIL_EXPECTED_ASSIGN_OR_RETURN(out, read_list<SchemaElement>(dec, read_schema_element));
      return true;
    }));
    return out;
  };
  // The final 1 pays for the one-byte name "a", which makes 13 in all. With 12, the structs and
  // the list element use up the budget and the name fails, although no part is large in itself.
  EXPECT_OK(read_all(b, read_elements, 2 + 8 + 2 + 1));
  EXPECT_EQ(message_of(read_all(b, read_elements, 2 + 8 + 2)),
            "The thrift file would allocate more bytes than allowed");
}

}  // namespace
}  // namespace vexil::parquet::format
