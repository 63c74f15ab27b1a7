/// Tests of the record writers: the worked byte tables, counts equal to bytes, and round trips
/// through the readers.
#include "vexil-parquet-format/parquet_format/record_write.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <vector>

#include "vexil-testing/testing.h"

namespace vexil::parquet::format {
namespace {

using Bytes = std::vector<uint8_t>;

// Writes `record` with a fresh encoder, checks that the count equals the bytes, returns them.
template <class R, class W>
Bytes written(const R& record, W&& writer) {
  // The encoder starts with no previous field id, so the first header's delta is the field id
  // itself. That is what lets the tests pin exact bytes.
  Bytes out;
  VecSink sink(out);
  CompactEncoder enc(sink);
  auto n = writer(record, enc);
  EXPECT_TRUE(n.has_value());
  if (n) {
    // The writer's count must match what reached the sink, because a caller may use it as the
    // record's length without looking at the bytes.
    EXPECT_EQ(*n, out.size());
  }
  return out;
}

// Decodes `b` under a budget of 1 << 20 and requires the reader to stop exactly at the end. A
// failed read is reported and yields a default T, so the caller's later checks run on an empty
// record.
template <class T, class Reader>
T read_back(const Bytes& b, Reader&& reader) {
  CompactDecoder dec(b, 1 << 20);
  auto r = reader(dec);
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message());
  EXPECT_EQ(dec.position(), b.size());
  return r ? std::move(*r) : T{};
}

// A field header is delta << 4 | wire type, and integers are zigzag varints. 0x15 is delta 1 with
// I32, 100 becomes 200 and so C8 01, and 50 becomes 0x64. 0x2C steps from field 3 to struct field
// 5; inside it 10 values give 0x14 and RLE gives 0x06. The two closing zeros stop the inner and
// the outer struct.
TEST(RecordWriteTest, PageHeaderBytes) {
  PageHeader h;
  h.type_ = PageType::DATA_PAGE;
  h.uncompressed_page_size = 100;
  h.compressed_page_size = 50;
  h.data_page_header = DataPageHeader{10, Encoding::PLAIN, Encoding::RLE, Encoding::RLE, std::nullopt};
  EXPECT_EQ(written(h, write_page_header), (Bytes{0x15, 0x00, 0x15, 0xC8, 0x01, 0x15, 0x64, 0x2C, 0x15, 0x14, 0x15,
                                                  0x00, 0x15, 0x06, 0x15, 0x06, 0x00, 0x00}));
  // The true flag has no value byte: 0x11 is delta 1 with the wire type that itself means true.
  EXPECT_EQ(written(DictionaryPageHeader{2, Encoding::PLAIN, true}, write_dictionary_page_header),
            (Bytes{0x15, 0x04, 0x15, 0x00, 0x11, 0x00}));
  // Required fields are written even at their default, here page type 0, while the unset optional
  // page headers leave no trace.
  PageHeader bare;
  bare.uncompressed_page_size = 1;
  bare.compressed_page_size = 1;
  EXPECT_EQ(written(bare, write_page_header), (Bytes{0x15, 0x00, 0x15, 0x02, 0x15, 0x02, 0x00}));
  // A record whose fields are all absent is still one stop byte, not nothing.
  EXPECT_EQ(written(Statistics{}, write_statistics), Bytes{0x00});
  EXPECT_EQ(written(IndexPageHeader{}, write_index_page_header), Bytes{0x00});

  DataPageHeaderV2 v2{3, 1, 3, Encoding::PLAIN, 2, 0, std::nullopt, std::nullopt};
  const Bytes without = written(v2, write_data_page_header_v2);
  EXPECT_EQ(without, (Bytes{0x15, 0x06, 0x15, 0x02, 0x15, 0x06, 0x15, 0x00, 0x15, 0x04, 0x15, 0x00, 0x00}));
  // An explicit false differs from an unset flag and has to be written. The value is folded into
  // the header, so the record grows by one byte, placed just before the stop.
  v2.is_compressed = false;
  const Bytes with = written(v2, write_data_page_header_v2);
  EXPECT_EQ(with.size(), without.size() + 1);
  EXPECT_EQ(with[with.size() - 2], 0x12);  // field 7, type part 2 (false)
}

TEST(RecordWriteTest, PageIndexBytes) {
  // Required lists are written when empty, and their headers still carry the element type: 0x01 is
  // zero Bools, 0x08 zero byte strings.
  ColumnIndex empty;
  EXPECT_EQ(written(empty, write_column_index), (Bytes{0x19, 0x01, 0x19, 0x08, 0x19, 0x08, 0x15, 0x00, 0x00}));

  OffsetIndex index;
  // Fifteen is the smallest count that no longer fits the list header's high nibble, so the header
  // is 0xFC followed by the count as a varint, 0x0F.
  for (int i = 0; i < 15; ++i) index.page_locations.push_back({4 + 10 * i, 10, i});
  const Bytes b = written(index, write_offset_index);
  EXPECT_EQ((Bytes{b[0], b[1], b[2]}), (Bytes{0x19, 0xFC, 0x0F}));
  // Each location restarts its ids: offset 4 is field 1 with delta 1.
  EXPECT_EQ((Bytes{b[3], b[4]}), (Bytes{0x16, 0x08}));

  // Bools in a list have no field header to fold into, so each takes a byte: false is 0x02, true
  // is 0x01. The byte strings carry their lengths, 04 and 01. The order is 0x15 0x00, and null
  // counts 0 and 3 are the I64 list 0x26 with 0x00 0x06.
  ColumnIndex ci;
  ci.null_pages = {false, true};
  ci.min_values = {{1, 0, 0, 0}, {0}};
  ci.max_values = {{7, 0, 0, 0}, {0}};
  ci.null_counts = std::vector<int64_t>{0, 3};
  EXPECT_EQ(written(ci, write_column_index),
            (Bytes{0x19, 0x21, 0x02, 0x01, 0x19, 0x28, 0x04, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x19, 0x28, 0x04,
                   0x07, 0x00, 0x00, 0x00, 0x01, 0x00, 0x15, 0x00, 0x19, 0x26, 0x00, 0x06, 0x00}));
}

TEST(RecordWriteTest, FooterBytes) {
  // The smallest footer: version 1 as 0x15 0x02, an empty struct list 0x19 0x0C for the schema,
  // zero rows as 0x16 0x00, an empty row group list, and the stop.
  FileMetaData empty;
  empty.version = 1;
  EXPECT_EQ(written(empty, write_file_metadata), (Bytes{0x15, 0x02, 0x19, 0x0C, 0x16, 0x00, 0x19, 0x0C, 0x00}));

  EXPECT_EQ(written(ColumnOrder{TypeDefinedOrder{}}, write_column_order), (Bytes{0x1C, 0x00, 0x00}));
  struct LogicalCase {
    LogicalType type;
    Bytes bytes;
  };
  // A union is a struct with one field whose id names the member: 1 gives 0x1C, 11 gives 0xBC. Id
  // 15 is too large a delta for the short form, so it becomes 0x0C with zigzag id 0x1E. The bit
  // width is a raw byte, 32 as 0x20, not a zigzag varint. The timestamp ends in four stops:
  // microseconds, unit, timestamp and union.
  const LogicalCase logical[] = {
      {StringType{}, {0x1C, 0x00, 0x00}},
      {NullType{}, {0xBC, 0x00, 0x00}},
      {Float16Type{}, {0x0C, 0x1E, 0x00, 0x00}},
      {IntType{32, true}, {0xAC, 0x13, 0x20, 0x11, 0x00, 0x00}},
      {DecimalType{2, 10}, {0x5C, 0x15, 0x04, 0x15, 0x14, 0x00, 0x00}},
      {TimestampType{true, MicroSeconds{}}, {0x8C, 0x11, 0x1C, 0x2C, 0x00, 0x00, 0x00, 0x00}},
  };
  for (const auto& c : logical) {
    SCOPED_TRACE(c.type.index());
    EXPECT_EQ(written(c.type, write_logical_type), c.bytes);
  }
  EXPECT_EQ(written(SortingColumn{0, false, true}, write_sorting_column), (Bytes{0x15, 0x00, 0x12, 0x11, 0x00}));
  EXPECT_EQ(written(KeyValue{"k", std::nullopt}, write_key_value), (Bytes{0x18, 0x01, 'k', 0x00}));
  // With only the name set, the header jumps straight to field 4, giving 0x48; each unset field
  // before it just widens the delta.
  SchemaElement named;
  named.name = "a";
  EXPECT_EQ(written(named, write_schema_element), (Bytes{0x48, 0x01, 'a', 0x00}));
}

// Builds a footer with two columns in one row group, filling nested records, lists and optionals
// so that both the round trip and the sink failure pass through many writers. No file stands
// behind its offsets and sizes.
FileMetaData sample_footer() {
  FileMetaData m;
  m.version = 1;
  SchemaElement root;
  root.name = "root";
  root.num_children = 2;
  SchemaElement a;
  a.name = "a";
  a.type = Type::INT64;
  a.repetition_type = FieldRepetitionType::OPTIONAL;
  SchemaElement s;
  s.name = "s";
  s.type = Type::BYTE_ARRAY;
  s.repetition_type = FieldRepetitionType::OPTIONAL;
  s.converted_type = ConvertedType::UTF8;
  s.logical_type = StringType{};
  // The schema tree is stored flat, the root first and then its children, so `num_children` must
  // match the two elements that follow.
  m.schema = {root, a, s};
  m.num_rows = 3;
  RowGroup g;
  for (const char* name : {"a", "s"}) {
    ColumnChunk c;
    c.file_offset = 77;
    ColumnMetaData md;
    md.type_ = Type::INT64;
    md.encodings = {Encoding::PLAIN, Encoding::RLE, Encoding::RLE_DICTIONARY};
    md.path_in_schema = {name};
    md.codec = CompressionCodec::ZSTD;
    md.num_values = 3;
    md.total_uncompressed_size = 40;
    md.total_compressed_size = 30;
    md.data_page_offset = 4;
    Statistics st;
    st.null_count = 1;
    st.min_value = Bytes{1, 0, 0, 0, 0, 0, 0, 0};
    st.max_value = Bytes{9, 0, 0, 0, 0, 0, 0, 0};
    md.statistics = st;
    c.meta_data = md;
    c.offset_index_offset = 500;
    c.offset_index_length = 12;
    c.column_index_offset = 480;
    c.column_index_length = 20;
    g.columns.push_back(c);
  }
  g.total_byte_size = 80;
  g.num_rows = 3;
  g.file_offset = 4;
  g.total_compressed_size = 60;
  g.ordinal = 0;
  m.row_groups = {g};
  m.key_value_metadata = std::vector<KeyValue>{{"ARROW:schema", "abc="}};
  m.created_by = "Vexil";
  return m;
}

TEST(RecordWriteTest, FooterReadsBackAndRepeats) {
  const FileMetaData m = sample_footer();
  const Bytes first = written(m, write_file_metadata);
  // Writing the same footer twice must give the same bytes, so no state may leak from one write to
  // the next.
  EXPECT_EQ(written(m, write_file_metadata), first);
  FileMetaData back = read_back<FileMetaData>(first, read_file_metadata);
  ASSERT_EQ(back.schema.size(), 3u);
  EXPECT_EQ(back.schema[2].name, "s");
  EXPECT_TRUE(std::holds_alternative<StringType>(*back.schema[2].logical_type));
  ASSERT_EQ(back.row_groups.size(), 1u);
  // The second column is checked because it can be right only if the first one was consumed
  // exactly.
  const ColumnChunk& c = back.row_groups[0].columns[1];
  EXPECT_EQ(c.meta_data->path_in_schema, std::vector<std::string>{"s"});
  EXPECT_EQ(c.meta_data->encodings.size(), 3u);
  EXPECT_EQ(c.meta_data->statistics->max_value, (Bytes{9, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(c.column_index_length, 20);
  EXPECT_EQ(back.row_groups[0].ordinal, 0);
  EXPECT_EQ(back.created_by, "Vexil");
  EXPECT_EQ((*back.key_value_metadata)[0].value, "abc=");

  PageHeader h;
  h.type_ = PageType::DATA_PAGE_V2;
  h.uncompressed_page_size = 9;
  h.compressed_page_size = 9;
  Statistics st;
  st.null_count = 0;
  // An empty maximum is a value of its own. It must come back as present and empty, not as absent.
  st.max_value = Bytes{};
  h.data_page_header_v2 = DataPageHeaderV2{2, 0, 2, Encoding::RLE_DICTIONARY, 0, 0, true, st};
  PageHeader hb = read_back<PageHeader>(written(h, write_page_header), read_page_header);
  ASSERT_TRUE(hb.data_page_header_v2.has_value());
  EXPECT_EQ(hb.data_page_header_v2->is_compressed, true);
  EXPECT_EQ(hb.data_page_header_v2->statistics->max_value, Bytes{});
}

// Takes `budget` bytes and fails every later write.
class FailingSink final : public ByteSink {
 public:
  // `budget` is the number of bytes still accepted. A write larger than that is refused whole and
  // changes neither `budget_` nor `taken`, so `taken` counts just the accepted bytes.
  explicit FailingSink(size_t budget) : budget_(budget) {}
  std::expected<void, IoError> write_all(std::span<const uint8_t> bytes) override {
    if (bytes.size() > budget_) return std::unexpected(IoError::from_errno(EIO));
    budget_ -= bytes.size();
    taken += bytes.size();
    return {};
  }
  size_t taken = 0;

 private:
  size_t budget_;
};

TEST(RecordWriteTest, SinkFailureStopsTheRecord) {
  const FileMetaData m = sample_footer();
  const size_t full = written(m, write_file_metadata).size();
  // Half of the measured size makes the sink fail partway through the record. The writer must pass
  // the failure up as a Transport error, not return a count.
  FailingSink sink(full / 2);
  CompactEncoder enc(sink);
  auto r = write_file_metadata(m, enc);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().variant(), ThriftErrorVariant::Transport);
  EXPECT_LT(sink.taken, full);
}

}  // namespace
}  // namespace vexil::parquet::format
