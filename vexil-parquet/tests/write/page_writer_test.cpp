/// Tests of page compression, the page writer, the chunk assembly and the page indexes.
#include "vexil-parquet/parquet/write/page_writer.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>

#include "vexil-arrow/array/binview/mutable.h"
#include "vexil-parquet/parquet/arrow/write/binary/basic.h"
#include "vexil-parquet/parquet/page/reader.h"
#include "vexil-parquet/parquet/write/compression.h"
#include "vexil-testing/testing.h"

namespace vexil::parquet {
namespace {

using Bytes = std::vector<uint8_t>;
namespace f = format;

PrimitiveType int32_leaf() {
  return PrimitiveType{FieldInfo{NameStr("a"), NodeRepetition::Optional, std::nullopt}, std::nullopt, std::nullopt,
                       ParquetPhysicalType{ParquetPhysicalType::Kind::Int32, 0}};
}

// The path holds the same name as the leaf, as the column sits at the top level of the schema.
ColumnDescriptor int32_column() {
  ColumnDescriptor c;
  c.descriptor = Descriptor{int32_leaf(), 1, 0};
  c.path_in_schema = {NameStr("a")};
  return c;
}

// Bounds are stored as the four bytes of the integer. An absent argument leaves its field unset,
// and the exactness flags are never set.
f::Statistics int32_stats(std::optional<int32_t> min, std::optional<int32_t> max, std::optional<int64_t> nulls) {
  f::Statistics s;
  s.null_count = nulls;
  auto le = [](int32_t v) {
    Bytes b(4);
    // Copies the host's byte order, which matches Parquet's plain encoding on little-endian
    // machines.
    std::memcpy(b.data(), &v, 4);
    return b;
  };
  if (min) s.min_value = le(*min);
  if (max) s.max_value = le(*max);
  return s;
}

// Counts and statistics are declared by the caller and not derived from the payload, so they need
// not agree with its bytes.
ExpandedPage data_page(Bytes payload, int32_t values, uint64_t rows, f::Encoding encoding,
                       std::optional<f::Statistics> stats) {
  return ExpandedDataPage{rows, DataHeader(f::DataPageHeader{values, encoding, f::Encoding::RLE, f::Encoding::RLE, stats}),
                          Descriptor{int32_leaf(), 0, 0}, PageBuffer(std::move(payload))};
}

ExpandedPage dict_page(Bytes payload, uint64_t n) { return ExpandedDictPage{PageBuffer(std::move(payload)), n, false}; }

// Turns an expanded page into the form emit_column_chunk takes. The page is consumed, and without
// a second argument its payload stays uncompressed.
RawPage raw(ExpandedPage p, PageCompression c = PageCompression()) {
  auto r = compress_page(std::move(p), {}, c);
  EXPECT_TRUE(r.has_value());
  return std::move(*r);
}

// A success yields a marker text, so a test that expects an error fails on a readable comparison
// and does not touch an error that is not there.
template <class T>
std::string error_text(const ParquetResult<T>& r) {
  return r.has_value() ? std::string("<ok>") : r.error().text();
}

TEST(PageCompressionTest, CodecsAndLevelBytes) {
  const Bytes payload = {9, 9, 9, 9, 1, 2, 3, 4, 5, 6, 7, 8};
  // Uncompressed: the payload moves whole.
  RawPage plain = raw(data_page(payload, 3, 3, f::Encoding::PLAIN, std::nullopt));
  const auto& pd = std::get<RawDataPage>(plain);
  EXPECT_EQ(Bytes(page_buffer_bytes(pd.buffer).begin(), page_buffer_bytes(pd.buffer).end()), payload);
  EXPECT_EQ(pd.uncompressed_page_size, payload.size());
  EXPECT_EQ(pd.num_rows, 3u);

  // Version 2 with Snappy keeps the four level bytes in front of the compressed values.
  ExpandedDataPage v2{3, DataHeader(f::DataPageHeaderV2{3, 0, 3, f::Encoding::PLAIN, 4, 0, true, std::nullopt}),
                      Descriptor{int32_leaf(), 0, 0}, PageBuffer(payload)};
  RawPage snappy = raw(ExpandedPage(std::move(v2)), PageCompression(PageCodec::Snappy));
  const auto& sd = std::get<RawDataPage>(snappy);
  const auto sb = page_buffer_bytes(sd.buffer);
  EXPECT_EQ(Bytes(sb.begin(), sb.begin() + 4), (Bytes{9, 9, 9, 9}));
  // The uncompressed size covers levels and values together: 4 + 8 = 12 bytes, the whole payload.
  EXPECT_EQ(sd.uncompressed_page_size, payload.size());
  // The output must have its final size before decompression: 12 payload bytes less the 4 level
  // bytes.
  Bytes values(8);
  ASSERT_OK(to_engine_result(decompress_page_bytes(PageCodec::Snappy, sb.subspan(4), values)));
  EXPECT_EQ(values, Bytes(payload.begin() + 4, payload.end()));

  // A dictionary page keeps its count and sorted flag.
  RawPage d = raw(dict_page({1, 2, 3}, 7));
  // Three payload bytes could not suggest a count of 7, so the number must come from the page that
  // was passed in.
  EXPECT_EQ(std::get<RawDictPage>(d).num_values, 7u);
  EXPECT_EQ(std::get<RawDictPage>(d).uncompressed_page_size, 3u);

  // The compressor drains a stream; a page error is re-raised with its text.
  std::deque<Result<ExpandedPage>> items;
  // A good page comes first, so the test also shows that a later error fails the whole result and
  // no partial list of pages is returned.
  items.push_back(dict_page({1}, 1));
  items.push_back(EngineError::compute("boom"));
  auto failed = compress_page_stream(std::make_unique<ReadyPageStream>(std::move(items)), PageCompression());
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().display(), "parquet: Not yet supported: reraised in vexil: boom");
}

// A sink over a byte vector that fails once `budget` bytes were taken.
class LimitedSink final : public f::ByteSink {
 public:
  // Without an argument the budget is the largest size_t, so the sink takes whatever a test
  // writes.
  explicit LimitedSink(size_t budget = SIZE_MAX) : budget_(budget) {}
  std::expected<void, IoError> write_all(std::span<const uint8_t> bytes) override {
    // A write is taken whole or not at all: a refused one leaves both the bytes and the budget as
    // they were. Testing before subtracting also keeps the unsigned budget from wrapping around.
    if (bytes.size() > budget_) return std::unexpected(IoError{EIO, "disk on fire"});
    budget_ -= bytes.size();
    out.insert(out.end(), bytes.begin(), bytes.end());
    return {};
  }
  // Tests may also fill this directly, which does not use up any budget.
  Bytes out;

 private:
  size_t budget_;
};

TEST(PageWriterTest, ChunkLayoutRecordsAndMetadata) {
  LimitedSink sink;
  // The leading magic is put in place by hand. That is why the chunk is emitted at offset 4, and
  // why positions in the sink equal the offsets in the records.
  sink.out = {'P', 'A', 'R', '1'};
  std::vector<RawPage> pages;
  // The dictionary holds two INT32 values of four bytes each, 1 and 2.
  pages.push_back(raw(dict_page({1, 0, 0, 0, 2, 0, 0, 0}, 2)));
  // The data page payloads are not decoded in this test. What counts is what is declared: 3 and 4
  // values, as many rows, and the statistics.
  pages.push_back(raw(data_page({2, 0, 0, 0, 3, 1, 1}, 3, 3, f::Encoding::RLE_DICTIONARY, int32_stats(1, 2, 0))));
  pages.push_back(raw(data_page({2, 0, 0, 0, 3, 1, 1}, 4, 4, f::Encoding::RLE_DICTIONARY, int32_stats(1, 1, 1))));
  ASSERT_OK_AND_ASSIGN(WrittenColumnChunk w, to_engine_result(emit_column_chunk(sink, 4, int32_column(), std::move(pages))));
  ASSERT_EQ(w.pages.size(), 3u);
  EXPECT_EQ(w.pages[0].offset, 4u);
  // Each page starts where the one before it ended, so bytes_written has to include the page
  // header as well as the payload.
  EXPECT_EQ(w.pages[1].offset, 4 + w.pages[0].bytes_written);
  EXPECT_EQ(w.pages[2].offset, w.pages[1].offset + w.pages[1].bytes_written);
  // A dictionary page is recorded with zero values although it holds two. The chunk's count is
  // thus the sum over data pages, 3 + 4 = 7.
  EXPECT_EQ(w.pages[0].num_values, 0);
  EXPECT_FALSE(w.pages[0].statistics.has_value());
  EXPECT_TRUE(w.pages[1].statistics.has_value());
  // The chunk's byte count goes beyond its pages: it also covers the metadata copy written after
  // them.
  EXPECT_EQ(sink.out.size(), 4 + w.bytes_written);

  const f::ColumnMetaData& m = *w.chunk.meta_data;
  // Each encoding is listed once, though both data pages use the last two. PLAIN comes from the
  // dictionary page and RLE from the levels.
  EXPECT_EQ(m.encodings, (std::vector<f::Encoding>{f::Encoding::PLAIN, f::Encoding::RLE, f::Encoding::RLE_DICTIONARY}));
  EXPECT_EQ(m.num_values, 7);
  EXPECT_EQ(m.data_page_offset, 4);
  EXPECT_FALSE(m.dictionary_page_offset.has_value());
  EXPECT_EQ(w.chunk.file_offset, 4 + m.total_compressed_size);
  // Page headers count towards the compressed size, but the metadata copy does not. The end of the
  // pages is therefore also the place where that copy begins.
  EXPECT_EQ(uint64_t(m.total_compressed_size), w.pages[0].bytes_written + w.pages[1].bytes_written + w.pages[2].bytes_written);
  // Chunk statistics are reduced from the pages: nulls summed, bounds combined.
  ASSERT_TRUE(m.statistics.has_value());
  // Nulls are 0 + 1. The minimum is the smaller of 1 and 1, the maximum the larger of 2 and 1.
  EXPECT_EQ(m.statistics->null_count, 1);
  EXPECT_EQ(m.statistics->min_value, (Bytes{1, 0, 0, 0}));
  EXPECT_EQ(m.statistics->max_value, (Bytes{2, 0, 0, 0}));

  // The bytes read back through the page reader, and the metadata copy sits at file_offset.
  auto owner = std::make_shared<Bytes>(sink.out);
  // The slice leaves out the magic in front and the metadata copy behind, which the reader would
  // otherwise take for page headers. The shared owner keeps the bytes alive while the reader uses
  // them.
  SharedBytes chunk(owner, std::span<const uint8_t>(owner->data() + 4, size_t(m.total_compressed_size)));
  ColumnPageReader reader(chunk, PageReadMeta{m.num_values, PageCodec::Uncompressed, Descriptor{int32_leaf(), 1, 0}});
  int pages_read = 0;
  for (;;) {
    ASSERT_OK_AND_ASSIGN(auto p, to_engine_result(reader.next_raw_page()));
    if (!p) break;
    ++pages_read;
  }
  // The dictionary page is counted too, since the raw reader returns pages of either kind.
  EXPECT_EQ(pages_read, 3);
  f::CompactDecoder dec(std::span<const uint8_t>(sink.out).subspan(size_t(w.chunk.file_offset)), 1 << 20);
  ASSERT_OK_AND_ASSIGN(f::ColumnMetaData back, to_engine_result(from_thrift_result(f::read_column_metadata(dec))));
  EXPECT_EQ(back.num_values, 7);

  // Offset index: data pages only, sizes with their headers, first rows accumulate.
  ASSERT_OK_AND_ASSIGN(f::OffsetIndex oi, to_engine_result(build_offset_index(w.pages)));
  ASSERT_EQ(oi.page_locations.size(), 2u);
  // The dictionary page contributes no rows, so the first data page starts at row 0 and the second
  // at row 3, the row count of the first.
  EXPECT_EQ(oi.page_locations[0], (f::PageLocation{int64_t(w.pages[1].offset), int32_t(w.pages[1].bytes_written), 0}));
  EXPECT_EQ(oi.page_locations[1].first_row_index, 3);
  ASSERT_OK_AND_ASSIGN(f::ColumnIndex ci, to_engine_result(build_column_index(w.pages)));
  // Entries count data pages only, so index 1 here is w.pages[2]. That page has a null but also
  // has bounds, and so is not a null page.
  EXPECT_EQ(ci.null_pages, (std::vector<bool>{false, false}));
  EXPECT_EQ(ci.null_counts, (std::vector<int64_t>{0, 1}));
  EXPECT_EQ(ci.min_values[1], (Bytes{1, 0, 0, 0}));
}

TEST(PageWriterTest, EmptyChunkAndFailures) {
  LimitedSink sink;
  ASSERT_OK_AND_ASSIGN(WrittenColumnChunk w, to_engine_result(emit_column_chunk(sink, 0, int32_column(), {})));
  EXPECT_TRUE(w.pages.empty());
  // Without pages the compressed size is zero, and the metadata copy lands at the chunk's own
  // start, offset 0.
  EXPECT_EQ(w.chunk.meta_data->total_compressed_size, 0);
  EXPECT_TRUE(w.chunk.meta_data->encodings.empty());
  EXPECT_FALSE(w.chunk.meta_data->statistics.has_value());
  EXPECT_EQ(w.chunk.file_offset, 0);
  EXPECT_EQ(w.bytes_written, sink.out.size());

  // The header goes in, the payload write fails.
  std::vector<RawPage> one;
  // The payload is 25 INT32 values of four bytes, 100 bytes in all, which alone is more than the
  // budget of 40 below.
  one.push_back(raw(data_page(Bytes(100, 7), 25, 25, f::Encoding::PLAIN, std::nullopt)));
  LimitedSink small(40);
  EXPECT_EQ(error_text(emit_column_chunk(small, 4, int32_column(), std::move(one))),
            "underlying IO error: disk on fire");

  // The records go straight to the assembly step without a sink. They differ in nothing but the
  // codec, so only the comparison between pages can fail.
  std::vector<PageWriteRecord> mixed(2);
  mixed[0].compression = PageCodec::Snappy;
  mixed[1].compression = PageCodec::Zstd;
  for (auto& r : mixed) {
    r.header.type_ = f::PageType::DICTIONARY_PAGE;
    r.header.dictionary_page_header = f::DictionaryPageHeader{};
  }
  EXPECT_EQ(error_text(assemble_column_chunk(mixed, int32_column())),
            "All pages within a column chunk must be compressed with the same codec");
}

// The leaf has no logical type, so its long bounds are cut as plain bytes and not at code point
// borders.
ColumnDescriptor bytes_column() {
  ColumnDescriptor c;
  c.descriptor = Descriptor{PrimitiveType{FieldInfo{NameStr("b"), NodeRepetition::Optional, std::nullopt}, std::nullopt,
                                          std::nullopt, ParquetPhysicalType{ParquetPhysicalType::Kind::ByteArray, 0}},
                            1, 0};
  c.path_in_schema = {NameStr("b")};
  return c;
}

// A written page of byte strings, its bounds cut at the default length.
RawPage bytes_page(const std::vector<std::string>& values, const StatisticsOptions& statistics) {
  // Unlike data_page, this takes the real path from an array through the page writer, so the
  // statistics are computed from the values and cut there.
  arrow::ViewArrayBuilder<arrow::BytesKind> b;
  for (const std::string& v : values) b.push_value(std::string_view(v));
  PageWriteOptions options;
  options.statistics = statistics;
  auto page = binview_data_page(b.take(), options, bytes_column().descriptor.primitive_type, Encoding::Plain);
  EXPECT_TRUE(page.has_value());
  return raw(ExpandedPage(std::move(*page)));
}

// A page whose maximum had to go (a long run of 0xFF cannot be rounded up) says so on its record,
// with or without a minimum beside it: the chunk then has no maximum and no column index, while
// the chunk of bounded pages keeps its maximum.
TEST(PageWriterTest, ADroppedMaximumLeavesTheChunkWithoutOne) {
  const std::string top(100, '\xFF');
  // Differs from the default options in the minimum alone, so each pair of cases shows whether the
  // maximum depends on it.
  StatisticsOptions no_min;
  no_min.min_value = false;
  struct Case {
    const char* name;
    StatisticsOptions statistics;
    std::vector<std::string> last_page;
    // The maximum expected for the chunk; an absent value means it must have been dropped.
    std::optional<Bytes> chunk_max;
  };
  // The long value shares its page with "c", which is smaller and so no upper bound. The chunk
  // must end up without a maximum and must not fall back to "c", or to "b" from the first page.
  const Case cases[] = {
      {"long maximum", StatisticsOptions{}, {"c", top}, std::nullopt},
      {"long maximum, no minimum", no_min, {"c", top}, std::nullopt},
      {"bounded", StatisticsOptions{}, {"c"}, Bytes{'c'}},
      {"bounded, no minimum", no_min, {"c"}, Bytes{'c'}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<RawPage> pages;
    pages.push_back(bytes_page({"a", "b"}, c.statistics));
    pages.push_back(bytes_page(c.last_page, c.statistics));
    LimitedSink sink;
    ASSERT_OK_AND_ASSIGN(WrittenColumnChunk w,
                         to_engine_result(emit_column_chunk(sink, 0, bytes_column(), std::move(pages))));
    const bool dropped = !c.chunk_max.has_value();
    // The first page is bounded in every case, so a single page without a maximum is enough to
    // take it from the whole chunk.
    EXPECT_FALSE(w.pages[0].upper_bound_dropped);
    EXPECT_EQ(w.pages[1].upper_bound_dropped, dropped);
    ASSERT_TRUE(w.chunk.meta_data->statistics.has_value());
    EXPECT_EQ(w.chunk.meta_data->statistics->max_value, c.chunk_max);
    // The flag is unset in both outcomes: a dropped maximum leaves none behind, and the one-byte
    // "c" is short enough not to be cut.
    EXPECT_FALSE(w.chunk.meta_data->statistics->is_max_value_exact.has_value());
    EXPECT_EQ(column_index_applies(w.pages), !dropped);
  }
}

// Builds a record without writing a page. It sets what the index builders are tested on: page
// type, statistics, position, size and row count.
PageWriteRecord data_record(std::optional<Statistics> stats, uint64_t offset, uint64_t bytes, uint64_t rows) {
  PageWriteRecord r;
  r.header.type_ = f::PageType::DATA_PAGE;
  r.statistics = std::move(stats);
  r.offset = offset;
  r.bytes_written = bytes;
  r.num_rows = rows;
  return r;
}

TEST(PageIndexTest, ColumnAndOffsetIndexRules) {
  auto stats = [](std::optional<int32_t> min, std::optional<int32_t> max, std::optional<int64_t> nulls) {
    return Statistics(PrimitiveStatistics<int32_t>{int32_leaf(), nulls, std::nullopt, min, max});
  };
  // The second page has 5 nulls in 100 rows and no bounds. It is still expected to be a null page,
  // so the missing bounds decide this and not the count.
  std::vector<PageWriteRecord> pages = {data_record(stats(1, 7, 0), 4, 100, 100),
                                        data_record(stats(std::nullopt, std::nullopt, 5), 104, 100, 100),
                                        data_record(stats(3, 3, 0), 204, 50, 37)};
  ASSERT_OK_AND_ASSIGN(f::ColumnIndex ci, to_engine_result(build_column_index(pages)));
  EXPECT_EQ(ci.null_pages, (std::vector<bool>{false, true, false}));
  EXPECT_EQ(ci.min_values[0], (Bytes{1, 0, 0, 0}));
  EXPECT_EQ(ci.max_values[0], (Bytes{7, 0, 0, 0}));
  // A null page gets a single zero byte in place of its bound, which keeps the lists aligned with
  // the pages.
  EXPECT_EQ(ci.min_values[1], Bytes{0});
  EXPECT_EQ(ci.null_counts, (std::vector<int64_t>{0, 5, 0}));
  ASSERT_OK_AND_ASSIGN(auto loc, to_engine_result(offset_index_page_locations(pages)));
  // First rows are running sums of the earlier pages: 0, then 100, then 200. The 37 rows of the
  // last page appear in no location.
  EXPECT_EQ(loc[1].first_row_index, 100);
  EXPECT_EQ(loc[2].first_row_index, 200);

  struct Case {
    const char* name;
    std::vector<PageWriteRecord> records;
    const char* column_error;
  };
  // Each case has one record with one thing missing, so the message tells which requirement was
  // broken.
  const Case cases[] = {
      {"no statistics", {data_record(std::nullopt, 0, 1, 1)},
       "options were set to write statistics but some pages miss them"},
      {"no null count", {data_record(stats(1, 1, std::nullopt), 0, 1, 1)}, "null count of a page is required"},
      {"min without max", {data_record(stats(1, std::nullopt, 0), 0, 1, 1)}, "max value of a page is required"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(error_text(build_column_index(c.records)), c.column_error);
  }
  // The page size is stored as an int32: one byte above INT32_MAX is refused, while INT32_MAX
  // itself passes below. Neither record has statistics, which the offset index does not need.
  EXPECT_EQ(error_text(offset_index_page_locations({data_record(std::nullopt, 0, uint64_t(INT32_MAX) + 1, 1)})),
            "Number must be zero or positive: out of range integral type conversion attempted");
  EXPECT_OK(to_engine_result(offset_index_page_locations({data_record(std::nullopt, 0, INT32_MAX, 1)})));
}

}  // namespace
}  // namespace vexil::parquet
